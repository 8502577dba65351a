/*
 * Debugs an AVR part over UPDI: it takes control of the core, reads and writes registers and
 * memory, places breakpoints, and resumes or steps. Traffic goes through the UpdiAccess object
 * that setProtocol creates, and connectDebug must follow it, because the version it reads decides
 * how the program counter and the comparators are handled. Memory access, breakpoint changes and
 * stepping need a stopped core and return 1 otherwise. Registers are read as debug-unit memory
 * through a register map, which is invalidated when the core resumes. Software breakpoints rewrite
 * a whole flash page, and the word each one replaced is kept in a list until it is back in flash.
 */
#include "avr/debug/debuginterfaceupdi.h"

#include "avr/avrmcuparameters.h"
#include "avr/debug/avrsoftwarebreakpoints.h"
#include "avr/prog/programminginterface_updi.h"
#include "avr/updiaccess.h"
#include "base/firstfailure.h"

#include <QThread>
#include <algorithm>
#include <utility>

namespace {
// UpdiAccess size codes: address bytes - 1 in bits 2-3, data size in bits 0-1.
constexpr uint8_t kAddress16 = 4;
// Three address bytes give (3 - 1) << 2 = 8, just as two give 4 above.
constexpr uint8_t kAddress24 = 8;
constexpr uint8_t kByte = 0;
constexpr uint8_t kWord = 1;
constexpr uint8_t kPointerIncrement = 4;
// A store with this code sets the pointer; loads and stores with kPointerIncrement then move data
// through it and advance it.
constexpr uint8_t kPointerItself = 8;

// Control and status registers.
constexpr uint8_t kOcdControl = 4;
constexpr uint8_t kOcdStatus = 5;
constexpr uint8_t kAsiKeyStatus = 7;
constexpr uint8_t kAsiResetRequest = 8;
constexpr uint8_t kAsiSysStatus = 0x0B;
// Writing this value to the reset request register holds the part in reset, and writing 0x00 there
// releases it.
constexpr uint8_t kResetSignature = 0x59;
constexpr uint8_t kSystemReset = 0x20;
constexpr uint8_t kStop = 0x01;
constexpr uint8_t kResume = 0x02;
constexpr uint8_t kStopped = 0x01;
constexpr uint8_t kOcdKeyAccepted = 0x02;
// Bounds both the wait for the key to be accepted and the wait for the reset to be reported.
// Neither loop sleeps, so the time they take is that of the transfers.
constexpr int kKeyPolls = 40;

// OCD flags (0x0F89): bit 5 tells that the core stopped on BREAK.
constexpr uint8_t kBreakFlag = 0x20;
constexpr uint8_t kRunMode = 0x02;
constexpr uint8_t kStepMode = 0x04;
constexpr uint8_t kComparatorEnable = 0x01;
constexpr uint32_t kComparatorHighMask = 0x7F;

// The NVM controller.
constexpr uint32_t kNvmCtrlA = 0x1000;
constexpr uint32_t kNvmStatus = 0x1002;
constexpr uint8_t kV0WritePage = 0x01;
constexpr uint8_t kV0ErasePage = 0x02;
constexpr uint8_t kV0ClearBuffer = 0x04;
constexpr uint8_t kV0Busy = 0x03; // flash or EEPROM busy
constexpr uint8_t kV2NoCommand = 0x00;
constexpr uint8_t kV2FlashWrite = 0x02;
constexpr uint8_t kV2FlashPageErase = 0x08;
constexpr uint8_t kV2EepromWrite = 0x12;
constexpr uint8_t kV2Busy = 0x01;

// Position in the SIB text of the digit that gives the debug version; the text must hold at least
// 14 characters for it to be present.
constexpr int kSibVersion = 13;
constexpr uint32_t kProgramCounter = 0;
constexpr uint32_t kStackPointer = 1;
// The program counter and the stack pointer span two register cells, every other register one.
constexpr int kWideCells = 2;
} // namespace

// Cuts the value into bytes, lowest first: 0x1234 with two bytes gives 34 12. Higher bytes that do
// not fit are dropped, and more than four bytes must not be asked for, as the shift would exceed
// the 32-bit value.
QByteArray DebugInterfaceUpdi::littleEndian(uint32_t value, int bytes)
{
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xFF));
    return out;
}

const QByteArray DebugInterfaceUpdi::kOcdKey = QByteArrayLiteral("     DCO"); // "OCD     "

DebugInterfaceUpdi::DebugInterfaceUpdi(AvrMcuParameters *parameters)
    : DebugInterfaceUpdi(parameters, kWideCells)
{ }

DebugInterfaceUpdi::DebugInterfaceUpdi(AvrMcuParameters *parameters, int widestCells)
    : m_parameters(parameters)
    , m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
{
    m_registers.load(parameters->registerDescriptionPath, widestCells);
    for (uint32_t index = 0; index < 2; ++index) {
        AvrHardwareBreakpointSlot slot;
        slot.comparatorId = index == 0 ? kComparator0 : kComparator1;
        // The index is also the bit number of the comparator's enable flag in kOcdFlags: 0x01 for
        // the first, 0x02 for the second.
        slot.index = index;
        m_slots.append(slot);
    }
}

DebugInterfaceUpdi::~DebugInterfaceUpdi() = default;

// Must come before anything that reaches the part. Without it connectDebug, resetStopped and halt
// return 1, and isHalted reports a core that is not stopped, which makes the guarded operations
// refuse.
void DebugInterfaceUpdi::setProtocol(TargetProtocol *protocol)
{
    m_protocol = protocol;
    m_updi = std::make_unique<UpdiAccess>(protocol, UpdiAccess::Updi);
    m_updi->setAckWait(4);
}

// Selects the NVM command sequence from the part's name, with a case-sensitive match. This is
// separate from m_ocdVersion, which is read from the part and governs the debug unit.
bool DebugInterfaceUpdi::nvmVersion0() const
{
    return m_parameters->name.contains(QLatin1String("ATtiny"))
            || m_parameters->name.contains(QLatin1String("ATmega"));
}

uint32_t DebugInterfaceUpdi::flashBase() const
{
    return ProgrammingInterface_UPDI::flashBaseFor(*m_parameters);
}

// Sends the key, polls until the part reports it accepted, halts the core and then reads the
// version digit. A failed halt does not skip the version read, but its status is still the one to
// be returned.
int DebugInterfaceUpdi::connectDebug()
{
    if (!m_updi)
        return 1;
    // The same call fills its argument when its first parameter is true, as in the information
    // read below, so it gets a copy and not the constant.
    QByteArray key = kOcdKey;
    const int keyStatus = m_updi->key(false, key, true);
    bool accepted = false;
    for (int i = 0; i < kKeyPolls && !accepted; ++i) {
        const int value = m_updi->loadControl(kAsiKeyStatus, true);
        // The sign is tested first because a failed read is negative: -1 has all bits set and
        // would otherwise pass as an accepted key.
        accepted = value >= 0 && (value & kOcdKeyAccepted);
    }
    if (keyStatus != 0 || !accepted)
        return 1;
    int status = halt();
    QByteArray information;
    status = firstFailure(status, m_updi->key(true, information, true));
    const QByteArray sib = UpdiAccess::receivedBytes(information);
    const char digit = sib.size() > kSibVersion ? sib.at(kSibVersion) : 'x';
    // Text that is too short yields 'x', which ends up as the unknown version like any other
    // character that is not a digit.
    m_ocdVersion = digit >= '0' && digit <= '9' ? uint16_t(digit - '0') : kUnknownVersion;
    // The halt read the PC before the version was known; it is read again with the right
    // adjustment.
    m_registers.invalidate();
    return status;
}

// The reset is held until the part reports it, and its release goes out in the same transfer
// as the stop: the core leaves reset stopped at its reset address.
int DebugInterfaceUpdi::resetStopped()
{
    if (!m_updi)
        return 1;
    if (m_updi->storeControl(kAsiResetRequest, kResetSignature, true) != 0)
        return 1;
    bool held = false;
    for (int i = 0; i < kKeyPolls && !held; ++i) {
        const int value = m_updi->loadControl(kAsiSysStatus, true);
        held = value >= 0 && (value & kSystemReset);
    }
    if (!held)
        return 1;
    // The last argument keeps this store back, so that it leaves together with the stop that
    // halt() sends. Sent on its own, it would let the core run until the stop arrived.
    m_updi->storeControl(kAsiResetRequest, 0x00, false);
    // Must precede halt(), which reads the program counter and stack pointer anew; values from
    // before the reset no longer hold.
    m_registers.invalidate();
    return halt();
}

int DebugInterfaceUpdi::disconnectDebug()
{
    // The core must not run into a BREAK nobody will handle: every saved word goes back.
    if (m_softwareBreakpoints.isEmpty())
        return 0;
    // Restoring the words rewrites flash pages, which needs a stopped core. A running core is
    // therefore halted first, and it is not resumed here. If the halt fails, the list stays as it
    // was.
    const int status = stopped() ? 0 : halt();
    if (status != 0)
        return status;
    return removeSoftwareBreakpoints();
}

QList<uint32_t> DebugInterfaceUpdi::placedSoftwareBreakpoints() const
{
    QList<uint32_t> addresses;
    // The list holds addresses with the offset added, and callers get back what they requested:
    // with the offset 0x800000 of the PDI class, 0x800100 is answered as 0x100.
    for (const AvrSoftwareBreakpoint &b : m_softwareBreakpoints)
        addresses << b.address - softwareBreakpointOffset();
    return addresses;
}

// Every kind is read at its address in the one UPDI space, where the entries lie as well.
void DebugInterfaceUpdi::showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                                        uint8_t) const
{
    AvrSoftwareBreakpoints::showSavedWords(m_softwareBreakpoints, address, buffer, length,
                                           [](uint32_t at) { return uint64_t(at); });
}

// The return value is 0 even when the status cannot be read; such a failure shows up as a core
// that is not stopped. The pointer must not be null.
int DebugInterfaceUpdi::isHalted(bool *halted)
{
    const int value = m_updi ? m_updi->loadControl(kOcdStatus, true) : -1;
    *halted = value >= 0 && (value & kStopped);
    return 0;
}

// Asks the part on each call instead of keeping a flag, since the core can stop by itself at a
// breakpoint.
bool DebugInterfaceUpdi::stopped()
{
    bool halted = false;
    isHalted(&halted);
    return halted;
}

// Requests the stop, then polls with a 1 ms pause before each query. Once stopped, it reads the
// program counter and stack pointer through the register map. A failed stop request is still
// reported even if the core is then seen stopped.
int DebugInterfaceUpdi::halt()
{
    if (!m_updi)
        return 1;
    int status = m_updi->storeControl(kOcdControl, kStop, true);
    bool halted = false;
    for (int i = 0; i < kHaltPolls && !halted; ++i) {
        m_sleep(1);
        isHalted(&halted);
    }
    if (!halted)
        return 1;
    uint32_t value = 0;
    for (uint32_t reg : {kProgramCounter, kStackPointer}) {
        // A register description without one of these two entries is no failure; the register is
        // just skipped.
        if (m_registers.contains(reg))
            status = firstFailure(status, readCoreRegister(reg, &value));
    }
    return status;
}

int DebugInterfaceUpdi::readRegister(const AvrRegisterEntry &entry, uint32_t &value)
{
    const bool wide = entry.regNo == kProgramCounter || entry.regNo == kStackPointer;
    const int size = m_registers.registerSize() * (wide ? kWideCells : 1);
    // Four bytes hold two cells of at most two bytes each, so the register size must not exceed 2.
    // Bytes that are not read stay zero and do not disturb the combined value.
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int status = readMemory(entry.addr, bytes, uint32_t(size), DebugMemoryDebugUnit);
    if (status != 0)
        return status;
    const uint32_t raw = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16
            | uint32_t(bytes[3]) << 24;
    if (!wide) {
        value = raw & 0xFF;
    } else if (entry.regNo == kStackPointer) {
        value = raw & 0xFFFF;
    } else {
        // The debug unit reports the word after the stopped one (two after it on version 0);
        // the PC is answered as a byte address.
        const uint32_t word = ((raw & 0xFFFF) - (m_ocdVersion == 0 ? 2 : 1)) & 0xFFFF;
        // A raw 0x0105 becomes word 0x0104 and byte address 0x0208, or 0x0103 and 0x0206 on
        // version 0. The 16-bit mask makes the subtraction wrap within the word range.
        value = word * 2;
    }
    return 0;
}

int DebugInterfaceUpdi::writeRegister(const AvrRegisterEntry &entry, uint32_t value)
{
    QByteArray bytes;
    if (entry.regNo == kProgramCounter) {
        // The reverse of readRegister: byte address 0x0208 becomes word 0x0104 and is sent as
        // 0x0105, or as 0x0106 on version 0. An odd address loses its lowest bit.
        const uint32_t raw = value / 2 + (m_ocdVersion == 0 ? 2 : 1);
        bytes = littleEndian(raw, m_registers.registerSize() * kWideCells);
    } else {
        const bool wide = entry.regNo == kStackPointer;
        bytes = littleEndian(value, m_registers.registerSize() * (wide ? kWideCells : 1));
    }
    // The debug-unit kind takes writeMemory past both the page split and the invalidation of the
    // register map.
    return writeMemory(entry.addr, reinterpret_cast<const uint8_t *>(bytes.constData()),
                       uint32_t(bytes.size()), DebugMemoryDebugUnit);
}

// The map looks up the entry, while the lambda says how to fetch it. The call to readRegister is
// virtual, so DebugInterfacePdi supplies its own access here.
int DebugInterfaceUpdi::readCoreRegister(uint32_t regNo, uint32_t *value)
{
    return m_registers.read(regNo, value, [this](const AvrRegisterEntry &e, uint32_t &v) {
        return readRegister(e, v);
    });
}

int DebugInterfaceUpdi::readAllCoreRegisters(QList<uint32_t> &values)
{
    return m_registers.readAll(
            values, [this](const AvrRegisterEntry &e, uint32_t &v) { return readRegister(e, v); });
}

int DebugInterfaceUpdi::writeCoreRegister(uint32_t regNo, uint32_t value)
{
    return m_registers.write(regNo, value, [this](const AvrRegisterEntry &e, uint32_t v) {
        return writeRegister(e, v);
    });
}

// Sets the pointer once and lets readBursts advance it. The kind makes no difference, because
// flash, EEPROM, data and the debug unit are reached in one address space.
int DebugInterfaceUpdi::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    Q_UNUSED(kind);
    if (!stopped())
        return 1;
    const int status = m_updi->store(kPointerItself, address, kAddress24, {}, kByte, true);
    if (status != 0)
        return status;
    return readBursts(buffer, length, kReadBurst);
}

// Expects the pointer to be set and the burst to be nonzero. On a short reply the bytes that did
// arrive are copied before 1 is returned, so the buffer may be partly filled.
int DebugInterfaceUpdi::readBursts(uint8_t *buffer, uint32_t length, uint32_t burst)
{
    uint32_t done = 0;
    while (done < length) {
        const uint32_t n = std::min<uint32_t>(burst, length - done);
        // The count is of repetitions after the first load, hence n - 1 for n bytes.
        m_updi->repeat(n - 1);
        const QByteArray bytes
                = UpdiAccess::receivedBytes(m_updi->load(kPointerIncrement, kByte, true));
        const uint32_t got = std::min<uint32_t>(n, uint32_t(bytes.size()));
        std::copy_n(bytes.constData(), got, reinterpret_cast<char *>(buffer + done));
        if (got < n)
            return 1;
        done += n;
    }
    return 0;
}

int DebugInterfaceUpdi::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                    uint8_t kind)
{
    if (!stopped())
        return 1;
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(length));
    if (kind == DebugMemoryEeprom || kind == DebugMemoryProgram) {
        // One page at a time: the page buffer holds no more.
        const uint32_t page = kind == DebugMemoryEeprom ? m_parameters->eepromPageSize
                                                        : m_parameters->flashPageSize;
        int status = 0;
        uint32_t done = 0;
        while (done < length) {
            const uint32_t at = address + done;
            // The first piece ends at the page boundary: with 64-byte pages, 100 bytes at offset
            // 48 go out as 16, 64 and 20. A page size of zero sends everything as one piece and
            // avoids the division.
            const uint32_t room = page ? page - at % page : length - done;
            const uint32_t n = std::min(room, length - done);
            // A page that fails does not stop the later ones; the first failure is what the caller
            // gets.
            status = firstFailure(status, pageWrite(at, bytes.mid(int(done), int(n)), kind));
            done += n;
        }
        return status;
    }
    // The registers lie in the same space (SREG and SP among the I/O registers): values read
    // before may be stale now.
    if (kind == DebugMemoryData)
        m_registers.invalidateWithin(address, length, AvrRegisterMap::kWidestRegisterBytes);
    const int status = m_updi->store(kPointerItself, address, kAddress16, {}, kByte, true);
    if (status != 0)
        return status;
    return writeBlocks(bytes, kWriteBlock);
}

// Writes from wherever the caller has set the pointer, since the address passed to the store is 0
// and unused in this mode. Empty input sends nothing and returns 0.
int DebugInterfaceUpdi::writeBlocks(const QByteArray &bytes, int block)
{
    int status = 0;
    for (int at = 0; at < bytes.size(); at += block) {
        const QByteArray part = bytes.mid(at, block);
        m_updi->repeat(uint32_t(part.size() - 1));
        status = firstFailure(status,
                              m_updi->store(kPointerIncrement, 0, kAddress16, part, kByte, true));
    }
    return status;
}

int DebugInterfaceUpdi::storeByte(uint32_t address, uint8_t value, uint8_t addressCode)
{
    return m_updi->storeDirect(address, QByteArray(1, char(value)), addressCode, kByte, true);
}

// Polls until the busy bits are clear. An empty reply counts as still busy, and 1 is returned when
// the polls run out.
int DebugInterfaceUpdi::waitNvm(uint32_t statusAddress, uint8_t addressCode, uint8_t busyMask)
{
    for (int i = 0; i < kNvmPolls; ++i) {
        const QByteArray status = UpdiAccess::receivedBytes(
                m_updi->loadDirect(statusAddress, kByte, addressCode, true));
        if (!status.isEmpty() && (quint8(status.at(0)) & busyMask) == 0)
            return 0;
    }
    return 1;
}

// The two controller generations need opposite orders. Version 0 takes a store into the page to
// select it and then the command; the later one is given the command first, and the store into the
// page then starts the erase.
int DebugInterfaceUpdi::pageErase(uint32_t page)
{
    if (nvmVersion0()) {
        int status = storeByte(page, 0x01, kAddress16);
        status = firstFailure(status, storeByte(kNvmCtrlA, kV0ErasePage, kAddress16));
        return firstFailure(status, waitNvm(kNvmStatus, kAddress16, kV0Busy));
    }
    // The previous command is cleared before a new one is set, as the controller requires between
    // commands.
    int status = storeByte(kNvmCtrlA, kV2NoCommand, kAddress24);
    status = firstFailure(status, storeByte(kNvmCtrlA, kV2FlashPageErase, kAddress24));
    status = firstFailure(status, storeByte(page, 0x01, kAddress24));
    return firstFailure(status, waitNvm(kNvmStatus, kAddress24, kV2Busy));
}

int DebugInterfaceUpdi::pageWrite(uint32_t address, const QByteArray &bytes, uint8_t kind)
{
    if (nvmVersion0()) {
        // Version 0 collects data in a page buffer, so leftovers are cleared first, the bytes are
        // stored at their addresses, and only then does the command program the page.
        int status = storeByte(kNvmCtrlA, kV0ClearBuffer, kAddress16);
        status = firstFailure(status,
                              m_updi->store(kPointerItself, address, kAddress16, {}, kByte, true));
        if (status == 0)
            status = firstFailure(status, writeBlocks(bytes, kWriteBlock));
        status = firstFailure(status, storeByte(kNvmCtrlA, kV0WritePage, kAddress16));
        return firstFailure(status, waitNvm(kNvmStatus, kAddress16, kV0Busy));
    }
    int status = storeByte(kNvmCtrlA, kV2NoCommand, kAddress24);
    // Here the write command has to be active before the data arrives, as there is no separate
    // command afterwards that programs it.
    status = firstFailure(status,
                          storeByte(kNvmCtrlA,
                                    kind == DebugMemoryEeprom ? kV2EepromWrite : kV2FlashWrite,
                                    kAddress24));
    const int pointer = m_updi->store(kPointerItself, address, kAddress24, {}, kByte, true);
    status = firstFailure(status, pointer);
    // Without a valid pointer the data would land wherever the pointer stood before.
    if (pointer == 0)
        status = firstFailure(status, writeBlocks(bytes, kVersion2WriteBlock));
    return status;
}

// Takes the first free comparator and moves on to the next if programming it fails. Returns 1 when
// none is free. The same address set twice occupies both comparators, and each clear frees one of
// them.
int DebugInterfaceUpdi::setHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    int status = 1;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse)
            continue;
        // Bit 15 is dropped: 0x8124 gives a high byte of 0x01 and a low byte of 0x24.
        const uint8_t high = uint8_t((address >> 8) & kComparatorHighMask);
        if (m_ocdVersion == 0) {
            // Version 0 has its enable in bit 0 of the low byte, which an even address leaves
            // free: 0x24 is stored as 0x25.
            status = storeByte(slot.comparatorId, uint8_t(address & 0xFF) | kComparatorEnable,
                               kAddress16);
            status = firstFailure(status, storeByte(slot.comparatorId + 1, high, kAddress16));
        } else {
            status = storeByte(slot.comparatorId, uint8_t(address & 0xFF), kAddress16);
            status = firstFailure(status, storeByte(slot.comparatorId + 1, high, kAddress16));
            // Later versions enable by a bit in the shared flags, which are read first so that the
            // other comparator keeps its bit: for the second slot 0x01 becomes 0x03. With no reply
            // there is nothing to merge into, so the attempt fails.
            const QByteArray flags = UpdiAccess::receivedBytes(
                    m_updi->loadDirect(kOcdFlags, kByte, kAddress16, true));
            if (flags.isEmpty())
                status = firstFailure(status, 1);
            else
                status = firstFailure(status,
                                      storeByte(kOcdFlags,
                                                uint8_t(quint8(flags.at(0)) | (1u << slot.index)),
                                                kAddress16));
        }
        // The slot is claimed only after all stores succeeded; until then it counts as free.
        if (status == 0) {
            slot.inUse = 1;
            slot.address = address;
            return 0;
        }
    }
    return status;
}

int DebugInterfaceUpdi::clearComparator(AvrHardwareBreakpointSlot &slot)
{
    int status = storeByte(slot.comparatorId, 0x00, kAddress16);
    status = firstFailure(status, storeByte(slot.comparatorId + 1, 0x00, kAddress16));
    // Every version that enables a comparator by its flag bit has it dropped again.
    if (m_ocdVersion != 0) {
        const QByteArray flags
                = UpdiAccess::receivedBytes(m_updi->loadDirect(kOcdFlags, kByte, kAddress16, true));
        if (flags.isEmpty())
            status = firstFailure(status, 1);
        else
            status = firstFailure(status,
                                  storeByte(kOcdFlags,
                                            uint8_t(quint8(flags.at(0)) & ~(1u << slot.index)),
                                            kAddress16));
    }
    // The slot is released whatever the stores returned; a failure is visible only in the status.
    slot.inUse = 0;
    slot.address = 0;
    return status;
}

int DebugInterfaceUpdi::clearHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse && slot.address == address)
            return clearComparator(slot);
    }
    return 1;
}

int DebugInterfaceUpdi::readProgramPage(uint32_t page, QByteArray &bytes)
{
    // The caller sizes the array beforehand, and that size sets the length of the read.
    return readMemory(page, reinterpret_cast<uint8_t *>(bytes.data()), uint32_t(bytes.size()),
                      DebugMemoryProgram);
}

int DebugInterfaceUpdi::eraseProgramPage(uint32_t page)
{
    return pageErase(page);
}

int DebugInterfaceUpdi::writeProgramPage(uint32_t page, const QByteArray &bytes)
{
    return writeMemory(page, reinterpret_cast<const uint8_t *>(bytes.constData()),
                       uint32_t(bytes.size()), DebugMemoryProgram);
}

// Changes one instruction word by reading its page, erasing it and writing it back, since flash is
// erased by whole pages. The address must be even, or the second byte could fall outside the page.
// The patch function receives the old word and returns the new one.
int DebugInterfaceUpdi::patchWord(uint32_t address, const std::function<uint16_t(uint16_t)> &patch)
{
    // At least 2, so that a page size of zero neither divides by zero nor leaves too little room
    // for the word.
    const uint32_t pageSize = std::max<uint32_t>(2, m_parameters->flashPageSize);
    const uint32_t page = address - address % pageSize;
    QByteArray bytes(int(pageSize), char(0xFF));
    // A page that did not read back whole is neither erased nor written.
    const int read = readProgramPage(page, bytes);
    if (read != 0)
        return read;
    int status = eraseProgramPage(page);
    // With 128-byte pages, address 0x80A2 lies in page 0x8080 at offset 0x22.
    const int offset = int(address - page);
    // Instruction words are stored low byte first: 98 95 in flash is the word 0x9598, the BREAK
    // instruction.
    const uint16_t old = uint16_t(quint8(bytes.at(offset)) | quint8(bytes.at(offset + 1)) << 8);
    const uint16_t word = patch(old);
    bytes[offset] = char(word & 0xFF);
    bytes[offset + 1] = char(word >> 8);
    return firstFailure(status, writeProgramPage(page, bytes));
}

int DebugInterfaceUpdi::setSoftwareBreakpoint(uint32_t requested)
{
    const uint32_t address = requested + softwareBreakpointOffset();
    for (const AvrSoftwareBreakpoint &b : std::as_const(m_softwareBreakpoints)) {
        // A second breakpoint here would save the BREAK itself as the original instruction, and
        // the real one would be lost.
        if (b.address == address)
            return 1;
    }
    if (!stopped())
        return 1;
    AvrSoftwareBreakpoint breakpoint;
    breakpoint.address = address;
    const int status = patchWord(address, [&](uint16_t old) {
        // patchWord hands over the word it found, which is recorded here on the way to being
        // replaced by BREAK.
        breakpoint.savedInstruction = old;
        return AvrSoftwareBreakpoint::kBreakInstruction;
    });
    if (status == 0)
        m_softwareBreakpoints.append(breakpoint);
    return status;
}

int DebugInterfaceUpdi::clearSoftwareBreakpoint(uint32_t requested)
{
    if (!stopped())
        return 1;
    const uint32_t address = requested + softwareBreakpointOffset();
    for (int i = 0; i < m_softwareBreakpoints.size(); ++i) {
        if (m_softwareBreakpoints.at(i).address == address)
            return removeSoftwareBreakpoint(i);
    }
    return 1;
}

int DebugInterfaceUpdi::removeSoftwareBreakpoint(int index)
{
    const AvrSoftwareBreakpoint breakpoint = m_softwareBreakpoints.at(index);
    const int status
            = patchWord(breakpoint.address, [&](uint16_t) { return breakpoint.savedInstruction; });
    // A word that did not go back stays listed, so a later clear can still restore it.
    if (status == 0)
        m_softwareBreakpoints.removeAt(index);
    return status;
}

int DebugInterfaceUpdi::removeSoftwareBreakpoints()
{
    int status = 0;
    // Runs from the end because a removal shifts the later entries down. An entry that cannot be
    // restored stays, and the loop still goes on to the others. Breakpoints that share a page
    // rewrite it once each.
    for (int i = m_softwareBreakpoints.size() - 1; i >= 0; --i)
        status = firstFailure(status, removeSoftwareBreakpoint(i));
    return status;
}

int DebugInterfaceUpdi::clearAllBreakpoints()
{
    if (!stopped())
        return 1;
    int status = 0;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse)
            status = firstFailure(status, clearComparator(slot));
    }
    // The software breakpoints are restored even if clearing a comparator failed, and the first
    // failure is returned.
    return firstFailure(status, removeSoftwareBreakpoints());
}

int DebugInterfaceUpdi::resume(uint8_t mode)
{
    // A core stopped on a BREAK of ours executes the word the BREAK replaced first.
    const QByteArray flags
            = UpdiAccess::receivedBytes(m_updi->loadDirect(kOcdFlags, kByte, kAddress16, true));
    uint32_t pc = 0;
    if (!flags.isEmpty() && (quint8(flags.at(0)) & kBreakFlag)
        && readCoreRegister(kProgramCounter, &pc) == 0) {
        for (const AvrSoftwareBreakpoint &b : std::as_const(m_softwareBreakpoints)) {
            // Both sides become word offsets into flash: with a flash base of 0x8000, a breakpoint
            // stored at 0x8208 gives 0x104 and matches a program counter of 0x0208.
            if ((b.address - flashBase()) / 2 == pc / 2) {
                m_updi->storeDirect(kResumeWord, littleEndian(b.savedInstruction, 2), kAddress16,
                                    kWord, true);
                break;
            }
        }
    }
    // The mode must be in place before the resume request, which sets the core going at once.
    int status = storeByte(kResumeMode, mode, kAddress16);
    status = firstFailure(status, m_updi->storeControl(kOcdControl, kResume, true));
    // Comes last because the program counter read above went through the map, and a core that has
    // moved on makes it stale.
    m_registers.invalidate();
    return status;
}

int DebugInterfaceUpdi::run()
{
    // A core that is not stopped needs no resume, so this counts as success, whereas step()
    // returns 1 in that case.
    return stopped() ? resume(kRunMode) : 0;
}

int DebugInterfaceUpdi::step()
{
    // Returns once the resume is sent, without waiting for the core to stop again; isHalted tells
    // when it has.
    return stopped() ? resume(kStepMode) : 1;
}
