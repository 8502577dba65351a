#include "simriscvtarget.h"

#include "simbus.h"
#include "simflashcontroller.h"
#include "simregisterblock.h"
#include "simriscvdebugmodule.h"
#include "simriscvdtm.h"
#include "simriscvhart.h"

#include <QList>

SimRiscvTarget::SimRiscvTarget(const SimRiscvPartDescription &part)
    : m_part(part)
    , m_bus(std::make_unique<SimBus>())
    , m_registers(std::make_unique<SimRegisterBlock>(part.common.registers))
{
    const SimPartDescription &common = part.common;
    for (const SimPartDescription::MemoryRange &ram : common.ram)
        m_bus->addMemory(ram.base, ram.size, true, 0x00);
    m_flash = m_bus->addMemory(common.flash.base, common.flash.size, false,
                               common.flashErasedValue);
    m_flashController = std::make_unique<SimFlashController>(common, *m_bus, m_flash);
    m_bus->addDevice(common.flashControllerBase, SimRiscvPartDescription::kPageSize,
                     m_flashController.get());
    // The emulator maps devices in whole 4 KiB pages.
    QList<quint32> pages;
    for (quint32 page : m_registers->pages()) {
        page &= ~(SimRiscvPartDescription::kPageSize - 1);
        if (!pages.contains(page)) {
            pages.append(page);
            m_bus->addDevice(page, SimRiscvPartDescription::kPageSize, m_registers.get());
        }
    }
    m_hart = std::make_unique<SimRiscvHart>(part, *m_bus);
    m_debugModule = std::make_unique<SimRiscvDebugModule>(*m_hart, *m_bus, part.debugModuleVersion);
    m_dtm = std::make_unique<SimRiscvDtm>(*m_debugModule, common.jtagIdcode, part.abits, part.idle);
}

SimRiscvTarget::~SimRiscvTarget() = default;

bool SimRiscvTarget::isValid() const
{
    return m_flash && m_hart->isValid();
}

QString SimRiscvTarget::errorString() const
{
    if (!m_flash)
        return QStringLiteral("out of memory for the flash");
    return m_hart->errorString();
}

void SimRiscvTarget::setResetLine(bool asserted)
{
    if (asserted && !m_resetAsserted)
        m_flashController->reset();
    m_resetAsserted = asserted;
    m_debugModule->setResetLine(asserted);
}

void SimRiscvTarget::advance()
{
    m_hart->advance(m_instructionsPerPacket);
}

QByteArray SimRiscvTarget::flashContents() const
{
    return QByteArray(reinterpret_cast<const char *>(m_flash), int(m_part.common.flash.size));
}
