#include "pic/prog/proginterfacecoreinstruction_2.h"

#include "base/memorybuffer.h"

namespace {
constexpr uint8_t kProgrammingTimeMs = 3;
} // namespace

ProgInterfaceCoreInstruction_2::ProgInterfaceCoreInstruction_2(PicDeviceInfo *deviceInfo,
                                                               QObject *parent)
    : ProgInterfaceCoreInstruction(deviceInfo, parent)
{
    m_programmingTime = kProgrammingTimeMs;
}

// The CONFIG section's start is the configuration row's address also on maps whose CODE covers
// that row, where the end of CODE would lie past the flash.
int ProgInterfaceCoreInstruction_2::writeConfig(MemoryBuffer *buffer)
{
    const int status = writeIntoRow(buffer->getData(), sectionStart(CONFIG));
    if (status == 0)
        addProgress(uint32_t(buffer->getData().size()));
    return status;
}
