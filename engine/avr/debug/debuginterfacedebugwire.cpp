/*
 * Debugs a stopped AVR core over the debugWIRE line, with command bytes collected in a batch and
 * sent together. Memory is reached by making the core itself run transfers and instructions, which
 * use its PC, break register and working registers. So readMemory and writeMemory first check that
 * the core is stopped and keep its PC in m_pc, and the memory transfers that borrow working
 * registers have r0 to r31 saved and put back around them. resume() then loads the PC again,
 * starts the core and drops the cached state. setProtocol has to come before connectDebug, which
 * returns 1 without a protocol.
 */
#include "avr/debug/debuginterfacedebugwire.h"

#include "avr/avrmcuparameters.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "link/protocol/protocolconfigureupdi.h"
#include "link/protocol/targetprotocol.h"

#include <QThread>
#include <algorithm>
#include <utility>

namespace {
// Extended-transfer requests on the debugWIRE line.
constexpr uint8_t kReceive = 2;
constexpr uint8_t kSendByte = 4;
constexpr uint8_t kLineControl = 13;
constexpr uint8_t kWait = 29;
constexpr uint8_t kStatusQuery = 35;
// The next three are arguments of kLineControl; kWaitUs is the argument of kWait.
constexpr uint32_t kBreak = 0;
constexpr uint32_t kLineControlStep = 2;
constexpr uint32_t kAfterResume = 3;
constexpr uint32_t kWaitUs = 10000;

// debugWIRE command bytes.
constexpr uint8_t kReset = 0x07;
constexpr uint8_t kStart = 0x20;
constexpr uint8_t kExecute = 0x23;
// resume() adds 2 to this or to kStep when the instruction register holds the word to execute
// first (0x32, 0x33), and 1 to kRunContext when the break register is armed (0x41).
constexpr uint8_t kResume = 0x30;
constexpr uint8_t kStep = 0x31;
constexpr uint8_t kRunContext = 0x40;
constexpr uint8_t kAfterErase = 0x44;
constexpr uint8_t kTransferContext = 0x46;
constexpr uint8_t kStepContext = 0x59;
constexpr uint8_t kMode = 0xC2;
constexpr uint8_t kSetPc = 0xD0;
constexpr uint8_t kSetBreak = 0xD1;
constexpr uint8_t kSetInstruction = 0xD2;
constexpr uint8_t kReadPc = 0xF0;
constexpr uint8_t kReadData = 0x00;
constexpr uint8_t kReadRegisters = 0x01;
constexpr uint8_t kReadFlash = 0x02;
constexpr uint8_t kWriteData = 0x04;
constexpr uint8_t kWriteRegisters = 0x05;

// Both the number of working registers and the first data address above them.
constexpr int kRegisterFile = 32;
// Data-space addresses, 0x20 above the I/O addresses that IN and OUT use: SPMCSR is 0x37 in the
// OUT instructions of writeFlashPage and 0x57 here.
constexpr uint32_t kSpmcsr = 0x57;
constexpr uint32_t kSreg = 0x5F;
constexpr uint32_t kDataChunk = 128;
// Z is 16 bits wide, so it reaches byte addresses up to 0xFFFF, which is flash word 0x7FFF.
constexpr uint32_t kZLimit = 0x10000;
// Register numbers of the map's entries, not addresses; readRegister and writeRegister choose
// their path by them.
constexpr uint32_t kProgramCounter = 0;
constexpr uint32_t kStackPointer = 1;

constexpr int kAfterBreakMs = 500;
constexpr int kAfterLineControlMs = 100;
constexpr int kAfterResetMs = 500;

uint8_t hi(uint32_t value)
{
    return uint8_t((value >> 8) & 0xFF);
}
uint8_t lo(uint32_t value)
{
    return uint8_t(value & 0xFF);
}

constexpr char kNotListening[]
        = "The part does not answer on debugWIRE: its DWEN fuse (high fuse bit 6) is not "
          "programmed. Program the part with debugging enabled (\"debugEnable\" in a programming "
          "request), which programs it and power-cycles the part, then connect again.";
} // namespace

DebugInterfaceDebugwire::DebugInterfaceDebugwire(AvrMcuParameters *parameters)
    : m_parameters(parameters)
    , m_batch(1)
    , m_breakpoints([this](uint32_t word, const AvrSoftwareBreakpoints::WordChange &change) {
        return patchWord(word, change);
    })
    , m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
{
    // Two cells, because the stack pointer is read as two bytes.
    m_registers.load(parameters->registerDescriptionPath, 2);
    // The single comparator. resume() takes m_slots.first() unchecked, so the list must keep this
    // entry.
    AvrHardwareBreakpointSlot slot;
    slot.comparatorId = 8;
    m_slots.append(slot);
}

DebugInterfaceDebugwire::~DebugInterfaceDebugwire() = default;

void DebugInterfaceDebugwire::setProtocol(TargetProtocol *protocol)
{
    m_protocol = protocol;
    m_batch.setProtocol(protocol);
}

// Each byte becomes a request of its own in the batch; the caller ends the sequence with
// m_batch.send().
void DebugInterfaceDebugwire::bytes(std::initializer_list<uint8_t> values)
{
    for (uint8_t value : values)
        m_batch.add(kSendByte, 0, value);
}

// The line takes the high byte first: word(kSetPc, 0x1234) adds D0 12 34.
void DebugInterfaceDebugwire::word(uint8_t command, uint32_t value)
{
    bytes({command, hi(value), lo(value)});
}

// One receive request per byte expected back; the count has to match what the preceding command
// makes the part send.
void DebugInterfaceDebugwire::reads(int count)
{
    for (int i = 0; i < count; ++i)
        m_batch.add(kReceive, 0, 0);
}

// An instruction the stopped core executes from its instruction register.
void DebugInterfaceDebugwire::execute(uint16_t instruction)
{
    bytes({kTransferContext});
    word(kSetInstruction, instruction);
    bytes({kExecute});
}

int DebugInterfaceDebugwire::isHalted(bool *halted)
{
    *halted = false;
    m_batch.add(kStatusQuery, 0, 0);
    QByteArray answer;
    // The status is dropped on purpose of the interface: with no answer the core counts as
    // running, so the operations guarded by stopped() refuse to start.
    m_batch.send(&answer);
    *halted = !answer.isEmpty() && answer.at(0) != 0;
    return 0;
}

bool DebugInterfaceDebugwire::stopped()
{
    bool halted = false;
    isHalted(&halted);
    return halted;
}

// Sends the break without waiting or checking its effect; a caller that depends on a stopped core
// has to ask stopped() afterwards.
int DebugInterfaceDebugwire::halt()
{
    m_batch.add(kLineControl, 0, kBreak);
    return m_batch.send();
}

// Needed whenever the core has run or been reset. Before that, m_pc must not be dropped, since the
// part's own PC may already have been overwritten by a transfer.
void DebugInterfaceDebugwire::forgetState()
{
    m_registers.invalidate();
    m_pc.reset();
}

int DebugInterfaceDebugwire::connectDebug()
{
    if (!m_protocol)
        return 1;
    const int connected = m_protocol->connect(kDebugWirePort);
    ProtocolConfigureUpdi line(8, 8, 0, 0, 0, 0, 1, 40000);
    m_protocol->configure(line);
    halt();
    // The line needs time to settle after each step, so these pauses belong between the break, the
    // line control and the reset.
    m_sleep(kAfterBreakMs);
    m_batch.add(kLineControl, 0, kLineControlStep);
    const int stepped = m_batch.send();
    m_sleep(kAfterLineControlMs);
    const int reset = resetStopped();
    const int status = firstFailure(connected, firstFailure(stepped, reset));
    // A part whose DWEN fuse is not programmed does not listen on the line: the break stopped
    // nothing.
    if (status == 0 && !stopped()) {
        qCWarning(coredllCategory).noquote() << kNotListening;
        return 1;
    }
    return status;
}

// The reset command leaves the core stopped at its reset address.
int DebugInterfaceDebugwire::resetStopped()
{
    bytes({kReset});
    const int status = m_batch.send();
    m_sleep(kAfterResetMs);
    // The PC and registers cached before the reset no longer hold; the next pcWord reads the reset
    // address from the part.
    forgetState();
    return status;
}

int DebugInterfaceDebugwire::disconnectDebug()
{
    // The core must not run into a BREAK nobody will handle: every saved word goes back first.
    int status = 0;
    if (!m_breakpoints.isEmpty()) {
        // Restoring words rewrites flash pages, which needs a stopped core, so a running one is
        // halted first and the result checked.
        if (!stopped()) {
            halt();
            if (!stopped())
                return 1;
        }
        status = m_breakpoints.clearAll();
        status = firstFailure(status, clearInstructionRegister());
        // The core stays stopped when a word could not be put back: running it could reach a BREAK
        // that is still in flash.
        if (status != 0)
            return status;
    }
    return run();
}

// The transfers overwrite the PC on the part: the stopped core's PC is read before the first
// of them and kept until the core runs.
int DebugInterfaceDebugwire::pcWord(uint16_t *word)
{
    if (!m_pc) {
        bytes({kReadPc});
        reads(2);
        QByteArray answer;
        const int status = m_batch.send(&answer);
        if (status != 0)
            return status;
        // A short answer must not be cached, or resume() would later start the core at a wrong
        // address.
        if (answer.size() < 2)
            return 1;
        // High byte first, and one word past the PC the core stopped at: an answer of 01 2C is
        // 0x012C and is kept as 0x012B.
        const uint16_t raw = uint16_t(uint8_t(answer.at(0)) << 8 | uint8_t(answer.at(1)));
        m_pc = uint16_t(raw - 1);
    }
    *word = *m_pc;
    return 0;
}

// The PC and the break register serve as the bounds of the transfer, the end excluded: first 0 and
// count 32 give 0 and 32. The program's PC is lost on the part by this, so pcWord has to run
// before.
int DebugInterfaceDebugwire::readRegisterFile(int first, int count, QByteArray &out)
{
    bytes({kTransferContext});
    word(kSetPc, uint32_t(first));
    word(kSetBreak, uint32_t(first + count));
    bytes({kMode, kReadRegisters, kStart});
    reads(count);
    const int status = m_batch.send(&out);
    if (status != 0)
        return status;
    return out.size() < count ? 1 : 0;
}

// Leaves the part waiting for exactly count values, which the caller must send next. With first 30
// and count 2 the bounds are 30 and 32, and the next two bytes land in r30 and r31, the Z pointer.
void DebugInterfaceDebugwire::beginRegisterWrite(int first, int count)
{
    word(kSetPc, uint32_t(first));
    word(kSetBreak, uint32_t(first + count));
    bytes({kTransferContext, kMode, kWriteRegisters, kStart});
}

int DebugInterfaceDebugwire::writeRegisterFile(int first, const QByteArray &data)
{
    beginRegisterWrite(first, int(data.size()));
    int status = m_batch.send();
    for (char value : data)
        bytes({uint8_t(value)});
    return firstFailure(status, m_batch.send());
}

// Wraps an access that borrows working registers. If they cannot be saved, the access does not run
// at all; once it has run, they are written back even when it failed.
int DebugInterfaceDebugwire::keepingRegisters(const std::function<int()> &access)
{
    QByteArray saved;
    const int status = readRegisterFile(0, kRegisterFile, saved);
    if (status != 0)
        return status;
    const int result = access();
    // left() caps a longer answer at 32 bytes, as more would run past r31.
    return firstFailure(result, writeRegisterFile(0, saved.left(kRegisterFile)));
}

// Overwrites r30 and r31 with the address, so the caller must have saved the register file. 300
// bytes go as chunks of 128, 128 and 44, and the first failed chunk ends the loop.
int DebugInterfaceDebugwire::readData(uint32_t address, uint8_t *out, uint32_t count)
{
    int status = 0;
    for (uint32_t done = 0; done < count && status == 0;) {
        const uint32_t n = std::min(kDataChunk, count - done);
        const uint32_t at = address + done;
        beginRegisterWrite(30, 2);
        status = firstFailure(status, m_batch.send());
        bytes({lo(at), hi(at)});
        word(kSetPc, 0);
        bytes({kMode, kReadData});
        // The transfer takes two steps of the PC per byte, so 128 bytes end at 256.
        word(kSetBreak, 2 * n);
        bytes({kStart});
        reads(int(n));
        QByteArray answer;
        status = firstFailure(status, m_batch.send(&answer));
        // Too few bytes count as a failure, but those that arrived are still copied, and no more
        // than those.
        if (uint32_t(answer.size()) < n)
            status = firstFailure(status, 1);
        std::copy_n(answer.constData(), std::min<uint32_t>(n, uint32_t(answer.size())),
                    reinterpret_cast<char *>(out + done));
        done += n;
    }
    return status;
}

// Borrows r30 and r31 like readData, but goes on with the next chunk after a failure and reports
// it at the end.
int DebugInterfaceDebugwire::writeData(uint32_t address, const uint8_t *data, uint32_t count)
{
    int status = 0;
    for (uint32_t done = 0; done < count; done += kDataChunk) {
        const uint32_t n = std::min(kDataChunk, count - done);
        const uint32_t at = address + done;
        beginRegisterWrite(30, 2);
        status = firstFailure(status, m_batch.send());
        bytes({lo(at), hi(at)});
        // A write starts at PC 1 instead of 0, so the end moves up by one too: 128 bytes run from
        // 1 to 257.
        word(kSetBreak, 2 * n + 1);
        word(kSetPc, 1);
        bytes({kTransferContext, kMode, kWriteData, kStart});
        for (uint32_t i = 0; i < n; ++i)
            bytes({data[done + i]});
        status = firstFailure(status, m_batch.send());
    }
    return status;
}

int DebugInterfaceDebugwire::readEeprom(uint32_t address, uint8_t *out, uint32_t count)
{
    int status = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + i;
        beginRegisterWrite(28, 4);
        status = firstFailure(status, m_batch.send());
        // Fills r28 to r31: r28 holds the read-enable bit for EECR, and r31:r30 the EEPROM
        // address.
        bytes({0x01, 0x01, lo(at), hi(at)});
        // In order: out EEARH, r31; out EEARL, r30; out EECR, r28 starts the read; in r0, EEDR;
        // out DWDR, r0 sends the byte up the line, where the receive below collects it.
        for (uint16_t instruction : {0xBDF2, 0xBDE1, 0xBBCF, 0xB400, 0xBE01})
            execute(instruction);
        reads(1);
        QByteArray answer;
        status = firstFailure(status, m_batch.send(&answer));
        // Without a byte there is nothing to store, so the read ends here and out keeps what it
        // had from this index on.
        if (answer.isEmpty())
            return firstFailure(status, 1);
        out[i] = uint8_t(answer.at(0));
    }
    return status;
}

int DebugInterfaceDebugwire::writeEeprom(uint32_t address, const uint8_t *data, uint32_t count)
{
    int status = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = address + i;
        beginRegisterWrite(26, 6);
        status = firstFailure(status, m_batch.send());
        // Fills r26 to r31: r26 is the master write enable (0x04) and r27 the write enable (0x02)
        // for EECR, and r31:r30 is the address.
        bytes({0x04, 0x02, 0x01, 0x01, lo(at), hi(at)});
        execute(0xBDF2);
        execute(0xBDE1);
        // in r0, DWDR: the byte after it is the data.
        bytes({kTransferContext, kSetInstruction, 0xB6, 0x01, kExecute, data[i]});
        // out EEDR, r0; out EECR, r26; out EECR, r27. The master enable has to come directly
        // before the write enable, or the EEPROM ignores the write.
        for (uint16_t instruction : {0xBC00, 0xBBAF, 0xBBBF})
            execute(instruction);
        // The byte is programmed after the instruction has finished; the wait keeps the next byte
        // from starting too early.
        m_batch.add(kWait, 0, kWaitUs);
        status = firstFailure(status, m_batch.send());
    }
    return status;
}

// Saves and restores the register file itself, so callers need no keepingRegisters around it. The
// address counts words, the length bytes.
int DebugInterfaceDebugwire::readFlash(uint32_t wordAddress, uint8_t *out, uint32_t length)
{
    QByteArray saved;
    int status = readRegisterFile(0, kRegisterFile, saved);
    if (status != 0)
        return status;
    for (uint32_t done = 0; done < length; done += kFlashChunk) {
        // Z holds a byte address: word 0x100 is read from 0x200.
        const uint32_t at = 2 * wordAddress + done;
        beginRegisterWrite(30, 2);
        status = firstFailure(status, m_batch.send());
        bytes({lo(at), hi(at)});
        word(kSetPc, 0);
        bytes({kMode, kReadFlash});
        word(kSetBreak, 2 * kFlashChunk);
        status = firstFailure(status, m_batch.send());
        bytes({kStart});
        // A whole chunk is read even when fewer bytes are left; the copy below is limited to what
        // the caller asked for and what arrived.
        reads(kFlashChunk);
        QByteArray answer;
        status = firstFailure(status, m_batch.send(&answer));
        if (answer.size() < kFlashChunk)
            status = firstFailure(status, 1);
        const uint32_t n = std::min<uint32_t>(
                {uint32_t(kFlashChunk), length - done, uint32_t(answer.size())});
        std::copy_n(answer.constData(), n, reinterpret_cast<char *>(out + done));
    }
    return firstFailure(status, writeRegisterFile(0, saved.left(kRegisterFile)));
}

// Erases the page and writes it again, SPM executed at a fixed PC in the boot section.
int DebugInterfaceDebugwire::writeFlashPage(uint32_t wordAddress, const uint8_t *data)
{
    const uint32_t length = m_parameters->flashPageSize;
    uint16_t pc = 0;
    int status = pcWord(&pc);
    QByteArray saved;
    if (status == 0)
        status = readRegisterFile(0, kRegisterFile, saved);
    uint8_t spmcsr = 0;
    if (status == 0)
        status = readData(kSpmcsr, &spmcsr, 1);
    // Up to here the flash is untouched: the PC, the registers and SPMCSR must all be in hand
    // before the page is erased.
    if (status != 0)
        return status;
    const uint32_t page = 2 * wordAddress;
    beginRegisterWrite(26, 6);
    status = firstFailure(status, m_batch.send());
    // Fills r26 to r31: the SPMCSR values for page erase (0x03), buffer load (0x01) and page write
    // (0x05), the page's word count, and its byte address in r31:r30.
    bytes({0x03, 0x01, 0x05, uint8_t((length / 2) & 0xFF), lo(page), hi(page)});
    word(kSetPc, kSpmWord);
    // The loop below moves Z through the page, so the start is kept in r25:r24 for the page write.
    bytes({kSetInstruction, 0x01, 0xCF, kExecute}); // movw r25:r24, r31:r30
    bytes({kTransferContext, kSetInstruction, 0xBF, 0xA7, kExecute}); // out SPMCSR, r26
    // 0x33 is kStep + 2, a single step that executes the instruction register. SPM has to follow
    // the write to SPMCSR at once, as the enable bit lapses after four cycles.
    bytes({kSetInstruction, 0x95, 0xE8, 0x33}); // spm: page erase
    m_batch.add(kWait, 0, kWaitUs);
    bytes({kAfterErase});
    status = firstFailure(status, m_batch.send());
    // A 128-byte page takes 64 rounds. An odd length rounds up, and the missing high byte is
    // filled with 0xFF, the erased state.
    for (uint32_t i = 0; i < (length + 1) / 2; ++i) {
        const uint8_t low = data[2 * i];
        const uint8_t high = 2 * i + 1 < length ? data[2 * i + 1] : 0xFF;
        // Executed instructions move the PC on, so each round sets it back to the address SPM is
        // executed at.
        word(kSetPc, kSpmWord);
        status = firstFailure(status, m_batch.send());
        // The IN waits for the byte that follows kExecute, so the data byte has to come directly
        // after it.
        bytes({kSetInstruction, 0xB6, 0x01, kExecute, low}); // in r0, DWDR
        status = firstFailure(status, m_batch.send());
        bytes({kSetInstruction, 0xB6, 0x11, kExecute, high}); // in r1, DWDR
        status = firstFailure(status, m_batch.send());
        bytes({kSetInstruction, 0xBF, 0xB7, kExecute}); // out SPMCSR, r27
        status = firstFailure(status, m_batch.send());
        bytes({kSetInstruction, 0x95, 0xE8, kExecute}); // spm: r1:r0 into the page buffer
        status = firstFailure(status, m_batch.send());
        bytes({kSetInstruction, 0x96, 0x32, kExecute}); // adiw r31:r30, 2
        status = firstFailure(status, m_batch.send());
    }
    word(kSetPc, kSpmWord);
    // Z now points past the page: for a 128-byte page at 0x0200 it is 0x0280. The page write needs
    // the start again.
    bytes({kSetInstruction, 0x01, 0xFC, kExecute}); // movw r31:r30, r25:r24
    status = firstFailure(status, m_batch.send());
    bytes({kSetInstruction, 0xBF, 0xC7, kExecute}); // out SPMCSR, r28
    bytes({kSetInstruction, 0x95, 0xE8, 0x33}); // spm: page write
    m_batch.add(kWait, 0, kWaitUs);
    status = firstFailure(status, m_batch.send());
    word(kSetPc, kSpmWord);
    // 0x11 sets the section's read enable together with the SPM enable. Without it, flash in that
    // section could not be read after the page write.
    bytes({kSetInstruction, 0xE1, 0xC1, kExecute}); // ldi r28, 0x11
    bytes({kSetInstruction, 0xBF, 0xC7, kExecute}); // out SPMCSR, r28
    bytes({kSetInstruction, 0x95, 0xE8, 0x33}); // spm: read-while-write section on again
    m_batch.add(kWait, 0, kWaitUs);
    status = firstFailure(status, m_batch.send());
    // writeData loads Z, so SPMCSR goes back before the saved registers do.
    status = firstFailure(status, writeData(kSpmcsr, &spmcsr, 1));
    word(kSetPc, pc);
    status = firstFailure(status, m_batch.send());
    return firstFailure(status, writeRegisterFile(0, saved.left(kRegisterFile)));
}

int DebugInterfaceDebugwire::readMemory(uint32_t address, uint8_t *buffer, uint32_t length,
                                        uint8_t kind)
{
    if (!stopped())
        return 1;
    // The value is not used here; the call makes sure the program's PC is cached before a transfer
    // overwrites it.
    uint16_t pc = 0;
    int status = pcWord(&pc);
    if (status != 0)
        return status;
    switch (kind) {
    case DebugMemoryData:
        // Bytes 0 to 31 come from the register cache through readCoreRegister, the rest from the
        // part. That path ends in the default branch below, not here again.
        return m_registers.readDataSpace(
                address, buffer, length,
                [this](uint32_t at, uint8_t *into, uint32_t count) {
                    return keepingRegisters([&] { return readData(at, into, count); });
                },
                [this](uint32_t regNo, uint32_t *value) { return readCoreRegister(regNo, value); });
    case DebugMemoryEeprom:
        return keepingRegisters([&] { return readEeprom(address, buffer, length); });
    case DebugMemoryProgram:
        return readFlash(address, buffer, length);
    default: {
        // These addresses are register numbers: 30 with length 2 is accepted, 31 with length 2 is
        // refused. Reading changes no working register, so nothing is saved.
        if (address + length > uint32_t(kRegisterFile))
            return 1;
        QByteArray values;
        status = readRegisterFile(int(address), int(length), values);
        std::copy_n(values.constData(), std::min<uint32_t>(length, uint32_t(values.size())),
                    reinterpret_cast<char *>(buffer));
        return status;
    }
    }
}

int DebugInterfaceDebugwire::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                         uint8_t kind)
{
    if (!stopped())
        return 1;
    uint16_t pc = 0;
    const int status = pcWord(&pc);
    if (status != 0)
        return status;
    switch (kind) {
    case DebugMemoryData:
        // Bytes below 32 go through writeCoreRegister, so that a write to data address 5 changes
        // r5 in the cache as well as on the part.
        return m_registers.writeDataSpace(
                address, data, length,
                [this](uint32_t at, const uint8_t *bytes, uint32_t count) {
                    return keepingRegisters([&] { return writeData(at, bytes, count); });
                },
                [this](uint32_t regNo, uint32_t value) { return writeCoreRegister(regNo, value); });
    case DebugMemoryEeprom:
        return keepingRegisters([&] { return writeEeprom(address, data, length); });
    case DebugMemoryProgram: {
        // The page is erased first: anything but exactly one whole page would lose the rest.
        const uint32_t page = m_parameters->flashPageSize;
        // The address counts words: with a 128-byte page, word 0x40 is byte 128 and passes, word
        // 0x41 is byte 130 and is refused. The test for a tiny page comes first, so a size of 0
        // never reaches the division.
        if (page < 2 || length != page || (2 * address) % page != 0)
            return 1;
        return writeFlashPage(address, data);
    }
    default:
        if (address + length > uint32_t(kRegisterFile))
            return 1;
        return writeRegisterFile(int(address),
                                 QByteArray(reinterpret_cast<const char *>(data), int(length)));
    }
}

int DebugInterfaceDebugwire::readRegister(const AvrRegisterEntry &entry, uint32_t &value)
{
    if (entry.regNo == kProgramCounter) {
        uint16_t pc = 0;
        const int status = pcWord(&pc);
        // Callers see byte addresses: word 0x80 is reported as 0x100.
        value = uint32_t(pc) * 2;
        return status;
    }
    if (entry.addr >= uint32_t(kRegisterFile)) {
        // Registers of the data space: the stack pointer spans two bytes.
        uint8_t bytes[2] = {0, 0};
        // The low byte lies at the lower address, so FF 08 gives a stack pointer of 0x08FF; a
        // one-byte register leaves the upper half 0.
        const uint32_t count = entry.regNo == kStackPointer ? 2 : 1;
        const int status = readMemory(entry.addr, bytes, count, DebugMemoryData);
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8;
        return status;
    }
    uint8_t byte = 0;
    const int status = readMemory(entry.addr, &byte, 1, DebugMemoryDebugUnit);
    value = byte;
    return status;
}

// The PC only changes m_pc, as a byte address halved to words (0x100 becomes 0x80). Other entries
// go to data space or to the register file, depending on whether their address lies above the 32
// working registers.
int DebugInterfaceDebugwire::writeRegister(const AvrRegisterEntry &entry, uint32_t value)
{
    if (entry.regNo == kProgramCounter) {
        // Kept here and set on the part when the core runs.
        m_pc = uint16_t(value / 2);
        return 0;
    }
    const uint8_t bytes[2] = {uint8_t(value & 0xFF), uint8_t((value >> 8) & 0xFF)};
    if (entry.addr >= uint32_t(kRegisterFile))
        return writeMemory(entry.addr, bytes, entry.regNo == kStackPointer ? 2 : 1,
                           DebugMemoryData);
    return writeMemory(entry.addr, bytes, 1, DebugMemoryDebugUnit);
}

// The map answers from its cache and calls readRegister only for a value it does not hold.
int DebugInterfaceDebugwire::readCoreRegister(uint32_t regNo, uint32_t *value)
{
    return m_registers.read(regNo, value, [this](const AvrRegisterEntry &e, uint32_t &v) {
        return readRegister(e, v);
    });
}

int DebugInterfaceDebugwire::readAllCoreRegisters(QList<uint32_t> &values)
{
    return m_registers.readAll(
            values, [this](const AvrRegisterEntry &e, uint32_t &v) { return readRegister(e, v); });
}

int DebugInterfaceDebugwire::writeCoreRegister(uint32_t regNo, uint32_t value)
{
    return m_registers.write(regNo, value, [this](const AvrRegisterEntry &e, uint32_t v) {
        return writeRegister(e, v);
    });
}

// The address counts bytes and the slot keeps words, so 0x124 is stored as 0x92. With the one
// comparator taken, another request gets 1.
int DebugInterfaceDebugwire::setHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse)
            continue;
        word(kSetBreak, address >> 1);
        const int status = m_batch.send();
        slot.inUse = 1;
        // The break register is overwritten by later transfers; this copy is what resume() arms it
        // from.
        slot.address = address >> 1;
        return status;
    }
    return 1;
}

// Frees the slot without telling the part: resume() then leaves the break register out of the run
// context.
int DebugInterfaceDebugwire::clearHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse && slot.address == address >> 1) {
            slot.inUse = 0;
            slot.address = 0;
            return 0;
        }
    }
    return 1;
}

// Program memory is read from a word address; the entries hold word addresses too.
void DebugInterfaceDebugwire::showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                                             uint8_t kind) const
{
    if (kind == DebugMemoryProgram)
        m_breakpoints.showSavedWords(uint64_t(address) * 2, buffer, length,
                                     [](uint32_t word) { return uint64_t(word) * 2; });
}

// Reads the flash page holding `word`, patches that word and writes the page back, SREG kept
// (the page write's ADIW changes it). A page that did not read back whole is not written.
int DebugInterfaceDebugwire::patchWord(uint32_t word,
                                       const std::function<uint16_t(uint16_t)> &patch)
{
    const uint32_t pageSize = m_parameters->flashPageSize;
    // A word Z cannot address is refused before anything is read: 0x7FFF is the last one accepted.
    if (pageSize < 2 || 2 * word >= kZLimit)
        return 1;
    uint16_t pc = 0;
    int status = pcWord(&pc);
    uint8_t sreg = 0;
    // readData borrows Z, hence the wrapper even for this one byte.
    if (status == 0)
        status = keepingRegisters([&] { return readData(kSreg, &sreg, 1); });
    if (status != 0)
        return status;
    const uint32_t wordsPerPage = pageSize / 2;
    // With a 128-byte page, 64 words, word 0x85 lies in the page starting at 0x80, at index 5,
    // which is bytes 10 and 11.
    const uint32_t start = word - word % wordsPerPage;
    const uint32_t index = word % wordsPerPage;
    QByteArray page(int(pageSize), char(0xFF));
    if (readFlash(start, reinterpret_cast<uint8_t *>(page.data()), pageSize) != 0)
        return 1;
    const uint16_t old = uint16_t(uint8_t(page.at(int(2 * index)))
                                  | uint8_t(page.at(int(2 * index + 1))) << 8);
    // Called only after a complete read, so the word a breakpoint saves really came from flash.
    const uint16_t patched = patch(old);
    page[int(2 * index)] = char(patched & 0xFF);
    page[int(2 * index + 1)] = char(patched >> 8);
    status = writeFlashPage(start, reinterpret_cast<const uint8_t *>(page.constData()));
    // SREG is put back even when the page write failed, since its instructions may have run by
    // then.
    return firstFailure(status, keepingRegisters([&] { return writeData(kSreg, &sreg, 1); }));
}

int DebugInterfaceDebugwire::setSoftwareBreakpoint(uint32_t address)
{
    // The list holds word addresses, hence the shift. A second BREAK on the same word would save
    // the first one as the program's word.
    if (m_breakpoints.find(address >> 1))
        return 1;
    if (!stopped())
        return 1;
    return m_breakpoints.set(address >> 1);
}

// The instruction register no longer holds a replaced word.
int DebugInterfaceDebugwire::clearInstructionRegister()
{
    word(kSetInstruction, 0xFFFF);
    return m_batch.send();
}

int DebugInterfaceDebugwire::clearSoftwareBreakpoint(uint32_t address)
{
    if (!stopped() || !m_breakpoints.find(address >> 1))
        return 1;
    const int cleared = m_breakpoints.clear(address >> 1);
    return firstFailure(cleared, clearInstructionRegister());
}

QList<uint32_t> DebugInterfaceDebugwire::placedSoftwareBreakpoints() const
{
    QList<uint32_t> addresses;
    // Entries hold words, callers use bytes: 0x92 is listed as 0x124.
    for (const AvrSoftwareBreakpoint &b : m_breakpoints.list())
        addresses << b.address * 2;
    return addresses;
}

int DebugInterfaceDebugwire::clearAllBreakpoints()
{
    if (!stopped())
        return 1;
    // The comparator needs no command, since resume() arms it from the slot; only the BREAKs in
    // flash cost page rewrites.
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        slot.inUse = 0;
        slot.address = 0;
    }
    if (m_breakpoints.isEmpty())
        return 0;
    const int cleared = m_breakpoints.clearAll();
    return firstFailure(cleared, clearInstructionRegister());
}

// Puts back what the transfers overwrote and starts the core. The order matters: the replaced
// word, the context, the PC, then the start command, with no other transfer in between.
int DebugInterfaceDebugwire::resume(bool step)
{
    // A running core runs on; it cannot be stepped.
    if (!stopped())
        return step ? 1 : 0;
    uint16_t pc = 0;
    const int read = pcWord(&pc);
    if (read != 0)
        return read;
    // A core on one of our BREAKs executes the word it replaced first.
    int replaced = 0;
    if (const AvrSoftwareBreakpoint *b = m_breakpoints.find(pc)) {
        // The word is executed from the instruction register, so the BREAK stays in flash and no
        // page has to be rewritten.
        word(kSetInstruction, b->savedInstruction);
        m_batch.send();
        replaced = 1;
    }
    const AvrHardwareBreakpointSlot &slot = m_slots.first();
    // Only a run arms the comparator; a single step ends by itself.
    if (step) {
        bytes({kStepContext});
    } else {
        // Every transfer since the breakpoint was set used the break register as its end.
        if (slot.inUse)
            word(kSetBreak, slot.address);
        bytes({uint8_t(kRunContext + (slot.inUse ? 1 : 0))});
    }
    // The PC on the part is whatever the last transfer left there. This also brings a PC set
    // through writeRegister into effect.
    word(kSetPc, pc);
    // Gives 0x30 for a run and 0x31 for a step, or 0x32 and 0x33 when the instruction register is
    // to be executed first.
    bytes({uint8_t((step ? kStep : kResume) + 2 * replaced)});
    if (!step)
        m_batch.add(kLineControl, 0, kAfterResume);
    const int status = m_batch.send();
    // The core may have changed every register by now, so the next stop has to read them afresh.
    forgetState();
    return status;
}

// A core that is already running gives 0 with nothing sent to start it.
int DebugInterfaceDebugwire::run()
{
    return resume(false);
}

// Unlike run(), answers 1 when the core is not stopped.
int DebugInterfaceDebugwire::step()
{
    return resume(true);
}
