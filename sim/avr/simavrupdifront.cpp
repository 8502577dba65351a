/*
 * Carries out UPDI requests on a SimAvrChip: control registers, keys, and loads and stores in the
 * data space. key() only sets bits in m_keyStatus. The OCD key works from then on through
 * ocdActive(), whereas the chip-erase and NVM programming keys wait until releaseReset() ends a
 * reset pulse. load() and store() refuse a locked part, offer the address to the debug registers
 * first, then sort it by the part's memory ranges, with m_ram taking what is left. Writes to flash
 * and EEPROM depend on the NVM generation: version 2 acts on each store under the command in
 * m_nvmCommand, the other fills a page buffer that a later command commits.
 */
#include "simavrupdifront.h"

#include "simavrchip.h"

#include <algorithm>

namespace {
// The keys as the UPDI documentation publishes them. A key is a 64-bit value sent least
// significant byte first, so the text arrives last character first.
const QByteArray kNvmProgrammingKey = QByteArrayLiteral("NVMProg ");
const QByteArray kChipEraseKey = QByteArrayLiteral("NVMErase");
const QByteArray kOcdKey = QByteArrayLiteral("OCD     ");

// Takes a copy so it can reverse in place: "NVMProg " becomes " gorPMVN", the form key() compares
// with.
QByteArray asSent(QByteArray text)
{
    std::reverse(text.begin(), text.end());
    return text;
}

constexpr quint8 kUpdiRevision = 0x30;

// Generation 0 NVM controller commands (CTRLA).
enum Version0Command : quint8 {
    WritePage = 0x01,
    ErasePage = 0x02,
    EraseWritePage = 0x03,
    ClearPageBuffer = 0x04,
    ChipErase = 0x05,
    EraseEeprom = 0x06,
    WriteFuse = 0x07,
};

// Generation 2 NVM controller commands (CTRLA): they stay set and govern the data-space writes.
enum Version2Command : quint8 {
    NoCommand = 0x00,
    FlashWrite = 0x02,
    FlashPageErase = 0x08,
    EepromWrite = 0x12,
    EepromEraseWrite = 0x13,
    ChipErase2 = 0x20,
};

// m_lastBuffered holds one of these two values, and its initial 0 means flash.
constexpr int kFlash = 0;
constexpr int kEeprom = 1;

// The base is checked first because the subtraction is unsigned and would wrap for a lower
// address. Subtracting also avoids computing base + size, which could overflow.
bool inRange(quint32 address, quint32 base, quint32 size)
{
    return address >= base && address - base < size;
}
} // namespace

SimAvrUpdiFront::SimAvrUpdiFront(SimAvrChip &chip)
    : m_chip(chip)
    , m_decoder(*this, true)
    , m_powerCycles(chip.powerCycles())
{ }

// Only the decoder starts over here; accepted keys and the NVM programming mode survive a second
// entry.
void SimAvrUpdiFront::enter(bool highVoltage)
{
    m_entered = true;
    m_highVoltageEntry = highVoltage;
    m_decoder.reset();
}

void SimAvrUpdiFront::followPower()
{
    // Comparing a count instead of the present power state also catches power that went and came
    // back between two calls.
    if (m_chip.powerCycles() != m_powerCycles) {
        m_powerCycles = m_chip.powerCycles();
        dropSession();
        m_entered = false;
    }
}

int SimAvrUpdiFront::ocdVersion() const
{
    const QByteArray &sib = m_chip.part().systemInformation;
    // The version digit is the fourteenth character. A shorter block yields 'x', which falls
    // through to version 1 like any other non-digit.
    const char digit = sib.size() > 13 ? sib.at(13) : 'x';
    return digit >= '0' && digit <= '9' ? digit - '0' : 1;
}

// Clearing m_keyStatus also makes ocdActive() false, so the debug registers disappear from the
// data space. m_entered is left alone; callers that take the link down clear it themselves.
void SimAvrUpdiFront::dropSession()
{
    m_keyStatus = 0;
    m_resetHeld = false;
    m_nvmProgramming = false;
    m_nvmCommand = 0;
    m_decoder.reset();
}

bool SimAvrUpdiFront::linkUp() const
{
    return m_entered && m_chip.isPowered()
            && (!m_chip.part().updiPinDisabled || m_highVoltageEntry);
}

quint8 SimAvrUpdiFront::loadControl(quint8 reg)
{
    switch (reg) {
    case kStatusA:
        return kUpdiRevision;
    case kCtrlA:
        return m_ctrlA;
    case kAsiKeyStatus:
        return m_keyStatus;
    case kAsiResetRequest:
        return m_resetHeld ? 0x01 : 0x00;
    case kAsiCtrlA:
        return m_asiCtrlA;
    case kOcdStatus:
        return ocdActive() && m_chip.core().isHalted() ? 0x01 : 0x00;
    case kAsiSysStatus:
        return quint8((m_chip.isLocked() ? kLockStatus : 0)
                      | (m_nvmProgramming ? kNvmProgramming : 0)
                      | (m_resetHeld ? kSystemReset : 0));
    default:
        return 0;
    }
}

void SimAvrUpdiFront::storeControl(quint8 reg, quint8 value)
{
    switch (reg) {
    case kCtrlA:
        m_ctrlA = value;
        return;
    case kCtrlB:
        if (value & kUpdiDisable) {
            dropSession();
            m_entered = false;
        }
        return;
    case kAsiResetRequest:
        // Keys take effect only on the change from held to released, so writing 0 without the
        // signature before it does nothing. Any other value leaves the reset as it is.
        if (value == kResetSignature)
            m_resetHeld = true;
        else if (value == 0 && m_resetHeld)
            releaseReset();
        return;
    case kAsiCtrlA:
        m_asiCtrlA = value;
        return;
    case kOcdControl:
        if (!ocdActive())
            return;
        // The values are the other way round from the PDI unit, where 0x01 runs and 0x02 stops.
        if (value == 0x01)
            m_chip.core().halt();
        else if (value == 0x02)
            resume();
        return;
    default:
        return;
    }
}

// The word written to 0x0F90 since a stop on BREAK runs in place of the BREAK.
void SimAvrUpdiFront::resume()
{
    SimAvrCore &core = m_chip.core();
    std::optional<quint16> first;
    if (m_firstWordSet && core.breakFlag())
        first = m_firstWord;
    // Cleared whether or not the word was used, so a word written for one resume can't leak into a
    // later one. Any resume mode other than kResumeStep runs freely.
    m_firstWordSet = false;
    core.resume(m_resumeMode == kResumeStep, first);
}

// False means the address is no debug register, and load() then goes on to the ordinary data
// space.
bool SimAvrUpdiFront::loadOcd(quint32 address, quint8 &value)
{
    SimAvrCore &core = m_chip.core();
    // With the core's PC at 0x0100 this is 0x0102 on OCD version 0 and 0x0101 on the others;
    // storeOcd() takes the same offset off again.
    const quint16 rawPc = quint16(core.pc() + (ocdVersion() == 0 ? 2 : 1));
    if (inRange(address, kComparators, 8))
        value = quint8(m_comparatorBytes.at(int(address - kComparators)));
    else if (address == kResumeMode)
        value = m_resumeMode;
    else if (address == kOcdFlags)
        value = quint8((m_ocdFlags & ~kBreakFlag) | (core.breakFlag() ? kBreakFlag : 0));
    else if (inRange(address, kFirstWord, 2))
        value = quint8(m_firstWord >> (8 * (address - kFirstWord)));
    else if (inRange(address, kRawPc, 2))
        value = quint8(rawPc >> (8 * (address - kRawPc)));
    else if (inRange(address, kRegisterWindow, 32))
        value = core.reg(int(address - kRegisterWindow));
    else if (inRange(address, kStackPointer, 2))
        value = quint8(core.sp() >> (8 * (address - kStackPointer)));
    else if (address == kStatusRegister)
        value = core.sreg();
    else
        return false;
    return true;
}

bool SimAvrUpdiFront::storeOcd(quint32 address, quint8 value)
{
    SimAvrCore &core = m_chip.core();
    const quint32 offset = ocdVersion() == 0 ? 2 : 1;
    if (inRange(address, kComparators, 8)) {
        m_comparatorBytes[int(address - kComparators)] = char(value);
        updateComparators();
    } else if (address == kResumeMode) {
        m_resumeMode = value;
    } else if (address == kOcdFlags) {
        // The break flag belongs to the core: it is masked out here, and loadOcd() fills it in
        // from breakFlag(). The comparators are updated because bits 0 and 1 of this register
        // enable them from version 1 on.
        m_ocdFlags = quint8(value & ~kBreakFlag);
        updateComparators();
    } else if (inRange(address, kFirstWord, 2)) {
        const int shift = int(address - kFirstWord) * 8;
        m_firstWord = quint16((m_firstWord & ~(0xFF << shift)) | (value << shift));
        m_firstWordSet = true;
    } else if (inRange(address, kRawPc, 2)) {
        const int shift = int(address - kRawPc) * 8;
        // The byte is placed in the raw value, not in the PC, because the offset can carry between
        // bytes. With offset 1 and PC 0x00FF the raw value is 0x0100; writing 0x20 to the low byte
        // makes it 0x0120, so the PC becomes 0x011F.
        const quint32 raw = ((core.pc() + offset) & ~(0xFFu << shift)) | (quint32(value) << shift);
        core.setPc(raw - offset);
    } else if (inRange(address, kRegisterWindow, 32)) {
        core.setReg(int(address - kRegisterWindow), value);
    } else if (inRange(address, kStackPointer, 2)) {
        const int shift = int(address - kStackPointer) * 8;
        core.setSp(quint16((core.sp() & ~(0xFF << shift)) | (value << shift)));
    } else if (address == kStatusRegister) {
        core.setSreg(value);
    } else {
        return false;
    }
    return true;
}

void SimAvrUpdiFront::updateComparators()
{
    const bool version0 = ocdVersion() == 0;
    for (int i = 0; i < SimAvrCore::kComparators; ++i) {
        const quint8 low = quint8(m_comparatorBytes.at(4 * i));
        const quint8 high = quint8(m_comparatorBytes.at(4 * i + 1)) & 0x7F;
        // Bytes 35 01 mean address 0x0134, enabled, on version 0, where bit 0 is the enable. On
        // later versions they mean 0x0135, enabled only if bit i of m_ocdFlags is set. Bit 7 of
        // the high byte is dropped on both.
        const bool enabled = version0 ? (low & 0x01) : (m_ocdFlags & (1 << i));
        const quint32 address = quint32(high) << 8 | (version0 ? (low & 0xFE) : low);
        m_chip.core().setComparator(i, enabled ? std::optional<quint32>(address) : std::nullopt);
    }
}

// A reset pulse carries out the keys given before it.
void SimAvrUpdiFront::releaseReset()
{
    m_resetHeld = false;
    m_chip.core().reset();
    // The erase must come before the programming key is looked at: it clears the lock, so both
    // keys given before one pulse open a locked part for programming. Each key is used up here,
    // while the OCD key's bit stays set across the reset.
    if (m_keyStatus & kKeyChipErase) {
        m_keyStatus &= quint8(~kKeyChipErase);
        m_chip.chipErase();
    }
    if (m_keyStatus & kKeyNvmProgramming) {
        m_keyStatus &= quint8(~kKeyNvmProgramming);
        if (m_chip.isLocked())
            m_chip.log(QStringLiteral("enter NVM programming"), 0, true,
                       QStringLiteral("part locked"));
        else
            m_nvmProgramming = true;
    }
}

void SimAvrUpdiFront::key(const QByteArray &bytes)
{
    // Recorded before the refusal check, so keys() also lists refused and unknown keys.
    m_keys.append(bytes);
    if (m_refuseKeys)
        return;
    if (bytes == asSent(kNvmProgrammingKey))
        m_keyStatus |= kKeyNvmProgramming;
    else if (bytes == asSent(kChipEraseKey))
        m_keyStatus |= kKeyChipErase;
    else if (bytes == asSent(kOcdKey))
        m_keyStatus |= kKeyOcd;
}

QByteArray SimAvrUpdiFront::systemInformation() const
{
    return m_chip.part().systemInformation;
}

bool SimAvrUpdiFront::load(quint32 address, quint8 &value)
{
    const SimAvrPartDescription &part = m_chip.part();
    // The lock closes the whole data space, plain RAM and debug registers included; the control
    // registers still answer.
    if (m_chip.isLocked())
        return false;
    // Debug registers go first because some share addresses with the plain data space: without the
    // OCD key, 0x003D is just a byte in m_ram.
    if (ocdActive() && loadOcd(address, value))
        return true;
    if (address == kNvmStatus) {
        value = m_chip.pollBusy() ? 0x01 : 0x00;
        return true;
    }
    // The status register has to be handled above, since it lies inside this range. Apart from the
    // command, registers here read 0, even the data and address just stored.
    if (inRange(address, kNvmCtrlA, kNvmEnd - kNvmCtrlA)) {
        value = address == kNvmCtrlA ? m_nvmCommand : 0;
        return true;
    }
    if (inRange(address, part.signatureAddress, 3)) {
        value = quint8(part.signature.at(int(address - part.signatureAddress)));
        return true;
    }
    if (inRange(address, part.fuseBase, quint32(m_chip.fuses().size()))) {
        value = quint8(m_chip.fuses().at(int(address - part.fuseBase)));
        return true;
    }
    if (inRange(address, part.eepromBase, part.eepromSize)) {
        value = m_chip.memory(SimAvrChip::Memory::Eeprom).read(address - part.eepromBase);
        return true;
    }
    if (inRange(address, part.flashBase, part.flashSize)) {
        value = m_chip.memory(SimAvrChip::Memory::Flash).read(address - part.flashBase);
        return true;
    }
    // An address that was never stored reads 0, and looking it up adds no entry.
    value = m_ram.value(address, 0);
    return true;
}

bool SimAvrUpdiFront::store(quint32 address, quint8 value)
{
    const SimAvrPartDescription &part = m_chip.part();
    if (m_chip.isLocked())
        return false;
    if (ocdActive() && storeOcd(address, value))
        return true;
    // The signature is not listed, so a store there needs no programming mode and changes only
    // m_ram.
    const bool nvmSpace = inRange(address, kNvmCtrlA, kNvmEnd - kNvmCtrlA)
            || inRange(address, part.fuseBase, quint32(m_chip.fuses().size()))
            || inRange(address, part.eepromBase, part.eepromSize)
            || inRange(address, part.flashBase, part.flashSize);
    if (!nvmSpace) {
        m_ram[address] = value;
        return true;
    }
    // The debug unit reaches the NVM controller while it holds the core stopped.
    if (!m_nvmProgramming && !(ocdActive() && m_chip.core().isHalted())) {
        m_chip.log(QStringLiteral("store"), address, true,
                   QStringLiteral("not in NVM programming"));
        return false;
    }
    if (inRange(address, kNvmCtrlA, kNvmEnd - kNvmCtrlA))
        return storeNvmRegister(address, value);
    if (inRange(address, part.fuseBase, quint32(m_chip.fuses().size()))) {
        // Version 2 writes a fuse by a store to its address under the EEPROM erase-write command.
        // Version 0 refuses such stores and uses the WriteFuse command with the address and data
        // registers.
        if (part.nvmVersion == 2 && m_nvmCommand == EepromEraseWrite)
            return m_chip.writeFuse(int(address - part.fuseBase), value);
        m_chip.log(QStringLiteral("store fuse"), address, true,
                   QStringLiteral("fuses are written through the NVM controller"));
        return false;
    }
    if (inRange(address, part.eepromBase, part.eepromSize))
        return storeMemory(kEeprom, address - part.eepromBase, value);
    // Flash is the only range left, as nvmSpace was true and the others have returned.
    return storeMemory(kFlash, address - part.flashBase, value);
}

bool SimAvrUpdiFront::storeMemory(int memory, quint32 offset, quint8 value)
{
    const auto which = memory == kFlash ? SimAvrChip::Memory::Flash : SimAvrChip::Memory::Eeprom;
    SimAvrMemory &target = m_chip.memory(which);
    if (m_chip.part().nvmVersion != 2) {
        // Generation 0: data-space writes fill the page buffer.
        target.loadBuffer(offset, value);
        // The page commands carry no memory of their own, so runVersion0Command() picks flash or
        // EEPROM by this.
        m_lastBuffered = memory;
        return true;
    }
    const QString name = memory == kFlash ? QStringLiteral("flash") : QStringLiteral("EEPROM");
    if (memory == kFlash && m_nvmCommand == FlashWrite) {
        target.program(offset, value, false);
    } else if (memory == kFlash && m_nvmCommand == FlashPageErase) {
        // The store only selects the page: any offset within it erases the whole page, and the
        // value is not written.
        target.erasePage(offset);
        m_chip.log(QStringLiteral("erase flash page"), target.pageStart(offset));
    } else if (memory == kEeprom
               && (m_nvmCommand == EepromWrite || m_nvmCommand == EepromEraseWrite)) {
        target.program(offset, value, m_nvmCommand == EepromEraseWrite);
    } else {
        m_chip.log(QStringLiteral("write ") + name, offset, true,
                   QStringLiteral("command 0x%1 does not write it")
                           .arg(m_nvmCommand, 2, 16, QLatin1Char('0')));
        return false;
    }
    // Reached only by stores that changed the memory; a command that doesn't match has already
    // returned false.
    m_chip.startOperation();
    return true;
}

bool SimAvrUpdiFront::storeNvmRegister(quint32 address, quint8 value)
{
    switch (address) {
    case kNvmCtrlA:
        if (m_chip.part().nvmVersion == 2) {
            // The command stays in force for later stores until another replaces it. Chip erase is
            // the exception that acts at once, needing no store after it.
            m_nvmCommand = value;
            if (value == ChipErase2)
                m_chip.chipErase();
        } else {
            runVersion0Command(value);
        }
        return true;
    case kNvmDataL:
        m_nvmData = quint16((m_nvmData & 0xFF00) | value);
        return true;
    case kNvmDataL + 1:
        m_nvmData = quint16((m_nvmData & 0x00FF) | (value << 8));
        return true;
    case kNvmAddrL:
    case kNvmAddrL + 1:
    case kNvmAddrL + 2: {
        const int shift = int(address - kNvmAddrL) * 8;
        // Bytes 80 12 00 sent in order build 0x001280; a byte not sent keeps its earlier value.
        m_nvmAddress = (m_nvmAddress & ~(0xFFu << shift)) | (quint32(value) << shift);
        return true;
    }
    default:
        // The remaining controller registers accept a store and drop the value.
        return true;
    }
}

void SimAvrUpdiFront::runVersion0Command(quint8 command)
{
    const auto which
            = m_lastBuffered == kFlash ? SimAvrChip::Memory::Flash : SimAvrChip::Memory::Eeprom;
    SimAvrMemory &memory = m_chip.memory(which);
    const QString name
            = m_lastBuffered == kFlash ? QStringLiteral("flash") : QStringLiteral("EEPROM");
    switch (command) {
    case WritePage:
    case EraseWritePage:
    case ErasePage: {
        const QString operation = command == WritePage ? QStringLiteral("write page")
                : command == ErasePage                 ? QStringLiteral("erase page")
                                                       : QStringLiteral("erase-write page");
        // The page comes from the buffer, not from m_nvmAddress, so even a page erase needs a
        // store into the page beforehand.
        if (!memory.hasBufferedPage()) {
            m_chip.log(operation, 0, true, QStringLiteral("no page buffered"));
            return;
        }
        const quint32 page = memory.bufferedPage();
        if (command == ErasePage) {
            memory.erasePage(page);
            // The buffered bytes served only to name the page; left in place, a following
            // write-page command would find them still buffered.
            memory.clearBuffer();
        } else {
            memory.writeBuffer(page, command == EraseWritePage);
        }
        m_chip.log(operation, page, false, name);
        m_chip.startOperation();
        return;
    }
    case ClearPageBuffer:
        // Both buffers are emptied, whichever memory was loaded last.
        m_chip.memory(SimAvrChip::Memory::Flash).clearBuffer();
        m_chip.memory(SimAvrChip::Memory::Eeprom).clearBuffer();
        m_chip.log(QStringLiteral("clear page buffer"), 0);
        return;
    case ChipErase:
        m_chip.chipErase();
        return;
    case EraseEeprom:
        m_chip.memory(SimAvrChip::Memory::Eeprom).eraseAll();
        m_chip.log(QStringLiteral("erase EEPROM"), 0);
        m_chip.startOperation();
        return;
    case WriteFuse:
        // Address and data must be in place before the command, which runs as soon as it is
        // stored. The address is a data-space one: if fuseBase were 0x1280, 0x1285 would select
        // fuse 5. Only the low data byte is used.
        m_chip.writeFuse(int(m_nvmAddress - m_chip.part().fuseBase), quint8(m_nvmData));
        return;
    default:
        return;
    }
}
