/*
 * Answers serial programming instructions with reads, writes and erases on the chip's memories and
 * fuses. instruction() splits the value into bytes, checks that the part can hear them and handles
 * programming enable itself; the rest goes to execute(), whose result becomes the data byte of the
 * answer. connect() and then a programming enable have to come first, and release() ends both.
 */
#include "simavrispfront.h"

#include "simavrchip.h"

namespace {
// The instructions' first bytes.
enum First : quint8 {
    ProgrammingEnableOrWrite = 0xAC,
    LoadExtendedAddress = 0x4D,
    LoadPageLow = 0x40,
    LoadPageHigh = 0x48,
    WritePage = 0x4C,
    ReadFlashLow = 0x20,
    ReadFlashHigh = 0x28,
    ReadEeprom = 0xA0,
    WriteEeprom = 0xC0,
    ReadSignature = 0x30,
    ReadFuseLowOrExtended = 0x50,
    ReadFuseHigh = 0x58,
};
// Second bytes after 0xAC.
enum SecondOfAc : quint8 {
    ProgrammingEnable = 0x53,
    ChipErase = 0x80,
    WriteFuseLow = 0xA0,
    WriteFuseHigh = 0xA8,
    WriteFuseExtended = 0xA4,
};
constexpr quint8 kExtendedFuseSelect = 0x08;
constexpr int kLowFuse = 0;
constexpr int kHighFuse = 1;
constexpr int kExtendedFuse = 2;
} // namespace

SimAvrIspFront::SimAvrIspFront(SimAvrChip &chip)
    : m_chip(chip)
{ }

void SimAvrIspFront::connect()
{
    m_holdingReset = true;
}

// Clearing the extended address makes the next session start in the first 64K words of flash.
void SimAvrIspFront::release()
{
    m_holdingReset = false;
    m_programming = false;
    m_extendedAddress = 0;
}

void SimAvrIspFront::followPower()
{
    if (!m_chip.isPowered())
        m_programming = false;
}

quint32 SimAvrIspFront::instruction(quint8 first, quint32 value)
{
    const quint8 second = quint8(value);
    const quint8 third = quint8(value >> 8);
    const quint8 fourth = quint8(value >> 16);
    // Zero here is the silence of a part that does not listen; m_programming stays as it was.
    if (!m_holdingReset || !m_chip.isPowered() || m_chip.debugWireActive())
        return 0;
    if (first == ProgrammingEnableOrWrite && second == ProgrammingEnable) {
        // With the echo missing the part also falls out of programming mode, so the instructions
        // after it answer 0. Otherwise the answer is 0x53AC.
        m_programming = !m_echoMissing;
        // The part echoes the second byte while the third goes in, once it is in step.
        return m_programming ? quint32(first) | quint32(second) << 8 : 0;
    }
    if (!m_programming)
        return 0;
    const quint8 data = execute(first, second, third, fourth);
    return quint32(first) | quint32(second) << 8 | quint32(data) << 16;
}

quint8 SimAvrIspFront::execute(quint8 first, quint8 second, quint8 third, quint8 fourth)
{
    // A word address: extended 0x01, second 0x23 and third 0x45 give 0x012345, which is byte
    // 0x02468A. The EEPROM address below leaves the extended byte out and counts bytes.
    const quint32 word = quint32(m_extendedAddress) << 16 | quint32(second) << 8 | third;
    SimAvrMemory &flash = m_chip.memory(SimAvrChip::Memory::Flash);
    SimAvrMemory &eeprom = m_chip.memory(SimAvrChip::Memory::Eeprom);
    const quint32 eepromAddress = quint32(second) << 8 | third;
    switch (first) {
    case ProgrammingEnableOrWrite:
        switch (second) {
        case ChipErase:
            m_chip.chipErase();
            break;
        case WriteFuseLow:
            m_chip.writeFuse(kLowFuse, fourth);
            break;
        case WriteFuseHigh:
            m_chip.writeFuse(kHighFuse, fourth);
            break;
        case WriteFuseExtended:
            m_chip.writeFuse(kExtendedFuse, fourth);
            break;
        default:
            break;
        }
        return 0;
    case LoadExtendedAddress:
        m_extendedAddress = third;
        return 0;
    case LoadPageLow:
    case LoadPageHigh: {
        // Word 0x10 puts its low byte at 0x20 and its high byte at 0x21. Bytes gather in the page
        // buffer; flash takes them with the write-page instruction.
        const quint32 offset = word * 2 + (first == LoadPageHigh ? 1 : 0);
        if (flash.contains(offset))
            flash.loadBuffer(offset, fourth);
        return 0;
    }
    case WritePage: {
        // An address inside the page is brought to the page's start; with nothing loaded
        // beforehand the write is refused and logged.
        const quint32 page = flash.pageStart(word * 2);
        if (!flash.contains(page) || !flash.hasBufferedPage()) {
            m_chip.log(QStringLiteral("write page"), page, true, QStringLiteral("outside flash"));
            return 0;
        }
        flash.writeBuffer(page, false);
        m_chip.log(QStringLiteral("write page"), page);
        return 0;
    }
    case ReadFlashLow:
    case ReadFlashHigh:
        return flash.read(word * 2 + (first == ReadFlashHigh ? 1 : 0));
    case ReadEeprom:
        return eeprom.read(eepromAddress);
    case WriteEeprom:
        if (!eeprom.contains(eepromAddress)) {
            m_chip.log(QStringLiteral("write EEPROM byte"), eepromAddress, true,
                       QStringLiteral("outside EEPROM"));
            return 0;
        }
        eeprom.program(eepromAddress, fourth, true);
        m_chip.log(QStringLiteral("write EEPROM byte"), eepromAddress);
        return 0;
    case ReadSignature:
        return m_chip.signatureByte(third & 0x03);
    case ReadFuseLowOrExtended:
        // 0x50 serves two fuses: second byte 0x08 picks the extended one, any other the low one.
        return m_chip.fuse(second == kExtendedFuseSelect ? kExtendedFuse : kLowFuse);
    case ReadFuseHigh:
        return m_chip.fuse(kHighFuse);
    default:
        return 0;
    }
}
