/*
 * Serves JTAG data shifts according to the instruction last selected: reset, programming enable,
 * programming commands, or the debug registers handed to m_ocd. Programming is a sequence of words
 * in command(): an enter word sets m_mode, latch words set address and data, and a trigger word
 * then reads, writes or erases with them. The host polls to learn when a write or erase is done.
 */
#include "simavrjtagfront.h"

#include "simavrchip.h"

namespace {
constexpr quint8 kAvrReset = 0x0C;
constexpr quint8 kProgEnable = 0x04;
constexpr quint8 kProgCommands = 0x05;
constexpr quint16 kProgEnableSignature = 0xA370;
constexpr quint32 kAllOnes = 0xFFFFFFFF;
constexpr quint32 kDone = 1u << 9;

// The low byte of an "enter ..." word (0x23xx): what the words after it do.
enum Mode : quint8 {
    NoOperation = 0x00,
    FlashRead = 0x02,
    EepromRead = 0x03,
    FuseRead = 0x04,
    SignatureRead = 0x08,
    FlashWrite = 0x10,
    EepromWrite = 0x11,
    FuseWrite = 0x40,
    ChipErase = 0x80,
};
constexpr int kFuses = 3;
// Per fuse (low, high, extended): the word that reads it and the words that write and poll it.
constexpr quint16 kFuseReadWord[kFuses] = {0x3300, 0x3F00, 0x3B00};
constexpr quint16 kFuseWriteWord[kFuses] = {0x3100, 0x3500, 0x3900};
// The low and extended fuses are polled with the word that also reads them, so m_mode has to tell
// the two uses apart.
constexpr quint16 kFusePollWord[kFuses] = {0x3300, 0x3700, 0x3B00};
} // namespace

SimAvrJtagFront::SimAvrJtagFront(SimAvrChip &chip)
    : m_chip(chip)
    , m_ocd(chip)
{ }

// m_instruction is kept without power too, but m_ocd hears of it only when the part is powered.
void SimAvrJtagFront::instruction(quint8 ir)
{
    m_instruction = ir;
    if (m_chip.isPowered())
        m_ocd.instruction(ir);
}

void SimAvrJtagFront::release()
{
    m_programming = false;
    m_reset = false;
    m_mode = NoOperation;
    m_ocd.release();
}

quint32 SimAvrJtagFront::shiftData(quint32 value, bool captured)
{
    // Losing power costs the programming mode: the signature has to be shifted in again
    // afterwards.
    if (!m_chip.isPowered()) {
        m_programming = false;
        return kAllOnes;
    }
    switch (m_instruction) {
    case kAvrReset:
        // Only the change from 1 to 0 counts as a release; shifting 0 again does nothing more.
        if (m_reset && !(value & 1))
            m_ocd.resetReleased();
        m_reset = (value & 1) != 0;
        return 0;
    case kProgEnable:
        // Any other value leaves programming mode.
        m_programming = quint16(value) == kProgEnableSignature;
        return 0;
    case kProgCommands:
        return m_programming ? command(quint16(value & 0x7FFF), captured) : 0;
    case SimAvrJtagOcd::kExecute:
    case SimAvrJtagOcd::kRegisterAccess:
        return m_ocd.shift(m_instruction, value);
    default:
        return kAllOnes;
    }
}

quint32 SimAvrJtagFront::flashWordAddress() const
{
    return quint32(m_extended) << 16 | quint32(m_addressHigh) << 8 | m_addressLow;
}

quint32 SimAvrJtagFront::poll(bool captured)
{
    // A shift whose answer is not captured is neither counted nor put to pollBusy().
    if (!captured)
        return 0;
    ++m_polls;
    return m_chip.pollBusy() ? 0 : kDone;
}

quint32 SimAvrJtagFront::command(quint16 word, bool captured)
{
    const quint8 high = quint8(word >> 8);
    const quint8 low = quint8(word);
    // Latch words work in every mode and keep their value until overwritten; nothing here advances
    // the address, so the host loads it anew for the next location.
    switch (high) {
    case 0x23:
        m_mode = low;
        return 0;
    case 0x0B:
        m_extended = low;
        return 0;
    case 0x07:
        m_addressHigh = low;
        return 0;
    case 0x03:
        m_addressLow = low;
        return 0;
    case 0x13:
        m_dataLow = low;
        return 0;
    case 0x17:
        m_dataHigh = low;
        return 0;
    default:
        break;
    }
    SimAvrMemory &flash = m_chip.memory(SimAvrChip::Memory::Flash);
    SimAvrMemory &eeprom = m_chip.memory(SimAvrChip::Memory::Eeprom);
    // Word 0x0100 is flash bytes 0x0200 and 0x0201; the EEPROM address counts bytes and ignores
    // m_extended.
    const quint32 byteAddress = flashWordAddress() * 2;
    const quint32 eepromAddress = quint32(m_addressHigh) << 8 | m_addressLow;
    switch (m_mode) {
    case ChipErase:
        if (word == 0x3180)
            m_chip.chipErase();
        return word == 0x3380 ? poll(captured) : 0;
    case FlashWrite:
        // Testing the high byte's address covers the low byte just below it.
        if (word == 0x7700 && flash.contains(byteAddress + 1)) {
            flash.loadBuffer(byteAddress, m_dataLow);
            flash.loadBuffer(byteAddress + 1, m_dataHigh);
        } else if (word == 0x3500) {
            // The page goes to flash at once; startOperation() follows only an actual write, and
            // the host then polls with 0x3700.
            const quint32 page = flash.pageStart(byteAddress);
            if (flash.contains(page) && flash.hasBufferedPage()) {
                flash.writeBuffer(page, false);
                m_chip.log(QStringLiteral("write page"), page);
                m_chip.startOperation();
            } else {
                m_chip.log(QStringLiteral("write page"), page, true,
                           QStringLiteral("nothing loaded, or outside flash"));
            }
        }
        return word == 0x3700 ? poll(captured) : 0;
    case EepromWrite:
        if (word == 0x7700 && eeprom.contains(eepromAddress)) {
            eeprom.loadBuffer(eepromAddress, m_dataLow);
        } else if (word == 0x3100) {
            const quint32 page = eeprom.pageStart(eepromAddress);
            if (eeprom.contains(page) && eeprom.hasBufferedPage()) {
                eeprom.writeBuffer(page, true);
                m_chip.log(QStringLiteral("erase-write EEPROM page"), page);
                m_chip.startOperation();
            }
        }
        return word == 0x3300 ? poll(captured) : 0;
    case FlashRead:
        // 0x3600 reads the low byte and 0x3700 the high byte; in FlashWrite mode the same 0x3700
        // is the poll.
        if (word == 0x3600)
            return flash.read(byteAddress);
        if (word == 0x3700)
            return flash.read(byteAddress + 1);
        return 0;
    case EepromRead:
        return high == 0x33 ? eeprom.read(eepromAddress) : 0;
    case FuseRead:
        for (int i = 0; i < kFuses; ++i) {
            if (word == kFuseReadWord[i])
                return m_chip.fuse(i);
        }
        return 0;
    case SignatureRead:
        return word == 0x3300 ? m_chip.signatureByte(m_addressLow & 0x03) : 0;
    case FuseWrite:
        for (int i = 0; i < kFuses; ++i) {
            // The value comes from the data latch, so a 0x13xx word has to go before. The write
            // and poll tables share no value, so one word never does both.
            if (word == kFuseWriteWord[i])
                m_chip.writeFuse(i, m_dataLow);
            if (word == kFusePollWord[i])
                return poll(captured);
        }
        return 0;
    default:
        return 0;
    }
}
