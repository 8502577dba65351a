/*
 * Writes flash, EEPROM and fuses by setting a command in the NVM controller's control register and
 * then storing the data at its mapped address. Both write paths enter NVM programming, wait for
 * the controller to be ready, and then, per fuse or page, clear the old command, set the new one,
 * store and wait again. The base class supplies the UPDI access and the polling.
 */
#include "avr/prog/programminginterface_updi_2.h"

#include "base/memorybuffer.h"
#include "avr/updiaccess.h"

namespace {
constexpr uint32_t kNvmCtrlA = 0x1000;
constexpr uint8_t kNoCommand = 0x00;
constexpr uint8_t kFlashWrite = 0x02;
constexpr uint8_t kEepromWrite = 0x12;
// EEPROM erase and write, also the command that writes a fuse.
constexpr uint8_t kEepromEraseWrite = 0x13;

constexpr uint8_t kPointerIncrement = 4;
constexpr uint8_t kPointerItself = 8;
constexpr uint8_t kByte = 0;
constexpr uint8_t kWord = 1;
constexpr int kNvmReadyBefore = 4;
constexpr int kNvmReadyAfter = 80;
} // namespace

ProgrammingInterface_UPDI_2::ProgrammingInterface_UPDI_2(QObject *parent,
                                                         AvrMcuParameters *parameters)
    : ProgrammingInterface_UPDI(parent, parameters)
{
    // Assigned in the body because these fields belong to the base class, whose constructor has
    // already run; the EEPROM and signature bases stay as inherited.
    m_addressCode = 8;
    m_flashBase = 0x800000;
    m_fuseBase = 0x1050;
}

int ProgrammingInterface_UPDI_2::command(uint8_t value)
{
    return storeByte(kNvmCtrlA, value);
}

int ProgrammingInterface_UPDI_2::writeFuses(MemoryBuffer *buffer)
{
    if (enterNvmProgramming() != 0)
        return 1;
    if (!waitNvmReady(kNvmReadyBefore))
        return 1;
    if (buffer->getData().isEmpty())
        return 0;
    const QByteArray &data = buffer->getData();
    int status = 0;
    // The positions lie inside the image, so data.at(i) stays in range; when none is writable the
    // result is 0.
    for (int i : writableFuses(*buffer)) {
        if (command(kNoCommand) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyBefore))
            return 1;
        command(kEepromEraseWrite);
        if (storeByte(m_fuseBase + uint32_t(i), uint8_t(data.at(i))) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyAfter))
            return 1;
        status = command(kNoCommand);
    }
    return status;
}

int ProgrammingInterface_UPDI_2::writeMemory(MemoryBuffer *buffer, uint32_t eeprom)
{
    const uint32_t base = eeprom ? m_eepromBase : m_flashBase;
    const uint8_t writeCommand = eeprom ? kEepromWrite : kFlashWrite;
    const int pageLength = int(kPageUnits * (eeprom ? 1 : 2));
    if (enterNvmProgramming() != 0)
        return 1;
    if (!waitNvmReady(kNvmReadyBefore))
        return 1;
    const QByteArray &data = buffer->getData();
    if (data.isEmpty())
        return 1;
    for (int offset = 0; offset < data.size(); offset += pageLength) {
        if (command(kNoCommand) != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyBefore))
            return 1;
        command(writeCommand);
        // A short last page is filled up with 0xFF: 100 bytes of flash make two pages of 80, the
        // second with 20 data bytes and 60 of fill.
        const QByteArray page
                = data.mid(offset, pageLength).leftJustified(pageLength, char(0xFF), true);
        m_updi->store(kPointerItself, base + uint32_t(offset), m_addressCode, {}, kByte, false);
        // REPEAT runs the next instruction once more than its count, so 39 gives the 40 units of a
        // page.
        m_updi->repeat(kPageUnits - 1);
        if (m_updi->store(kPointerIncrement, 0, m_addressCode, page, eeprom ? kByte : kWord, true)
            != 0)
            return 1;
        if (!waitNvmReady(kNvmReadyAfter))
            return 1;
        addProgress(pageLength);
    }
    return 0;
}
