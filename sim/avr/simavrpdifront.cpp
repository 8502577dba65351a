/*
 * Plays the target end of a PDI link on the chip's memories, core and debug unit. The decoder
 * calls in with control-register accesses, keys, loads and stores. A key opens the NVM interface
 * or the debug unit, and the command last stored in CMD then decides what an access to flash,
 * EEPROM or fuses does. Loads and stores are offered to the debug unit first, then matched against
 * SP and SREG, then sorted by spaceOf(). Leaving the link, or a power cycle noticed by
 * followPower(), closes what the keys opened.
 */
#include "simavrpdifront.h"

#include "simavrchip.h"

namespace {
// The NVM key of the PDI documentation, 0x1289AB45CDD888FF, as it arrives: least significant
// byte first.
const QByteArray kNvmKey = QByteArray::fromHex("ff88d8cd45ab8912");
// The on-chip debug key as it arrives. The published value was not at hand: this placeholder
// is the text "OCD PDI ", last character first, and the engine sends the same.
const QByteArray kOcdKey = QByteArrayLiteral(" IDP DCO");
// SP and SREG of the core in the data space.
constexpr quint32 kStackPointer = 0x0100003D;
constexpr quint32 kStatusRegister = 0x0100003F;

constexpr quint32 kFlashSpace = 0x00800000;
constexpr quint32 kEepromSpace = 0x008C0000;
constexpr quint32 kFuseSpace = 0x008F0020;

enum NvmCommand : quint8 {
    NoOperation = 0x00,
    ReadEeprom = 0x06,
    ReadFuse = 0x07,
    EraseApplicationPage = 0x22,
    LoadFlashBuffer = 0x23,
    WriteApplicationPage = 0x24,
    EraseBootPage = 0x2A,
    WriteBootPage = 0x2C,
    LoadEepromBuffer = 0x33,
    WriteEepromPage = 0x34,
    EraseWriteEepromPage = 0x35,
    ChipErase = 0x40,
    ReadNvm = 0x43,
    WriteFuse = 0x4C,
};
// The CTRLA bit that executes the command in CMD. Chip erase is started this way; page commands
// start with a store into the page.
constexpr quint8 kExecute = 0x01;

bool inRange(quint32 address, quint32 base, quint32 size)
{
    // The subtraction runs only once address >= base, so it cannot wrap, and no base + size is
    // formed that could overflow. A size of 0 matches nothing.
    return address >= base && address - base < size;
}

QString hexByte(quint8 value)
{
    return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
}
} // namespace

// The current power-cycle count is taken here so that the first followPower() does not mistake
// earlier cycles for a new one.
SimAvrPdiFront::SimAvrPdiFront(SimAvrChip &chip)
    : m_chip(chip)
    , m_decoder(*this, false)
    , m_ocd(chip.core())
    , m_powerCycles(chip.powerCycles())
{ }

void SimAvrPdiFront::enter()
{
    m_entered = true;
    m_decoder.reset();
}

// The key list, CTRL and the plain data-space bytes are kept, so keys() still lists what earlier
// sessions sent.
void SimAvrPdiFront::leave()
{
    m_entered = false;
    m_nvmEnabled = false;
    m_keyGiven = false;
    m_resetHeld = false;
    m_nvmCommand = NoOperation;
    m_ocd.setActive(false);
    m_decoder.reset();
}

void SimAvrPdiFront::followPower()
{
    // Comparing counts rather than the present power state also catches a part switched off and on
    // between two calls.
    if (m_chip.powerCycles() != m_powerCycles) {
        m_powerCycles = m_chip.powerCycles();
        leave();
    }
}

bool SimAvrPdiFront::linkUp() const
{
    return m_entered && m_chip.isPowered();
}

quint8 SimAvrPdiFront::loadControl(quint8 reg)
{
    switch (reg) {
    case kStatus:
        // Both interfaces open read as 0x06; the configured error bits join in once a key has
        // arrived, accepted or not.
        return quint8((m_nvmEnabled ? kNvmEnabled : 0) | (m_ocd.isActive() ? kOcdEnabled : 0)
                      | (m_keyGiven ? m_errorBits : 0));
    case kReset:
        // A held reset reads back as 0x01, not as the signature that was stored.
        return (m_resetHeld && !m_hideReset) ? 0x01 : 0x00;
    case kCtrl:
        return m_ctrl;
    default:
        return m_ocd.loadControl(reg);
    }
}

void SimAvrPdiFront::storeControl(quint8 reg, quint8 value)
{
    if (reg == kReset) {
        // The core restarts only on the change from held to released, so the old state must be
        // tested before it is overwritten. Storing another value while reset is not held leaves
        // the core alone.
        if (m_resetHeld && value != kResetSignature)
            m_chip.core().reset();
        m_resetHeld = value == kResetSignature;
    } else if (reg == kCtrl) {
        m_ctrl = value;
    } else {
        m_ocd.storeControl(reg, value);
    }
}

void SimAvrPdiFront::key(const QByteArray &bytes)
{
    // Recorded before any check, so refused and unknown keys are listed too.
    m_keys.append(bytes);
    m_keyGiven = true;
    // A configured error bit keeps the NVM interface closed even for the right key. The debug key
    // below does not depend on these bits.
    if (!m_refuseKeys && bytes == kNvmKey && (m_errorBits & 0xF9) == 0)
        m_nvmEnabled = true;
    if (!m_refuseKeys && bytes == kOcdKey)
        m_ocd.setActive(true);
}

QByteArray SimAvrPdiFront::systemInformation() const
{
    return {};
}

// The debug unit reaches the NVM controller while it holds the core stopped.
bool SimAvrPdiFront::nvmReachable() const
{
    // Evaluated at each access: without the NVM key, the reach ends as soon as the core runs
    // again.
    return m_nvmEnabled || (m_ocd.isActive() && m_chip.core().isHalted());
}

SimAvrPdiFront::Space SimAvrPdiFront::spaceOf(quint32 address) const
{
    const SimAvrPartDescription &part = m_chip.part();
    if (inRange(address, kFlashSpace, part.flashSize))
        return Space::Flash;
    if (inRange(address, kEepromSpace, part.eepromSize))
        return Space::Eeprom;
    // The fuse space is as long as the chip's fuse array, which keeps the index used by load()
    // within it.
    if (inRange(address, kFuseSpace, quint32(m_chip.fuses().size())))
        return Space::Fuses;
    if (address == kNvmCmd || address == kNvmCtrlA || address == kNvmStatus)
        return Space::NvmController;
    return Space::None;
}

bool SimAvrPdiFront::refuse(const QString &operation, quint32 address, const QString &why)
{
    // Returns false in every case, so callers can log and refuse in one return statement.
    m_chip.log(operation, address, true, why);
    return false;
}

bool SimAvrPdiFront::load(quint32 address, quint8 &value)
{
    if (m_ocd.load(address, value))
        return true;
    SimAvrCore &core = m_chip.core();
    if (inRange(address, kStackPointer, 2)) {
        // Low byte first: an SP of 0x21FF reads 0xFF at the first address and 0x21 at the second.
        value = quint8(core.sp() >> (8 * (address - kStackPointer)));
        return true;
    }
    if (address == kStatusRegister) {
        value = core.sreg();
        return true;
    }
    const Space space = spaceOf(address);
    // Set before the checks below, so a refused load leaves 0x00 in value.
    value = 0;
    // Handled before the NVM check, so the signature and plain data space can be read without a
    // key. Data bytes never stored read as 0.
    if (space == Space::None) {
        const SimAvrPartDescription &part = m_chip.part();
        if (inRange(address, part.signatureAddress, 3))
            value = quint8(part.signature.at(int(address - part.signatureAddress)));
        else
            value = m_ram.value(address, 0);
        return true;
    }
    if (!nvmReachable())
        return refuse(QStringLiteral("load"), address, QStringLiteral("NVM interface disabled"));
    switch (space) {
    case Space::NvmController:
        // CTRLA matches neither branch and reads as 0.
        if (address == kNvmStatus)
            value = m_chip.pollBusy() ? kNvmBusy : 0;
        else if (address == kNvmCmd)
            value = m_nvmCommand;
        return true;
    case Space::Flash:
        // Flash needs the general read command; EEPROM and fuses below also accept their own.
        if (m_nvmCommand != ReadNvm)
            return refuse(QStringLiteral("read flash"), address,
                          QStringLiteral("command ") + hexByte(m_nvmCommand));
        value = m_chip.memory(SimAvrChip::Memory::Flash).read(address - kFlashSpace);
        return true;
    case Space::Eeprom:
        if (m_nvmCommand != ReadNvm && m_nvmCommand != ReadEeprom)
            return refuse(QStringLiteral("read EEPROM"), address,
                          QStringLiteral("command ") + hexByte(m_nvmCommand));
        value = m_chip.memory(SimAvrChip::Memory::Eeprom).read(address - kEepromSpace);
        return true;
    case Space::Fuses:
        if (m_nvmCommand != ReadNvm && m_nvmCommand != ReadFuse)
            return refuse(QStringLiteral("read fuse"), address,
                          QStringLiteral("command ") + hexByte(m_nvmCommand));
        value = quint8(m_chip.fuses().at(int(address - kFuseSpace)));
        return true;
    case Space::None:
        break;
    }
    return true;
}

bool SimAvrPdiFront::store(quint32 address, quint8 value)
{
    if (m_ocd.store(address, value))
        return true;
    SimAvrCore &core = m_chip.core();
    if (inRange(address, kStackPointer, 2)) {
        const int shift = int(address - kStackPointer) * 8;
        // Replaces one byte and keeps the other: with SP at 0x21FF, storing 0x20 at the second
        // address gives 0x20FF.
        core.setSp(quint16((core.sp() & ~(0xFF << shift)) | (value << shift)));
        return true;
    }
    if (address == kStatusRegister) {
        core.setSreg(value);
        return true;
    }
    const Space space = spaceOf(address);
    // A store to the signature address also lands here, but load() keeps answering from the part
    // description.
    if (space == Space::None) {
        m_ram[address] = value;
        return true;
    }
    if (!nvmReachable())
        return refuse(QStringLiteral("store"), address, QStringLiteral("NVM interface disabled"));
    switch (space) {
    case Space::NvmController:
        if (address == kNvmCmd) {
            // Any value is taken; an unsuitable command is refused later, when an access or CTRLA
            // uses it.
            m_nvmCommand = value;
        } else if (address == kNvmCtrlA && (value & kExecute)) {
            // Another command is logged as refused, yet the store to CTRLA itself still counts as
            // accepted.
            if (m_nvmCommand == ChipErase)
                m_chip.chipErase();
            else
                m_chip.log(QStringLiteral("execute"), m_nvmCommand, true,
                           QStringLiteral("command not executed by CTRLA"));
        }
        return true;
    case Space::Flash:
        return storeFlash(address - kFlashSpace, value);
    case Space::Eeprom:
        return storeEeprom(address - kEepromSpace, value);
    case Space::Fuses:
        if (m_nvmCommand != WriteFuse)
            return refuse(QStringLiteral("write fuse"), address,
                          QStringLiteral("command ") + hexByte(m_nvmCommand));
        return m_chip.writeFuse(int(address - kFuseSpace), value);
    case Space::None:
        break;
    }
    return true;
}

bool SimAvrPdiFront::storeFlash(quint32 offset, quint8 value)
{
    SimAvrMemory &flash = m_chip.memory(SimAvrChip::Memory::Flash);
    const quint32 page = flash.pageStart(offset);
    // Compared as PDI addresses: with a boot address of 0x00820000, the page at offset 0x20000 is
    // a boot page and the one before it is not.
    const bool bootPage = kFlashSpace + page >= m_chip.part().bootAddress;
    switch (m_nvmCommand) {
    case LoadFlashBuffer:
        flash.loadBuffer(offset, value);
        return true;
    case WriteApplicationPage:
    case WriteBootPage:
        // True when command and section disagree, in either direction.
        if ((m_nvmCommand == WriteBootPage) != bootPage)
            return refuse(QStringLiteral("write page"), page,
                          bootPage ? QStringLiteral("application command on a boot page")
                                   : QStringLiteral("boot command on an application page"));
        // The address stored to selects the page, and the stored value is not used. Nothing is
        // erased here, so a page not erased beforehand ends up as old AND new.
        flash.writeBuffer(page, false);
        m_chip.log(bootPage ? QStringLiteral("write boot page")
                            : QStringLiteral("write application page"),
                   page);
        m_chip.startOperation();
        return true;
    case EraseApplicationPage:
    case EraseBootPage:
        if ((m_nvmCommand == EraseBootPage) != bootPage)
            return refuse(QStringLiteral("erase page"), page, QStringLiteral("wrong section"));
        flash.erasePage(page);
        m_chip.log(QStringLiteral("erase page"), page);
        m_chip.startOperation();
        return true;
    default:
        return refuse(QStringLiteral("store flash"), offset,
                      QStringLiteral("command ") + hexByte(m_nvmCommand));
    }
}

bool SimAvrPdiFront::storeEeprom(quint32 offset, quint8 value)
{
    SimAvrMemory &eeprom = m_chip.memory(SimAvrChip::Memory::Eeprom);
    const quint32 page = eeprom.pageStart(offset);
    switch (m_nvmCommand) {
    case LoadEepromBuffer:
        eeprom.loadBuffer(offset, value);
        return true;
    case WriteEepromPage:
    case EraseWriteEepromPage:
        // With the erasing command, bytes not loaded into the buffer end as 0xFF; with the plain
        // write they keep their old value.
        eeprom.writeBuffer(page, m_nvmCommand == EraseWriteEepromPage);
        m_chip.log(QStringLiteral("write EEPROM page"), page);
        m_chip.startOperation();
        return true;
    default:
        return refuse(QStringLiteral("store EEPROM"), offset,
                      QStringLiteral("command ") + hexByte(m_nvmCommand));
    }
}
