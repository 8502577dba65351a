/*
 * Drives the debug unit of an AVR part over PDI: reset, halt, memory, registers, breakpoints, run
 * and step all become loads and stores through one UpdiAccess object. setProtocol creates that
 * object, so it has to come before connectDebug, which sends the key, resets the part and halts
 * it. Memory requests are translated into PDI space addresses, and the PC and SP are read as debug
 * unit memory. m_programCounterWord carries the stopped word between calls: register reads refresh
 * it, and run, step and the breakpoint lookup work from it. Run, step and reset drop the cached
 * registers.
 */
#include "avr/debug/debuginterfacepdi.h"

#include "avr/avrmcuparameters.h"
#include "avr/debug/avrsoftwarebreakpoints.h"
#include "avr/pdinvmcontroller.h"
#include "avr/updiaccess.h"
#include "base/firstfailure.h"

#include <algorithm>
#include <utility>

using namespace PdiNvmController;

namespace {
// UpdiAccess size codes: address bytes - 1 in bits 2-3, data bytes - 1 in bits 0-1.
constexpr uint8_t kAddress16 = 4;
constexpr uint8_t kAddress32 = 12;
constexpr uint8_t kByte = 0;
constexpr uint8_t kWord = 1;
constexpr uint8_t kLong = 3;
// Pointer modes for store: with 8 the address argument is loaded into the pointer; with 4 the data
// goes out through that pointer, so the address argument is passed as 0.
constexpr uint8_t kPointerIncrement = 4;
constexpr uint8_t kPointerItself = 8;

// Control and status registers.
constexpr uint8_t kStatus = 0;
constexpr uint8_t kReset = 1;
constexpr uint8_t kOcdStatus = 3;
constexpr uint8_t kOcdControl = 4;
constexpr uint8_t kOcdKeyAccepted = 0x04;
constexpr uint8_t kResetSignature = 0x59;
constexpr uint8_t kInReset = 0x01;
constexpr uint8_t kRun = 0x01;
constexpr uint8_t kStop = 0x02;
// All three low bits have to match: 0x04 reads as stopped, while 0x05 or 0x06 does not.
constexpr uint8_t kStoppedMask = 0x07;
constexpr uint8_t kStopped = 0x04;
constexpr int kKeyPolls = 40;
constexpr int kHaltPolls = 100;

// Resume control values.
constexpr uint8_t kRunPlain = 0x00;
// Bit 0 makes the core take its first instruction from kResumeWord, and bit 2 limits it to a
// single step; 0x05 combines both.
constexpr uint8_t kRunFromWord = 0x01;
constexpr uint8_t kStepPlain = 0x04;
constexpr uint8_t kStepFromWord = 0x05;
constexpr uint8_t kRegisterFileRead = 0x11;

// Cannot collide with a breakpoint: comparators hold byte addresses shifted right by one, so at
// most 0x7FFFFFFF.
constexpr uint32_t kComparatorOff = 0xFFFFFFFF;
// Also written when no comparator is in use; both then hold kComparatorOff.
constexpr uint32_t kSomeComparatorsInUse = 0x100;
constexpr uint32_t kAllComparatorsInUse = 0x200;
constexpr int kComparators = 2;

constexpr uint32_t kProgramCounterRegister = 0;
constexpr uint32_t kStackPointerRegister = 1;
// Numbers 2 to 34 are SREG and r0 to r31, 33 in all, and are read one by one through
// readRegisterFile.
constexpr uint32_t kFirstFileRegister = 2;
constexpr uint32_t kLastFileRegister = 34;
constexpr int kProgramCounterCells = 3;
constexpr int kStackPointerCells = 2;

// The count may be at most 4. The bytes 34 12 00 00 give 0x1234.
uint32_t fromLittleEndian(const uint8_t *bytes, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= uint32_t(bytes[i]) << (8 * i);
    return value;
}

bool within(uint32_t address, uint32_t length, uint32_t base, uint32_t size)
{
    // The sums are 64 bits wide so that a range near the top cannot wrap: 0xFFFFFFF0 + 0x20 gives
    // 0x100000010 and not 0x10. A range of length 0 at the very end still counts as inside.
    return address >= base && uint64_t(address) + length <= uint64_t(base) + size;
}
} // namespace

const QByteArray DebugInterfacePdi::kOcdKey = QByteArrayLiteral(" IDP DCO"); // "OCD PDI "

DebugInterfacePdi::DebugInterfacePdi(AvrMcuParameters *parameters)
    : DebugInterfaceUpdi(parameters, kProgramCounterCells)
{
    // Setting and clearing a breakpoint changes a slot's inUse and address and leaves the list
    // itself alone.
    for (uint32_t index = 0; index < kComparators; ++index) {
        PdiHardwareBreakpointSlot slot;
        slot.index = index;
        m_pdiSlots.append(slot);
    }
}

void DebugInterfacePdi::setProtocol(TargetProtocol *protocol)
{
    // m_updi is null until this has run, which is what the checks in connectDebug, resetAndStop,
    // isHalted and halt look for.
    m_protocol = protocol;
    m_updi = std::make_unique<UpdiAccess>(protocol, UpdiAccess::Pdi);
}

int DebugInterfacePdi::connectDebug()
{
    if (!m_updi)
        return 1;
    QByteArray key = kOcdKey;
    const int keyStatus = m_updi->key(false, key, true);
    bool accepted = false;
    int tries = 0;
    while (tries < kKeyPolls && !accepted) {
        const int value = m_updi->loadControl(kStatus, true);
        // A negative value is a failed load; it counts as not yet accepted and the poll goes on.
        accepted = value >= 0 && (value & kOcdKeyAccepted);
        ++tries;
    }
    if (keyStatus != 0 || !accepted)
        return 1;
    // Key and reset share one budget of 40 polls: a key accepted on the 10th leaves 30 for the
    // reset. Accepted on the 40th it would leave none, so at least one is granted.
    return resetAndStop(std::max(1, kKeyPolls - tries));
}

int DebugInterfacePdi::resetStopped()
{
    return resetAndStop(kKeyPolls);
}

// The part is reset and released, and the halt stops it right after: the release goes out in
// the same transfer as the stop.
int DebugInterfacePdi::resetAndStop(int resetPolls)
{
    if (!m_updi)
        return 1;
    const int status = m_updi->storeControl(kReset, kResetSignature, true);
    // Running out of polls is not a failure in itself: the release and the halt still follow, and
    // their result decides.
    for (int i = 0; i < resetPolls; ++i) {
        const int value = m_updi->loadControl(kReset, true);
        if (value >= 0 && (value & kInReset))
            break;
    }
    m_updi->storeControl(kReset, 0x00, false);
    // The reset changes the registers, so values cached before it no longer hold.
    m_registers.invalidate();
    // halt() is an argument and so runs even when the reset store failed; the earlier failure is
    // still the one returned.
    return firstFailure(status, halt());
}

int DebugInterfacePdi::isHalted(bool *halted)
{
    // A failed load, or no UpdiAccess yet, is reported as not halted with status 0, so callers
    // have to look at the flag and not at the return value.
    const int value = m_updi ? m_updi->loadControl(kOcdStatus, true) : -1;
    *halted = value >= 0 && (value & kStoppedMask) == kStopped;
    return 0;
}

int DebugInterfacePdi::halt()
{
    if (!m_updi)
        return 1;
    const int status = m_updi->storeControl(kOcdControl, kStop, true);
    bool halted = false;
    // The stop is sent once and then only watched, with a 1 ms sleep before each look, so the wait
    // ends after about 100 ms plus the time of the loads.
    for (int i = 0; i < kHaltPolls && !halted; ++i) {
        m_sleep(1);
        isHalted(&halted);
    }
    return halted ? status : 1;
}

uint32_t DebugInterfacePdi::programCounterAddress() const
{
    // The register map's first entry is taken to be the PC; the fixed address serves while the map
    // is empty.
    const QList<AvrRegisterEntry> &entries = m_registers.entries();
    return entries.isEmpty() ? kProgramCounter : entries.first().addr;
}

int DebugInterfacePdi::storeLong(uint32_t address, uint32_t value, bool execute)
{
    // With execute false the store stays queued and goes out with a later one that has it true,
    // which lets callers group several stores in one transfer.
    return m_updi->storeDirect(address, littleEndian(value, 4), kAddress32, kLong, execute);
}

// The debug unit reports the word after the stopped one.
int DebugInterfacePdi::readRawProgramCounter()
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int status = readMemory(programCounterAddress(), bytes, 4, DebugMemoryDebugUnit);
    // A reported 0x101 means the core stopped at word 0x100, byte address 0x200. After a failed
    // read the old word is kept.
    if (status == 0)
        m_programCounterWord = fromLittleEndian(bytes, 4) - 1;
    return status;
}

int DebugInterfacePdi::readRegister(const AvrRegisterEntry &entry, uint32_t &value)
{
    const int size = m_registers.registerSize();
    if (entry.regNo >= kFirstFileRegister && entry.regNo <= kLastFileRegister)
        return readRegisterFile(entry.addr, value);
    // Cells are counted in units of the map's register size: with a size of 1 the PC takes 3 bytes
    // and SP 2. The product has to fit the 4-byte buffer.
    const int cells = entry.regNo == kProgramCounterRegister ? kProgramCounterCells
            : entry.regNo == kStackPointerRegister           ? kStackPointerCells
                                                             : 1;
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int status = readMemory(entry.addr, bytes, uint32_t(size * cells), DebugMemoryDebugUnit);
    if (status != 0)
        return status;
    const uint32_t raw = fromLittleEndian(bytes, 4);
    if (entry.regNo == kProgramCounterRegister) {
        // The member keeps the word while the caller gets the byte address: raw 0x000081 gives
        // word 0x80 and value 0x100.
        m_programCounterWord = (raw & 0xFFFFFF) - 1;
        value = m_programCounterWord * 2;
    } else if (entry.regNo == kStackPointerRegister) {
        value = raw & 0xFFFF;
    } else {
        value = raw & 0xFF;
    }
    return 0;
}

// The program counter is written as the word the debug unit resumes at, the way run and step
// write it back. SREG and r0..r31 have no write path through the debug unit: a write there would
// land on its own registers at those low addresses.
int DebugInterfacePdi::writeRegister(const AvrRegisterEntry &entry, uint32_t value)
{
    if (entry.regNo >= kFirstFileRegister && entry.regNo <= kLastFileRegister)
        return 1;
    const int size = m_registers.registerSize();
    QByteArray bytes;
    // The reverse of readRegister's doubling: byte address 0x200 is written as word 0x100, and an
    // odd address loses its lowest bit.
    if (entry.regNo == kProgramCounterRegister)
        bytes = littleEndian(value / 2, size * kProgramCounterCells);
    else
        bytes = littleEndian(
                value, size * (entry.regNo == kStackPointerRegister ? kStackPointerCells : 1));
    const int status = writeMemory(entry.addr, reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   uint32_t(bytes.size()), DebugMemoryDebugUnit);
    if (status == 0 && entry.regNo == kProgramCounterRegister)
        m_programCounterWord = value / 2;
    return status;
}

// The debug unit reads the register whose address the PC register holds; the PC is put back
// afterwards, so it has to be known first.
int DebugInterfacePdi::readRegisterFile(uint32_t address, uint32_t &value)
{
    // The value in pc goes unused. The call is made for m_programCounterWord, which readRegister
    // sets and which is written back below.
    uint32_t pc = 0;
    int status = readCoreRegister(kProgramCounterRegister, &pc);
    if (status != 0)
        return status;
    // The register's address takes the place of the program word, with the next one in
    // kNextProgramCounter, the same pairing step writes. The run command then performs the
    // register read instead of resuming the program.
    storeLong(kProgramCounter, address, false);
    storeLong(kNextProgramCounter, address + 1, false);
    status = storeByte(kResumeControl, kRegisterFileRead, kAddress32);
    status = firstFailure(status, m_updi->storeControl(kOcdControl, kRun, true));
    const QByteArray result = UpdiAccess::receivedBytes(
            m_updi->loadDirect(kRegisterResult, kByte, kAddress32, true));
    // Restored before the result is examined, so that an empty answer does not leave a register
    // address in the PC.
    status = firstFailure(status, storeLong(kProgramCounter, m_programCounterWord, true));
    if (result.isEmpty())
        return firstFailure(status, 1);
    value = quint8(result.at(0));
    return status;
}

// Flash and EEPROM addresses are taken relative to their own base: a byte 0x200 past flashAddress
// becomes kFlashSpace + 0x200. Data addresses only gain an offset, and other kinds pass through as
// PDI addresses. The command is the NVM read command that readSpace has to select, or NoCommand
// outside flash and EEPROM.
uint32_t DebugInterfacePdi::spaceAddress(uint32_t address, uint8_t kind, uint8_t *command) const
{
    *command = NoCommand;
    if (kind == DebugMemoryProgram) {
        *command = ReadNvm;
        return address - m_parameters->flashAddress + kFlashSpace;
    }
    if (kind == DebugMemoryEeprom) {
        *command = ReadEeprom;
        return address - m_parameters->eepromAddress + kEepromSpace;
    }
    if (kind == DebugMemoryData)
        return address + kDataSpace;
    return address;
}

int DebugInterfacePdi::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    uint8_t command = NoCommand;
    const uint32_t pdiAddress = spaceAddress(address, kind, &command);
    if (!stopped())
        return 1;
    return readSpace(pdiAddress, command, buffer, length);
}

// The entries lie in the PDI space, at the flash space's offset.
void DebugInterfacePdi::showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                                       uint8_t kind) const
{
    // Needed only to satisfy spaceAddress; nothing is read from the part here.
    uint8_t command = NoCommand;
    AvrSoftwareBreakpoints::showSavedWords(softwareBreakpoints(),
                                           spaceAddress(address, kind, &command), buffer, length,
                                           [](uint32_t at) { return uint64_t(at); });
}

int DebugInterfacePdi::readSpace(uint32_t pdiAddress, uint8_t command, uint8_t *buffer,
                                 uint32_t length)
{
    // The NVM command has to be selected before the bursts, as it decides what loads from flash or
    // EEPROM return.
    int status = storeByte(kNvmCommand, command, kAddress32);
    const int pointer = m_updi->store(kPointerItself, pdiAddress, kAddress32, {}, kByte, true);
    status = firstFailure(status, pointer);
    // Without a pointer the bursts would read from wherever it was left, so they are skipped. The
    // pointer is set back to 0 in either case.
    if (pointer == 0)
        status = firstFailure(status, readBursts(buffer, length, kReadBurst));
    return firstFailure(status, m_updi->store(kPointerItself, 0, kAddress32, {}, kByte, true));
}

// Flash, EEPROM and RAM are told by the address; a data-space address outside RAM (an I/O
// register) is one by its kind, as for reading: taken as it is, it would land on the debug unit's
// own registers at the bottom of the PDI space.
int DebugInterfacePdi::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                   uint8_t kind)
{
    if (!stopped())
        return 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(length));
    const AvrMcuParameters &p = *m_parameters;
    // These ranges need the NVM controller, and pageWrite expects PDI addresses, hence the change
    // of base. The request must lie wholly inside the range to be taken here.
    if (within(address, length, p.flashAddress, p.flashSize))
        return pageWrite(address - p.flashAddress + kFlashSpace, bytes, Region::Flash);
    if (within(address, length, p.eepromAddress, p.eepromSize))
        return pageWrite(address - p.eepromAddress + kEepromSpace, bytes, Region::Eeprom);
    const bool dataSpace
            = within(address, length, p.ramAddress, p.ramSize) || kind == DebugMemoryData;
    const uint32_t pdiAddress = dataSpace ? address + kDataSpace : address;
    // The stack pointer is read from the data space: a value read before may be stale now.
    if (kind == DebugMemoryData)
        m_registers.invalidateWithin(pdiAddress, length, AvrRegisterMap::kWidestRegisterBytes);
    const int status = m_updi->store(kPointerItself, pdiAddress, kAddress32, {}, kByte, true);
    if (status != 0)
        return status;
    return writeBlocks(bytes, kWriteBlock);
}

// The page buffer is loaded a chunk at a time and written from it. Chunks lie on multiples of
// their size, which divides the page, so no chunk reaches into the next page; the bytes of a
// chunk that the request does not cover stay 0xFF and program nothing.
int DebugInterfacePdi::pageWrite(uint32_t pdiAddress, const QByteArray &bytes, Region region)
{
    const bool flash = region == Region::Flash;
    const uint32_t pageSize = m_parameters->flashPageSize;
    // The fallback keeps the arithmetic below valid: a page size of 0 would make the modulo divide
    // by zero, and 1 would make chunk / 2 - 1 wrap around.
    const uint32_t chunk = flash ? (pageSize >= 2 ? std::min(kFlashChunk, pageSize) : kFlashChunk)
                                 : kEepromChunk;
    const uint8_t load = flash ? LoadFlashBuffer : LoadEepromBuffer;
    uint8_t write = flash ? WriteApplicationPage : WriteEepromPage;
    const uint32_t end = pdiAddress + uint32_t(bytes.size());
    int status = 0;
    // Starts at the chunk holding the first byte: with a chunk of 0x100, a request at offset 0x130
    // begins at 0x100.
    for (uint32_t at = pdiAddress - pdiAddress % chunk; at < end; at += chunk) {
        QByteArray data(int(chunk), char(0xFF));
        // For 0x20 bytes at offset 0x130 in the chunk at 0x100, from - at is 0x30 and to - from is
        // 0x20, so only bytes 0x30 to 0x4F of the chunk are replaced.
        const uint32_t from = std::max(at, pdiAddress);
        const uint32_t to = std::min(at + chunk, end);
        data.replace(int(from - at), int(to - from),
                     bytes.mid(int(from - pdiAddress), int(to - from)));
        m_updi->storeDirect(kNvmCommand, QByteArray(1, char(load)), kAddress32, kByte, false);
        m_updi->store(kPointerItself, at, kAddress32, {}, kByte, false);
        // The repeat count is one less than the number of items. Flash is loaded in words, so 256
        // bytes need 127; EEPROM is loaded in bytes.
        m_updi->repeat(flash ? chunk / 2 - 1 : chunk - 1);
        status = firstFailure(
                status,
                m_updi->store(kPointerIncrement, 0, kAddress32, data, flash ? kWord : kByte, true));
        // Addresses only rise, so once the boot section is reached the boot command holds for the
        // remaining chunks. Here at includes kFlashSpace, so bootAddress is compared as a PDI
        // address.
        if (flash && write == WriteApplicationPage && at >= m_parameters->bootAddress)
            write = WriteBootPage;
        m_updi->storeDirect(kNvmCommand, QByteArray(1, char(write)), kAddress32, kByte, false);
        m_updi->store(kPointerItself, at, kAddress32, {}, kByte, false);
        // The byte 0x01 is not data for the page: storing it at the chunk's address starts the
        // selected write command.
        status = firstFailure(status,
                              m_updi->store(kPointerIncrement, 0, kAddress32,
                                            QByteArray(1, char(0x01)), kByte, true));
        // The controller has to be idle before the next chunk loads the buffer. After a failure
        // the loop carries on, and the first failure is returned.
        status = firstFailure(status, waitNvm(kNvmStatus, kAddress32, kNvmBusy));
    }
    return status;
}

int DebugInterfacePdi::pageErase(uint32_t page)
{
    // The page is a PDI address, as in pageWrite, and picks the command for its section. The dummy
    // store at that address then starts the erase.
    const uint8_t erase = page < m_parameters->bootAddress ? EraseApplicationPage : EraseBootPage;
    int status = storeByte(kNvmCommand, erase, kAddress32);
    status = firstFailure(status, storeByte(page, 0x01, kAddress32));
    return firstFailure(status, waitNvm(kNvmStatus, kAddress32, kNvmBusy));
}

int DebugInterfacePdi::readProgramPage(uint32_t page, QByteArray &bytes)
{
    // The caller sizes the array beforehand, and its size is the number of bytes read. The page is
    // already a PDI address, so spaceAddress is bypassed.
    return readSpace(page, ReadNvm, reinterpret_cast<uint8_t *>(bytes.data()),
                     uint32_t(bytes.size()));
}

int DebugInterfacePdi::eraseProgramPage(uint32_t page)
{
    return pageErase(page);
}

int DebugInterfacePdi::writeProgramPage(uint32_t page, const QByteArray &bytes)
{
    return pageWrite(page, bytes, Region::Flash);
}

// Slots in use are packed into the lowest comparators, so a slot's index need not match its
// comparator: with only slot 1 in use, its address goes to comparator 0. m_usedComparators must
// agree with the inUse flags, as it selects the control value.
int DebugInterfacePdi::updateComparators()
{
    int k = 0;
    for (const PdiHardwareBreakpointSlot &slot : std::as_const(m_pdiSlots)) {
        // Comparators hold word addresses: byte address 0x204 is stored as 0x102.
        if (slot.inUse)
            storeLong(kComparator0 + 4 * uint32_t(k++), slot.address >> 1, false);
    }
    for (; k < kComparators; ++k)
        storeLong(kComparator0 + 4 * uint32_t(k), kComparatorOff, false);
    storeLong(kComparatorControl,
              m_usedComparators == kComparators ? kAllComparatorsInUse : kSomeComparatorsInUse,
              false);
    // The commit comes last, after the addresses and the control value it applies to, and its
    // status is the one returned.
    return storeByte(kComparatorCommit, 0x00, kAddress32);
}

int DebugInterfacePdi::setHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    for (PdiHardwareBreakpointSlot &slot : m_pdiSlots) {
        if (slot.inUse)
            continue;
        slot.inUse = 1;
        slot.address = address;
        ++m_usedComparators;
        return updateComparators();
    }
    // Both comparators are taken.
    return 1;
}

int DebugInterfacePdi::clearHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    bool found = false;
    // The search does not stop at the first match: an address that was set twice occupies two
    // slots, and both are freed.
    for (PdiHardwareBreakpointSlot &slot : m_pdiSlots) {
        if (!slot.inUse || slot.address != address)
            continue;
        slot.inUse = 0;
        slot.address = 0;
        --m_usedComparators;
        found = true;
    }
    if (!found)
        return 1;
    return updateComparators();
}

int DebugInterfacePdi::clearAllBreakpoints()
{
    if (!stopped())
        return 1;
    for (PdiHardwareBreakpointSlot &slot : m_pdiSlots) {
        slot.inUse = 0;
        slot.address = 0;
    }
    m_usedComparators = 0;
    const int comparators = updateComparators();
    // Software breakpoints are removed even when updating the comparators failed; that failure is
    // still reported first.
    return firstFailure(comparators, removeSoftwareBreakpoints());
}

// Returns true when the core stands on a software breakpoint, after handing the saved instruction
// to kResumeWord. The core then executes that word in place of the one in flash, so the breakpoint
// can stay there.
bool DebugInterfacePdi::stepOverBreakpoint()
{
    // Entries hold PDI byte addresses, so the word is doubled and offset: word 0x100 becomes
    // kFlashSpace + 0x200.
    const uint32_t address = m_programCounterWord * 2 + kFlashSpace;
    for (const AvrSoftwareBreakpoint &b : std::as_const(m_softwareBreakpoints)) {
        if (b.address == address) {
            m_updi->storeDirect(kResumeWord, littleEndian(b.savedInstruction, 2), kAddress32, kWord,
                                true);
            return true;
        }
    }
    return false;
}

int DebugInterfacePdi::run()
{
    if (!stopped())
        return 0;
    // Read from the debug unit and not from the cache, since the lookup in stepOverBreakpoint and
    // the store below both depend on it.
    int status = readRawProgramCounter();
    status = firstFailure(status, storeLong(programCounterAddress(), m_programCounterWord, true));
    status = firstFailure(status, m_updi->storeControl(kReset, 0x00, true));
    // stepOverBreakpoint runs while the arguments are evaluated, so the saved instruction is in
    // kResumeWord before the resume control refers to it.
    status = firstFailure(
            status,
            storeByte(kResumeControl, stepOverBreakpoint() ? kRunFromWord : kRunPlain, kAddress32));
    status = firstFailure(status, m_updi->storeControl(kOcdControl, kRun, true));
    // The running program changes the registers, so the next stop has to read them anew.
    m_registers.invalidate();
    return status;
}

// The PC is known before the breakpoint to step over is looked for: a stale one would miss it.
int DebugInterfacePdi::step()
{
    if (!stopped())
        return 1;
    int status = 0;
    uint32_t pc = 0;
    // A cached PC was read through readRegister, which also set m_programCounterWord; otherwise
    // the word is fetched now.
    if (m_registers.contains(kProgramCounterRegister))
        status = firstFailure(status, readCoreRegister(kProgramCounterRegister, &pc));
    else
        status = firstFailure(status, readRawProgramCounter());
    status = firstFailure(status,
                          storeByte(kResumeControl,
                                    stepOverBreakpoint() ? kStepFromWord : kStepPlain, kAddress16));
    // Both stores are queued and go out with the run command, the next PC being one word past the
    // current one.
    status = firstFailure(status, storeLong(kNextProgramCounter, m_programCounterWord + 1, false));
    status = firstFailure(status, storeLong(kProgramCounter, m_programCounterWord, false));
    status = firstFailure(status, m_updi->storeControl(kOcdControl, kRun, true));
    m_registers.invalidate();
    return status;
}
