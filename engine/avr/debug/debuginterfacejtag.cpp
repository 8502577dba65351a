/*
 * Debugs AVR parts over JTAG: shifts are queued in a batch, sent under a matching link
 * configuration, and used to reach the debug unit's registers or to make the stopped core execute
 * instruction words that hand bytes back through OCDR. These accesses overwrite the core's own
 * registers, so clobber first brings the program's values into the register cache, and writeBack
 * returns them before resume lets the core run. Flash changes, software breakpoints included, go
 * through a page erase and a page write in which the core itself steps over SPM. The configuration
 * last sent, the clobbered mask and the start time of the current wait are shared by the methods,
 * so the order of calls matters. After a stop, refill loads the cache afresh.
 */
#include "avr/debug/debuginterfacejtag.h"

#include "avr/avrmcuparameters.h"
#include "link/protocol/protocolconfigureavrjtag.h"
#include "link/protocol/targetprotocol.h"
#include "base/firstfailure.h"
#include "base/logging.h"
#include "base/statustable.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <utility>

namespace {
// Extended-transfer requests of the JTAG engine.
constexpr uint8_t kData = 4;
// The captured requests add four bytes each to the answer that send returns; the others add
// nothing, so answer offsets count captured units only.
constexpr uint8_t kDataCaptured = 6;
constexpr uint8_t kInstructionOnly = 8;
constexpr uint8_t kInstructionAndData = 12;
constexpr uint8_t kInstructionAndDataCaptured = 14;

// JTAG instructions.
constexpr uint8_t kProgEnable = 0x4;
constexpr uint8_t kProgCommands = 0x5;
constexpr uint8_t kAvrReset = 0xC;
constexpr uint8_t kForceBreak = 0x8;
constexpr uint8_t kRun = 0x9;
constexpr uint8_t kExecute = 0xA;
constexpr uint8_t kOcdAccess = 0xB;

// OCD registers and their bits.
constexpr uint32_t kOcdWrite = 0x100000;
constexpr uint32_t kBreakControl = 8;
constexpr uint32_t kOcdr = 0xC;
constexpr uint32_t kStatus = 0xD;
constexpr uint32_t kOcdrFull = 0x10;
constexpr uint32_t kUnavailable = 0xFF;
constexpr char kOcdDisabled[]
        = "The part's on-chip debug unit does not answer over JTAG: its OCDEN fuse (high fuse bit "
          "7, with JTAGEN, bit 6) is not programmed. Program the part with debugging enabled "
          "(\"debugEnable\" in a programming request), which programs it, then connect again.";
// Bit 15 of the status register. statusBit15 clears it around an IN or OUT that goes to an I/O
// register.
constexpr uint32_t kIoAccess = 0x8000;
constexpr uint32_t kStopBits = 0x4000;
constexpr uint32_t kStepBit = 0x2000;
constexpr uint32_t kResumeWordBit = 0x0004;
// Indexed by the slot's index: comparator 0 is enabled by 0x0800 and comparator 1 by 0x0400 in the
// break control register.
constexpr uint32_t kComparatorEnable[2] = {0x0800, 0x0400};

// I/O registers.
constexpr uint8_t kEecr = 0x1C;
constexpr uint8_t kEedr = 0x1D;
constexpr uint8_t kEearl = 0x1E;
constexpr uint8_t kEearh = 0x1F;
constexpr uint8_t kSpl = 0x3D;
constexpr uint8_t kSph = 0x3E;
constexpr uint8_t kSreg = 0x3F;
constexpr uint8_t kEepe = 0x02;
constexpr uint8_t kSpmBusy = 0x01;

// Instruction words.
constexpr uint16_t kOutOcdrR16 = 0xBF01;
constexpr uint16_t kLdR16Z = 0x8100;
constexpr uint16_t kLdR16ZPlus = 0x9101;
constexpr uint16_t kStZR16 = 0x8300;
constexpr uint16_t kSpm = 0x95E8;
constexpr uint16_t kWdr = 0x95A8;
constexpr uint16_t kIjmp = 0x9409;
constexpr uint16_t kZHighZero = 0xE0F0; // ldi r31, 0x00
constexpr uint16_t kZLowSpmcsr = 0xE5E7; // ldi r30, 0x57

constexpr uint32_t kProgramCounter = 0;
constexpr uint32_t kStackPointer = 1;
constexpr uint32_t kStatusRegister = 2;
constexpr uint32_t kRegisterFile = 32;
constexpr uint32_t kZLimit = 0x10000;
constexpr uint32_t bit(int r)
{
    return 1u << r;
}
// What an access overwrites.
constexpr uint32_t kZ = bit(30) | bit(31);
constexpr uint32_t kR16 = bit(16);

// The OCD register access's data register, and the instruction that 0xA executes from its upper
// bits under a configuration with f = 1.
constexpr uint8_t kOcdBits = 21;
constexpr uint8_t kInstructionBits = 16;

constexpr int kBreakpointPauseMs = 50;
constexpr int kSpmPauseMs = 100;
constexpr int kEepromPauseMs = 10;

// Encodes LDI, which reaches r16 to r31 only, so reg must be at least 16. The value is split
// around the register field: ldi(30, 0x57) gives 0xE000 | 0x0500 | 0x00E0 | 0x0007 = 0xE5E7.
uint16_t ldi(int reg, uint8_t value)
{
    return uint16_t(0xE000 | (value & 0xF0) << 4 | (reg - 16) << 4 | (value & 0x0F));
}
// The address is an I/O address from 0 to 0x3F, not a data space address. Its upper two bits move
// to bits 9 and 10: in(16, 0x3F) gives 0xB000 | 0x0600 | 0x0100 | 0x000F = 0xB70F.
uint16_t in(int reg, uint8_t address)
{
    return uint16_t(0xB000 | (address & 0x30) << 5 | reg << 4 | (address & 0x0F));
}
uint16_t out(uint8_t address, int reg)
{
    return uint16_t(0xB800 | (address & 0x30) << 5 | reg << 4 | (address & 0x0F));
}
// Takes at most four bytes, the first as the lowest. A shorter answer is filled up with zeros and
// looks like a valid number, so callers have to check the size themselves.
uint32_t littleEndian(const QByteArray &bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < 4 && i < bytes.size(); ++i)
        value |= uint32_t(uint8_t(bytes.at(i))) << (8 * i);
    return value;
}
} // namespace

// The breakpoint list works in word addresses while patchWord takes a byte address, hence the
// doubling in the callback.
DebugInterfaceJtag::DebugInterfaceJtag(AvrMcuParameters *parameters)
    : m_parameters(parameters)
    , m_batch(4)
    , m_breakpoints([this](uint32_t word, const AvrSoftwareBreakpoints::WordChange &change) {
        return patchWord(word * 2, change);
    })
    , m_sleep([](int ms) { QThread::msleep(ulong(ms)); })
{
    m_registers.load(parameters->registerDescriptionPath, 2);
    for (uint32_t index = 0; index < 2; ++index) {
        AvrHardwareBreakpointSlot slot;
        slot.comparatorId = index == 0 ? 0 : 0x10000;
        slot.index = index;
        m_slots.append(slot);
    }
    // The clock's function object owns the timer through a shared pointer, so the timer lives as
    // long as m_now does and copies of the function count from the same start.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_now = [timer] { return timer->elapsed(); };
}

DebugInterfaceJtag::~DebugInterfaceJtag() = default;

// The new link has not been sent a configuration yet, so the remembered one is dropped and the
// next configure call really sends its own.
void DebugInterfaceJtag::setProtocol(TargetProtocol *protocol)
{
    m_protocol = protocol;
    m_batch.setProtocol(protocol);
    m_configuration = Configuration::None;
}

// Sends a link configuration unless the same one is already in force. Other is sent at each call
// because its data length and its e and f vary between callers. The change goes straight to the
// protocol, not through the batch, so units queued for the previous configuration must be sent
// before this is called.
void DebugInterfaceJtag::configure(Configuration which, uint8_t dataLength, uint8_t e, uint8_t f)
{
    if (!m_protocol || (which == m_configuration && which != Configuration::Other))
        return;
    ProtocolConfigureAvrJtag configuration(4, dataLength, 0, 0, e, f);
    m_protocol->configure(configuration);
    m_configuration = which;
}

void DebugInterfaceJtag::ocdConfiguration()
{
    configure(Configuration::Ocd, kOcdBits, 0, 0);
}

// Takes two shifts: the first addresses the register, the second brings its contents out. It
// expects the OCD configuration to be in force already. An answer shorter than four bytes returns
// 1, and what *value then holds is no register content.
int DebugInterfaceJtag::readOcd(uint32_t reg, uint32_t *value)
{
    m_batch.add(kInstructionAndData, kOcdAccess, reg << 16);
    m_batch.add(kDataCaptured, 0, reg << 16);
    QByteArray answer;
    const int status = send(&answer);
    *value = littleEndian(answer) & 0xFFFFFF;
    if (status != 0)
        return status;
    return answer.size() < 4 ? 1 : 0;
}

// Only queues the write; it reaches the part with the next send, which lets several writes share
// one exchange. Writing 0x4000 to register 8 shifts 0x100000 | 0x080000 | 0x4000 = 0x184000.
void DebugInterfaceJtag::writeOcd(uint32_t reg, uint32_t data)
{
    m_batch.add(kInstructionAndData, kOcdAccess, kOcdWrite | reg << 16 | (data & 0xFFFF));
}

// Read, change and write back, so that bits the caller does not name are kept. The OCD
// configuration must be in force, and it still is afterwards.
int DebugInterfaceJtag::updateOcd(uint32_t reg, const std::function<uint32_t(uint32_t)> &change)
{
    uint32_t value = 0;
    const int status = readOcd(reg, &value);
    writeOcd(reg, change(value));
    return firstFailure(status, send());
}

int DebugInterfaceJtag::execute(uint16_t instruction)
{
    return executeAll({instruction});
}

// The instruction word sits in the upper half of a 32-bit shift: 0xE102 goes out as 0xE1020000.
// The whole list travels in one batch. The instruction configuration stays in force, so an OCD
// register access that follows has to select its own configuration first.
int DebugInterfaceJtag::executeAll(std::initializer_list<uint16_t> instructions)
{
    configure(Configuration::Instruction, 32, 0, 1);
    for (uint16_t instruction : instructions)
        m_batch.add(kInstructionAndData, kExecute, uint32_t(instruction) << 16);
    return send();
}

// Polls the status register until `done` or the time limit: 254 when it passes.
int DebugInterfaceJtag::waitStatus(const std::function<bool(uint32_t)> &done, bool restart)
{
    ocdConfiguration();
    // Without a restart the wait runs against the limit already started, so a caller that polls in
    // a loop of its own can put all its waits under one limit.
    if (restart)
        m_started = m_now();
    for (;;) {
        uint32_t value = 0;
        const int status = readOcd(kStatus, &value);
        if (status != 0)
            return status;
        if (done(value))
            return 0;
        // The limit is checked after the read and the test, so the status is looked at least once
        // even when the time has already run out.
        if (m_now() - m_started >= kWaitLimitMs)
            return Status::Timeout;
    }
}

// Fetches the byte that an executed OUT OCDR has left, so that instruction must have been sent
// before the call. The status is polled until the full bit shows. The byte arrives in bits 8 to 15
// of the capture, which is answer byte 1.
int DebugInterfaceJtag::readOcdr(uint8_t *value, bool restart)
{
    const int waited = waitStatus([](uint32_t d) { return (d & kOcdrFull) != 0; }, restart);
    if (waited != 0)
        return waited;
    m_batch.add(kInstructionAndData, kOcdAccess, kOcdr << 16);
    m_batch.add(kDataCaptured, 0, 0);
    QByteArray answer;
    const int status = send(&answer);
    if (answer.size() < 2)
        return firstFailure(status, 1);
    *value = uint8_t(answer.at(1));
    return status;
}

// Bit 15 of the status register is cleared while an executed instruction reaches an I/O
// register and set again afterwards.
int DebugInterfaceJtag::statusBit15(bool set)
{
    ocdConfiguration();
    uint32_t value = 0;
    const int status = readOcd(kStatus, &value);
    // A data shift without an instruction: the OCD access selected by readOcd just before is still
    // the current JTAG instruction. With a status of 0x0010, setting the bit shifts 0x1D8010 and
    // clearing it shifts 0x1D0010.
    m_batch.add(kDataCaptured, 0,
                kOcdWrite | kStatus << 16
                        | ((set ? (value | kIoAccess) : (value & 0x7FFF)) & 0xFFFF));
    QByteArray ignored;
    return firstFailure(status, send(&ignored));
}

// The core copies the I/O register into r16 and then r16 into OCDR. Bit 15 is low only for the IN
// and is set again before the OUT. The value in r16 is lost on the way, which is why clobber comes
// first.
int DebugInterfaceJtag::ioRead(uint8_t address, uint8_t *value)
{
    int status = clobber(kR16);
    status = firstFailure(status, statusBit15(false));
    status = firstFailure(status, execute(in(16, address)));
    status = firstFailure(status, statusBit15(true));
    status = firstFailure(status, execute(kOutOcdrR16));
    return firstFailure(status, readOcdr(value));
}

// Both instructions run while bit 15 is low, and the bit is set again even if they failed, since
// firstFailure receives the result of a call that has already been made.
int DebugInterfaceJtag::ioWrite(uint8_t address, uint8_t value)
{
    int status = clobber(kR16);
    status = firstFailure(status, statusBit15(false));
    status = firstFailure(status, executeAll({ldi(16, value), out(address, 16)}));
    return firstFailure(status, statusBit15(true));
}

// Takes a byte address but fetches whole words: address 0x100 with i = 2 asks for word 0x81. No
// core register is used, so nothing needs saving. The OCD configuration is selected again at the
// end.
int DebugInterfaceJtag::readFlash(uint32_t address, uint8_t *out, uint32_t length)
{
    configure(Configuration::Word, 32, 0, 0);
    int status = 0;
    for (uint32_t i = 0; i < length; i += 2) {
        m_batch.add(kInstructionAndDataCaptured, kExecute, ((address + i) / 2) & 0xFFFF);
        QByteArray captured;
        status = firstFailure(status, send(&captured));
        // What the first exchange captured has to be shifted back in while the word comes out. The
        // second unit therefore depends on the first answer and the two cannot share a batch.
        m_batch.add(kDataCaptured, 0, littleEndian(captured));
        QByteArray answer;
        status = firstFailure(status, send(&answer));
        if (captured.size() < 4 || answer.size() < 4) {
            status = firstFailure(status, 1);
            break;
        }
        out[i] = uint8_t(answer.at(2));
        // With an odd length the last word supplies its low byte only, so nothing is written past
        // the caller's buffer.
        if (i + 1 < length)
            out[i + 1] = uint8_t(answer.at(3));
    }
    ocdConfiguration();
    return status;
}

// The whole range in one batch, under one configuration: Z at the first byte, then for each
// byte LD r16, Z+ and OUT OCDR, r16, the status read and the OCDR read. A change of
// configuration costs an exchange of its own: with the OCD configuration for the reads and the
// instruction configuration for the instructions, every byte would cost four or more. The bytes
// from the first whose status did not show OCDR full are read again one at a time, each waiting
// for OCDR; an answer short of the batch's leaves no byte certain and fails the read.
int DebugInterfaceJtag::readData(uint32_t address, uint8_t *out, uint32_t count)
{
    int status = clobber(kR16 | kZ);
    if (status != 0 || count == 0)
        return status;
    constexpr int kAnswerBytes = 4;
    constexpr int kAnswersPerByte = 2; // the status, then OCDR
    configure(Configuration::OcdExecution, kOcdBits, 0, 1);
    // Under this configuration the shift is 21 bits long and the instruction takes its upper 16,
    // so it moves up by 5 rather than 16: 0x9101 becomes 0x122020.
    const auto executed = [](uint16_t instruction) {
        return uint32_t(instruction) << (kOcdBits - kInstructionBits);
    };
    m_batch.add(kInstructionAndData, kExecute, executed(ldi(31, uint8_t(address >> 8))));
    m_batch.add(kInstructionAndData, kExecute, executed(ldi(30, uint8_t(address))));
    for (uint32_t i = 0; i < count; ++i) {
        m_batch.add(kInstructionAndData, kExecute, executed(kLdR16ZPlus));
        m_batch.add(kInstructionAndData, kExecute, executed(kOutOcdrR16));
        // Each shift brings out the register addressed by the one before it. Status is addressed
        // here and comes out in the next unit, which addresses OCDR; OCDR then comes out in the
        // last one. That makes two captured answers of four bytes per byte read.
        m_batch.add(kInstructionAndData, kOcdAccess, kStatus << 16);
        m_batch.add(kDataCaptured, 0, kOcdr << 16);
        m_batch.add(kDataCaptured, 0, 0);
    }
    QByteArray answers;
    status = send(&answers);
    if (status != 0)
        return status;
    if (answers.size() < qsizetype(count) * kAnswersPerByte * kAnswerBytes)
        return 1;
    uint32_t taken = 0;
    for (; taken < count; ++taken) {
        // Eight answer bytes belong to each byte read. For the fourth byte (taken = 3) the status
        // is at 24 to 27 and OCDR at 28 to 31, so the value is at 29.
        const int at = int(taken) * kAnswersPerByte * kAnswerBytes;
        if (!(littleEndian(answers.mid(at, kAnswerBytes)) & kOcdrFull))
            break;
        // OCDR is capture byte 1.
        out[taken] = uint8_t(answers.at(at + kAnswerBytes + 1));
    }
    // The batch has already moved Z past these addresses, so Z is loaded anew for each byte and
    // the plain LD without increment is enough.
    for (uint32_t i = taken; i < count && status == 0; ++i) {
        const uint32_t at = address + i;
        status = firstFailure(status,
                              executeAll({ldi(31, uint8_t(at >> 8)), ldi(30, uint8_t(at)), kLdR16Z,
                                          kOutOcdrR16}));
        status = firstFailure(status, readOcdr(out + i));
    }
    return status;
}

// Z is loaded for each byte, so a byte does not depend on where the previous store left it:
// address 0x0105 puts 0x01 in r31 and 0x05 in r30. The loop ends at the first failure, leaving the
// bytes before it written.
int DebugInterfaceJtag::writeData(uint32_t address, const uint8_t *data, uint32_t count)
{
    int status = clobber(kR16 | kZ);
    for (uint32_t i = 0; i < count && status == 0; ++i) {
        const uint32_t at = address + i;
        status = firstFailure(status,
                              executeAll({ldi(16, data[i]), ldi(31, uint8_t(at >> 8)),
                                          ldi(30, uint8_t(at)), kStZR16}));
    }
    return status;
}

// Runs an access with the program's EECR, EEDR and EEAR values put back afterwards, also when the
// access failed. If they could not all be read, the access is not started, because the zeros in
// kept would otherwise be written over the program's values.
int DebugInterfaceJtag::keepingEepromRegisters(const std::function<int()> &access)
{
    const uint8_t registers[] = {kEecr, kEedr, kEearl, kEearh};
    uint8_t kept[4] = {0, 0, 0, 0};
    int status = 0;
    for (int i = 0; i < 4; ++i)
        status = firstFailure(status, ioRead(registers[i], &kept[i]));
    if (status != 0)
        return status;
    status = access();
    for (int i = 0; i < 4; ++i)
        status = firstFailure(status, ioWrite(registers[i], kept[i]));
    return status;
}

int DebugInterfaceJtag::readEeprom(uint32_t address, uint8_t *into, uint32_t count)
{
    return keepingEepromRegisters([&] {
        int status = clobber(bit(16) | bit(17) | bit(18));
        for (uint32_t i = 0; i < count && status == 0; ++i) {
            const uint32_t at = address + i;
            // 0xE021 is ldi r18, 0x01, the read strobe for EECR. It is written last, once both
            // address bytes are in place. r16 has to be loaded in each pass because ioRead leaves
            // the data byte in it.
            status = firstFailure(
                    status,
                    executeAll({ldi(16, uint8_t(at >> 8)), ldi(17, uint8_t(at)), 0xE021,
                                out(kEearh, 16), out(kEearl, 17), out(kEecr, 18)}));
            status = firstFailure(status, ioRead(kEedr, into + i));
        }
        return status;
    });
}

int DebugInterfaceJtag::writeEeprom(uint32_t address, const uint8_t *data, uint32_t count)
{
    return keepingEepromRegisters([&] {
        int status = clobber(bit(16) | bit(17) | bit(18) | bit(19) | bit(20));
        for (uint32_t i = 0; i < count && status == 0; ++i) {
            const uint32_t at = address + i;
            // 0xE034 and 0xE042 load r19 with 0x04 and r20 with 0x02, the master enable and the
            // write enable of EECR. The hardware accepts the second only within a few cycles of
            // the first, so both values are loaded beforehand and the two OUT instructions stand
            // next to each other at the end.
            status = firstFailure(
                    status,
                    executeAll({ldi(16, uint8_t(at >> 8)), ldi(17, uint8_t(at)), ldi(18, data[i]),
                                0xE034, 0xE042, out(kEearh, 16), out(kEearl, 17), out(kEedr, 18),
                                out(kEecr, 19), out(kEecr, 20)}));
            m_started = m_now();
            // The write enable bit stays set while the EEPROM is being programmed, so the next
            // byte, and the restoring of the address registers, wait until it reads zero.
            for (;;) {
                uint8_t control = 0;
                status = firstFailure(status, ioRead(kEecr, &control));
                if (status != 0 || !(control & kEepe))
                    break;
                if (m_now() - m_started >= kWaitLimitMs) {
                    status = firstFailure(status, Status::Timeout);
                    break;
                }
            }
            m_sleep(kEepromPauseMs);
        }
        return status;
    });
}

// Reads the live registers, not the cache: r5 is fetched with 0xBE01 + 0x50 = 0xBE51. No other
// register is disturbed, which lets clobber use this path to save values. Indexes from 32 up end
// the loop without an error.
int DebugInterfaceJtag::readRegisterFile(uint32_t index, uint8_t *out, uint32_t count)
{
    int status = 0;
    for (uint32_t i = 0; i < count && index + i < kRegisterFile && status == 0; ++i) {
        status = firstFailure(
                status, execute(uint16_t(0xBE01 + ((index + i) & 0x1F) * 16))); // out OCDR, rn
        status = firstFailure(status, readOcdr(out + i));
    }
    return status;
}

int DebugInterfaceJtag::writeRegisterFile(uint32_t index, const uint8_t *data, uint32_t count)
{
    int status = 0;
    for (uint32_t i = 0; i < count && index + i < kRegisterFile && status == 0; ++i) {
        const int reg = int(index + i);
        // LDI cannot reach r0 to r15, so their value goes through r16 and a MOV, such as 0x2E50
        // for r5. That costs r16, hence the clobber.
        if (reg < 16) {
            status = firstFailure(status, clobber(kR16));
            status = firstFailure(
                    status,
                    executeAll({ldi(16, data[i]), uint16_t(0x2E00 + reg * 16)})); // mov rn, r16
        } else {
            status = firstFailure(status, execute(ldi(reg, data[i])));
        }
        // The register now holds the value meant for the program, so writeBack has nothing to put
        // back unless a later access takes the register again.
        m_clobbered &= ~bit(reg);
    }
    return status;
}

// SPM runs with the PC in the last words of flash.
int DebugInterfaceJtag::jumpToSpmPage()
{
    // A word address, as IJMP expects. The page size is in bytes but is taken off a word count, so
    // the target is two pages before the end: with 0x8000 bytes of flash and 0x80-byte pages it is
    // word 0x3F80.
    const uint32_t x = (m_parameters->flashSize / 2 - m_parameters->flashPageSize) & 0xFFFF;
    // The jump uses Z, so an address that a caller wants in Z for SPM must be loaded after this
    // call.
    const int status = clobber(kZ);
    return firstFailure(status, executeAll({ldi(30, uint8_t(x)), ldi(31, uint8_t(x >> 8)), kIjmp}));
}

// SPMCSR = command, then SPM, carried out by a single step.
int DebugInterfaceJtag::spm(uint8_t command, bool pause)
{
    ocdConfiguration();
    int status = updateOcd(kBreakControl, [](uint32_t v) { return v | kStopBits; });
    // SPMCSR is reached through Y because Z already holds the flash address that SPM works on.
    // 0xE0D0 and 0xE5C7 set Y to 0x0057.
    status = firstFailure(status, clobber(kR16 | bit(28) | bit(29) | kZ));
    status = firstFailure(
            status, executeAll({ldi(16, command), 0xE0D0, 0xE5C7, 0x8308})); // st Y (SPMCSR), r16
    ocdConfiguration();
    // The mask 0x9FFC clears bits 13 and 14 and the two lowest, so the stop bits are gone before
    // the step bit goes in: 0x4001 becomes 0x2000.
    status = firstFailure(
            status, updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStepBit; }));
    // SPM is handed to the core here, but it is the run request below, under the step bit set
    // above, that carries it out.
    status = firstFailure(status, execute(kSpm));
    ocdConfiguration();
    m_batch.add(kInstructionOnly, kRun, 0);
    status = firstFailure(status, send());
    if (pause)
        m_sleep(kSpmPauseMs);
    // SPM has been stepped over only when the core reports itself stopped again; after that the
    // step bit gives way to the stop bits, so later instructions are not taken as steps.
    status = firstFailure(status, waitStatus([](uint32_t d) { return (d & 0xE) == 0xC; }));
    status = firstFailure(
            status, updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStopBits; }));
    // One time limit covers the whole busy loop. readOcdr is told not to restart it; otherwise
    // each pass would begin a new limit and a part that stays busy would never time out.
    m_started = m_now();
    for (;;) {
        uint8_t spmcsr = 0;
        // SPMCSR is read through Z, which destroys the flash address the caller had put there.
        status = firstFailure(status, executeAll({kZHighZero, kZLowSpmcsr, kLdR16Z, kOutOcdrR16}));
        const int read = readOcdr(&spmcsr, false);
        status = firstFailure(status, read);
        if (read != 0 || !(spmcsr & kSpmBusy))
            break;
        if (m_now() - m_started >= kWaitLimitMs) {
            status = firstFailure(status, Status::Timeout);
            break;
        }
    }
    // The core returns to the place SPM runs from, ready for the next one. Z holds the jump target
    // afterwards, so callers must load their flash address again.
    return firstFailure(status, jumpToSpmPage());
}

// r16, SPMCSR (into r14) and SREG kept, interrupts off while SPM runs.
int DebugInterfaceJtag::keepForSpm(uint8_t *r16, uint8_t *sreg)
{
    ocdConfiguration();
    int status = updateOcd(kBreakControl, [](uint32_t v) { return v | kStopBits; });
    // r16 is read before anything else because the SREG access below goes through it. The value
    // returns to its register in restoreAfterSpm.
    status = firstFailure(status, execute(kOutOcdrR16));
    status = firstFailure(status, readOcdr(r16));
    status = firstFailure(status, clobber(bit(14) | kZ));
    // r14 carries SPMCSR through the whole erase or write, so no step between this call and
    // restoreAfterSpm may use r14.
    status = firstFailure(status, executeAll({kZHighZero, kZLowSpmcsr, 0x80E0})); // ld r14, Z
    status = firstFailure(status, ioRead(kSreg, sreg));
    // Clears bit 7, the global interrupt enable: an SREG of 0x82 becomes 0x02 for the duration,
    // while the caller keeps 0x82 for restoring.
    return firstFailure(status, ioWrite(kSreg, uint8_t(*sreg & 0x7F)));
}

// The order matters: the SREG write goes through r16, so r16 itself comes back last.
int DebugInterfaceJtag::restoreAfterSpm(uint8_t r16, uint8_t sreg)
{
    int status = ioWrite(kSreg, sreg);
    status = firstFailure(status, executeAll({kZHighZero, kZLowSpmcsr, 0x82E0})); // st Z, r14
    return firstFailure(status, execute(ldi(16, r16)));
}

// Takes the byte address of the page. If the registers cannot be saved, it returns before flash is
// touched.
int DebugInterfaceJtag::pageErase(uint32_t page)
{
    uint8_t r16 = 0;
    uint8_t sreg = 0;
    int status = keepForSpm(&r16, &sreg);
    if (status != 0)
        return status;
    status = firstFailure(status, jumpToSpmPage());
    // Z must be set after the jump, which used it for its target.
    status = firstFailure(status,
                          executeAll({ldi(30, uint8_t(page)), ldi(31, uint8_t(page >> 8))}));
    status = firstFailure(status, spm(0x03, true));
    // Command 0x11 makes the flash readable again after the erase; without it, reads of the
    // section being programmed do not return its contents.
    status = firstFailure(status, spm(0x11, true));
    return firstFailure(status, restoreAfterSpm(r16, sreg));
}

// Fills the page buffer one word at a time and then writes the buffer to flash. Programming can
// only clear bits, so the page has to be erased beforehand.
int DebugInterfaceJtag::pageWrite(uint32_t page, const uint8_t *data)
{
    const uint32_t size = m_parameters->flashPageSize;
    ocdConfiguration();
    int status = updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStopBits; });
    uint8_t r16 = 0;
    uint8_t sreg = 0;
    status = firstFailure(status, keepForSpm(&r16, &sreg));
    if (status != 0)
        return status;
    status = firstFailure(status, jumpToSpmPage());
    status = firstFailure(status, clobber(bit(0) | bit(1)));
    uint32_t last = 0;
    for (uint32_t i = 0; i + 1 < size && status == 0; i += 2) {
        const uint32_t at = page + i;
        // The low byte goes to r0 and the high byte to r1, where SPM expects them, both by way of
        // r16. Z is loaded for every word because the previous spm call left its jump target
        // there. For page 0x100 and i = 2, Z is 0x102 and the bytes are data[2] and data[3].
        status = firstFailure(
                status,
                executeAll({ldi(30, uint8_t(at)), ldi(31, uint8_t(at >> 8)), ldi(16, data[i]),
                            0x2E00, ldi(16, data[i + 1]), 0x2E10})); // mov r0 / r1, r16
        status = firstFailure(status, spm(0x01, false));
        last = at;
    }
    // The last spm call has overwritten Z, so an address inside this page is loaded again before
    // command 0x05 writes the buffer out.
    status = firstFailure(status,
                          executeAll({ldi(30, uint8_t(last)), ldi(31, uint8_t(last >> 8))}));
    status = firstFailure(status, spm(0x05, false));
    status = firstFailure(status, spm(0x11, false));
    return firstFailure(status, restoreAfterSpm(r16, sreg));
}

int DebugInterfaceJtag::readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind)
{
    // The accesses below make the core execute instructions or use the execute request, so a
    // running core is refused.
    if (!stopped())
        return 1;
    switch (kind) {
    case DebugMemoryData:
        return m_registers.readDataSpace(
                address, buffer, length,
                [this](uint32_t at, uint8_t *into, uint32_t count) {
                    return readData(at, into, count);
                },
                [this](uint32_t regNo, uint32_t *value) { return readCoreRegister(regNo, value); });
    case DebugMemoryEeprom:
        return readEeprom(address, buffer, length);
    case DebugMemoryProgram:
        return readFlash(address, buffer, length);
    default:
        return readRegisterFile(address, buffer, length);
    }
}

int DebugInterfaceJtag::writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                                    uint8_t kind)
{
    if (!stopped())
        return 1;
    switch (kind) {
    case DebugMemoryData:
        return m_registers.writeDataSpace(
                address, data, length,
                [this](uint32_t at, const uint8_t *bytes, uint32_t count) {
                    return writeData(at, bytes, count);
                },
                [this](uint32_t regNo, uint32_t value) { return writeCoreRegister(regNo, value); });
    case DebugMemoryEeprom:
        return writeEeprom(address, data, length);
    case DebugMemoryProgram: {
        // The page buffer takes one whole page, and the page write only clears bits: the page
        // is erased first.
        const uint32_t page = m_parameters->flashPageSize;
        // A request that is not exactly one aligned page below 64 KiB is refused before anything
        // is erased. With 0x80-byte pages, address 0x100 and length 0x80 pass, while address 0x110
        // fails.
        if (page < 2 || length != page || address % page != 0 || address >= kZLimit)
            return 1;
        const int status = pageErase(address);
        // An erased page already holds 0xFF: writing it again only costs time.
        if (status != 0 || std::all_of(data, data + length, [](uint8_t b) { return b == 0xFF; }))
            return status;
        return pageWrite(address, data);
    }
    default:
        return writeRegisterFile(address, data, length);
    }
}

int DebugInterfaceJtag::readRegister(const AvrRegisterEntry &entry, uint32_t &value)
{
    int status = 0;
    switch (entry.regNo) {
    case kProgramCounter: {
        configure(Configuration::Word, 32, 0, 0);
        m_batch.add(kInstructionAndDataCaptured, kExecute, 0);
        QByteArray captured;
        status = send(&captured);
        m_batch.add(kDataCaptured, 0, littleEndian(captured));
        QByteArray answer;
        status = firstFailure(status, send(&answer));
        if (answer.size() < 4)
            return firstFailure(status, 1);
        // The captured word counts one ahead of the PC: 0x0101 gives 0x202 - 2 = 0x200. The bits
        // of debugOffset are then taken out, leaving an address as the debugger knows it.
        value = ((littleEndian(answer) & 0xFFFF) * 2 - 2) & ~m_parameters->debugOffset;
        return status;
    }
    case kStackPointer: {
        uint8_t low = 0;
        uint8_t high = 0;
        status = ioRead(kSpl, &low);
        status = firstFailure(status, ioRead(kSph, &high));
        value = uint32_t(low) | uint32_t(high) << 8;
        return status;
    }
    case kStatusRegister: {
        uint8_t sreg = 0;
        status = ioRead(kSreg, &sreg);
        value = sreg;
        return status;
    }
    default: {
        if (entry.addr >= kRegisterFile)
            return 1;
        uint8_t byte = 0;
        status = readRegisterFile(entry.addr, &byte, 1);
        value = byte;
        return status;
    }
    }
}

int DebugInterfaceJtag::writeRegister(const AvrRegisterEntry &entry, uint32_t value)
{
    switch (entry.regNo) {
    case kProgramCounter: {
        // Z = PC - 5 and IJMP: the core lands on the PC.
        const uint16_t word = uint16_t(value / 2 - 5);
        const int status = clobber(kZ);
        return status
                | executeAll({ldi(31, uint8_t(word >> 8)), ldi(30, uint8_t(word)), kWdr, kIjmp});
    }
    case kStackPointer:
        return ioWrite(kSpl, uint8_t(value)) | ioWrite(kSph, uint8_t(value >> 8));
    case kStatusRegister:
        return ioWrite(kSreg, uint8_t(value));
    default: {
        if (entry.addr >= kRegisterFile)
            return 1;
        const uint8_t byte = uint8_t(value);
        return writeRegisterFile(entry.addr, &byte, 1);
    }
    }
}

int DebugInterfaceJtag::readCoreRegister(uint32_t regNo, uint32_t *value)
{
    return m_registers.read(regNo, value, [this](const AvrRegisterEntry &e, uint32_t &v) {
        return readRegister(e, v);
    });
}

int DebugInterfaceJtag::readAllCoreRegisters(QList<uint32_t> &values)
{
    return m_registers.readAll(
            values, [this](const AvrRegisterEntry &e, uint32_t &v) { return readRegister(e, v); });
}

int DebugInterfaceJtag::writeCoreRegister(uint32_t regNo, uint32_t value)
{
    return m_registers.write(regNo, value, [this](const AvrRegisterEntry &e, uint32_t v) {
        return writeRegister(e, v);
    });
}

// Must be called before an instruction overwrites a general register. It reads the program's value
// into the cache unless a valid one is there, and marks the register for writeBack. Registers
// already marked are skipped: a mask of r16, r30 and r31 with r16 marked leaves only the last two
// to look at, since r16 no longer holds the program's value.
int DebugInterfaceJtag::clobber(uint32_t mask)
{
    int status = 0;
    const uint32_t fresh = mask & ~m_clobbered;
    for (const AvrRegisterEntry &entry : m_registers.entries()) {
        // Register numbers 0 to 2 are the PC, the stack pointer and SREG; they have no place in
        // the mask and are passed over.
        if (entry.regNo > kStatusRegister && entry.addr < kRegisterFile
            && (fresh & bit(int(entry.addr))) && !entry.valid) {
            uint32_t value = 0;
            status = firstFailure(status, readCoreRegister(entry.regNo, &value));
        }
    }
    m_clobbered |= mask;
    return status;
}

// Before the core runs: the general registers an access overwrote, the PC, and Z last.
int DebugInterfaceJtag::writeBack()
{
    int status = 0;
    std::optional<uint32_t> pc;
    std::optional<uint8_t> z[2];
    for (const AvrRegisterEntry &entry : m_registers.entries()) {
        if (!entry.valid)
            continue;
        if (entry.regNo == kProgramCounter)
            pc = entry.value;
        if (entry.regNo <= kStatusRegister || entry.addr >= kRegisterFile)
            continue;
        // Z is set aside here because writing the PC below needs it for the jump.
        if (entry.addr == 30 || entry.addr == 31) {
            z[entry.addr - 30] = uint8_t(entry.value);
            continue;
        }
        // The mask is looked at afresh for each entry. Writing one of r0 to r15 goes through r16
        // and marks it, so r16 is put back too, provided its entry comes after theirs.
        if (m_clobbered & bit(int(entry.addr))) {
            const uint8_t byte = uint8_t(entry.value);
            status = firstFailure(status, writeRegisterFile(entry.addr, &byte, 1));
        }
    }
    if (pc) {
        // Only the register number is filled in, as writeRegister picks the PC by that alone.
        AvrRegisterEntry entry;
        entry.regNo = kProgramCounter;
        status = firstFailure(status, writeRegister(entry, *pc));
    }
    // Nothing may use Z from here on, so these loads come last, each as a single LDI.
    if (z[1])
        status = firstFailure(status, execute(ldi(31, *z[1])));
    if (z[0])
        status = firstFailure(status, execute(ldi(30, *z[0])));
    m_clobbered = 0;
    return status;
}

// Drops the cached values and reads the part again, which is right only when the registers still
// hold the program's values, as they do just after a stop. Clearing the mask says that no register
// is on loan to the debugger.
int DebugInterfaceJtag::refill()
{
    m_registers.invalidate();
    m_clobbered = 0;
    uint32_t value = 0;
    int status = 0;
    // The PC is read before the general registers, whose reads make the core execute instructions.
    // The stack pointer and SREG are left out of the refill, since reading them would overwrite
    // r16.
    if (m_registers.contains(kProgramCounter))
        status = firstFailure(status, readCoreRegister(kProgramCounter, &value));
    for (const AvrRegisterEntry &entry : m_registers.entries()) {
        if (entry.addr < kRegisterFile && entry.regNo > kStatusRegister)
            status = firstFailure(status, readCoreRegister(entry.regNo, &value));
    }
    return status;
}

// A status that cannot be read counts as not halted, and the return value is 0 in either case, so
// callers have to look at *halted.
int DebugInterfaceJtag::isHalted(bool *halted)
{
    *halted = false;
    if (!m_protocol)
        return 0;
    // The link may have been used by others since the last operation.
    m_configuration = Configuration::None;
    ocdConfiguration();
    uint32_t value = 0;
    // Bits 1 and 2 decide: 0xC has them as 0x4 and counts as halted, 0xE has them as 0x6 and does
    // not.
    if (readOcd(kStatus, &value) == 0)
        *halted = (value & 0x6) == 0x4;
    return 0;
}

// Besides answering, this leaves the OCD configuration in force. setHardwareBreakpoint relies on
// that: it queues register writes without selecting a configuration.
bool DebugInterfaceJtag::stopped()
{
    bool halted = false;
    isHalted(&halted);
    return halted;
}

int DebugInterfaceJtag::halt()
{
    if (!m_protocol)
        return 1;
    m_configuration = Configuration::None;
    ocdConfiguration();
    int status = updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStopBits; });
    uint32_t value = 0;
    status = firstFailure(status, readOcd(kStatus, &value));
    if (value == kUnavailable)
        return 1;
    // Writes the status back with bit 15 set, the state in which statusBit15 expects to find it
    // between I/O accesses.
    m_batch.add(kData, 0, kOcdWrite | kStatus << 16 | kIoAccess | (value & 0xFFFF));
    status = firstFailure(status, send());
    // The break is forced only on a core that is not stopped yet, and the wait then confirms it.
    // The cache is filled after that in both cases.
    if ((value & 0xE) != 0xC) {
        m_batch.add(kInstructionOnly, kForceBreak, 0);
        status = firstFailure(status, send());
        status = firstFailure(status, waitStatus([](uint32_t d) { return (d & 0xE) == 0xC; }));
    }
    return firstFailure(status, refill());
}

int DebugInterfaceJtag::connectDebug()
{
    if (!m_protocol)
        return 1;
    m_configuration = Configuration::None;
    m_protocol->setPort(kJtagPort);
    if (m_protocol->connect(kJtagPort) != 0)
        return 1;
    m_protocol->swjClock(m_clock);
    // The part is held in reset while the debug unit is set up, so the program does not run before
    // the unit can stop it. The reset is released further down.
    int status = avrReset(true);
    configure(Configuration::Other, 15, 1, 1);
    m_batch.add(kInstructionAndData, kProgCommands, 0x2300);
    m_batch.add(kData, 0, 0x3300);
    status = firstFailure(status, send());
    configure(Configuration::Other, 16, 1, 1);
    m_batch.add(kInstructionAndData, kProgEnable, 0);
    status = firstFailure(status, send());
    ocdConfiguration();
    uint32_t value = 0;
    status = firstFailure(status, readOcd(kStatus, &value));
    // This is only a warning: the sequence goes on, and the result depends on the steps that
    // follow.
    if (value == kUnavailable)
        qCWarning(coredllCategory).noquote() << kOcdDisabled;
    m_batch.add(kData, 0, kOcdWrite | kStatus << 16 | kIoAccess | (value & 0xFFFF));
    status = firstFailure(status, send());
    readOcd(kBreakControl, &value);
    // 0x180298 is a write to register 8, the break control, of 0x0298. The mask 0xF807 keeps the
    // bits outside 3 to 10 as they were read.
    m_batch.add(kInstructionAndData, kOcdAccess, 0x180298 | (value & 0xF807));
    send();
    // Write zero to registers 2 and 3. No instruction is sent because the OCD access from the
    // previous batch is still selected.
    m_batch.add(kData, 0, 0x120000);
    m_batch.add(kData, 0, 0x130000);
    send();
    status = firstFailure(status, avrReset(false));
    status = firstFailure(status, waitStatus([](uint32_t d) { return (d & 0xE) == 0xC; }));
    status = firstFailure(
            status, updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStopBits; }));
    // Clears bits 3 to 10, and with them the 0x0298 that was set for the stop at reset, now that
    // the core stands still.
    updateOcd(kBreakControl, [](uint32_t v) { return v & 0xF807; });
    // The cache starts as the part is, so that nothing stale is ever written back.
    return firstFailure(status, refill());
}

// The reset register is one bit long and keeps its value, so the part stays in reset until the
// call with false. Both calls use Other, which configure never skips.
int DebugInterfaceJtag::avrReset(bool on)
{
    configure(Configuration::Other, 1, on ? 1 : 0, on ? 1 : 0);
    m_batch.add(kInstructionAndData, kAvrReset, on ? 1 : 0);
    return send();
}

// The debug unit set up by the connection stops the core as the reset is released, at its
// reset address.
int DebugInterfaceJtag::resetStopped()
{
    // The register cache is filled again at the end because the reset gives the PC a new value.
    if (!m_protocol)
        return 1;
    int status = avrReset(true);
    status = firstFailure(status, avrReset(false));
    status = firstFailure(status, waitStatus([](uint32_t d) { return (d & 0xE) == 0xC; }));
    return firstFailure(status, refill());
}

int DebugInterfaceJtag::disconnectDebug()
{
    int status = 0;
    if (!m_breakpoints.isEmpty()) {
        // The core must not run into a BREAK nobody will handle.
        if (!stopped())
            status = halt();
        if (status == 0)
            status = m_breakpoints.clearAll();
    }
    // The core is let go only if the breakpoints came out; otherwise it stays stopped. The link is
    // closed in either case, and the first failure is the one returned.
    if (status == 0)
        status = run();
    if (m_protocol)
        status = firstFailure(status, m_protocol->disconnect());
    m_configuration = Configuration::None;
    return status;
}

// Takes the first free comparator and returns 1 when both are taken. Addresses already set are not
// looked for, so setting one twice uses both.
int DebugInterfaceJtag::setHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse)
            continue;
        // Comparators hold word addresses with debugOffset included: byte address 0x200 with no
        // offset becomes 0x100. Clearing uses the same formula, so the two must stay alike for a
        // slot to be found.
        const uint32_t word = (address | m_parameters->debugOffset) >> 1;
        const uint32_t enable = kComparatorEnable[slot.index];
        m_sleep(kBreakpointPauseMs);
        // The comparator gets its address before its enable bit is set, so it never matches on
        // what it held before.
        writeOcd(slot.index, word & 0xFFFF);
        int status = send();
        uint32_t value = 0;
        status = firstFailure(status, readOcd(kBreakControl, &value));
        m_sleep(kBreakpointPauseMs);
        writeOcd(kBreakControl, value | enable);
        writeOcd(2, 0xFFFF);
        writeOcd(3, 0xFFFF);
        status = firstFailure(status, send());
        status = firstFailure(status, readOcd(kBreakControl, &value));
        m_sleep(kBreakpointPauseMs);
        // 0xFC07 clears bits 3 to 9 but keeps 0x0800 and 0x0400, so a breakpoint in the other
        // comparator stays enabled.
        writeOcd(kBreakControl, (value & 0xFC07) | enable);
        status = firstFailure(status, send());
        slot.inUse = 1;
        slot.address = word;
        return status;
    }
    return 1;
}

// Disables one comparator and frees its slot. Both updates remove only this slot's enable bit; the
// mask 0xFC07 lets the other one through.
int DebugInterfaceJtag::releaseComparator(AvrHardwareBreakpointSlot &slot)
{
    const uint32_t enable = kComparatorEnable[slot.index];
    ocdConfiguration();
    writeOcd(slot.index, slot.address & 0xFFFF);
    int status = send();
    status = firstFailure(status,
                          updateOcd(kBreakControl, [&](uint32_t v) { return v & ~enable; }));
    writeOcd(2, 0xFFFF);
    writeOcd(3, 0xFFFF);
    status = firstFailure(status, send());
    status = firstFailure(
            status, updateOcd(kBreakControl, [&](uint32_t v) { return v & ~enable & 0xFC07; }));
    slot.inUse = 0;
    slot.address = 0;
    return status;
}

int DebugInterfaceJtag::clearHardwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    const uint32_t word = (address | m_parameters->debugOffset) >> 1;
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse && slot.address == word)
            return releaseComparator(slot);
    }
    // No slot holds this address, which is reported as a failure.
    return 1;
}

// Reads the flash page holding the word at `address`, patches the word, erases the page and
// writes it back. A page that did not read back whole is neither erased nor written; Z reaches
// the first 64 KiB only.
int DebugInterfaceJtag::patchWord(uint32_t address, const std::function<uint16_t(uint16_t)> &patch)
{
    const uint32_t pageSize = m_parameters->flashPageSize;
    if (pageSize < 2 || address >= kZLimit)
        return 1;
    // The value itself is not used: the read brings the PC into the cache before the flash
    // sequence moves the core elsewhere, so that writeBack can return it.
    uint32_t pc = 0;
    if (m_registers.contains(kProgramCounter))
        readCoreRegister(kProgramCounter, &pc);
    const uint32_t word = address >> 1;
    const uint32_t wordsPerPage = pageSize / 2;
    // With 0x80-byte pages, address 0x126 is word 147. Its page starts at word 128, byte 0x100,
    // and its index is 19, so the word is at bytes 38 and 39 of the page.
    const uint32_t page = (word - word % wordsPerPage) * 2;
    const uint32_t index = word % wordsPerPage;
    QByteArray bytes(int(pageSize), char(0xFF));
    if (readFlash(page, reinterpret_cast<uint8_t *>(bytes.data()), pageSize) != 0)
        return 1;
    // Flash words are stored low byte first, and the patched word goes back in the same order.
    const uint16_t old = uint16_t(uint8_t(bytes.at(int(2 * index)))
                                  | uint8_t(bytes.at(int(2 * index + 1))) << 8);
    const uint16_t patched = patch(old);
    bytes[int(2 * index)] = char(patched & 0xFF);
    bytes[int(2 * index + 1)] = char(patched >> 8);
    int status = pageErase(page);
    if (status == 0)
        status = pageWrite(page, reinterpret_cast<const uint8_t *>(bytes.constData()));
    return status;
}

int DebugInterfaceJtag::setSoftwareBreakpoint(uint32_t address)
{
    // A second breakpoint on the same word is refused: the word in flash is already a BREAK, and
    // saving that would lose the real instruction.
    if (m_breakpoints.find(address >> 1))
        return 1;
    if (!stopped())
        return 1;
    return m_breakpoints.set(address >> 1);
}

int DebugInterfaceJtag::clearSoftwareBreakpoint(uint32_t address)
{
    if (!stopped())
        return 1;
    return m_breakpoints.clear(address >> 1);
}

QList<uint32_t> DebugInterfaceJtag::placedSoftwareBreakpoints() const
{
    QList<uint32_t> addresses;
    for (const AvrSoftwareBreakpoint &b : m_breakpoints.list())
        addresses << b.address * 2;
    return addresses;
}

// Program memory is read from a byte address; the entries hold word addresses.
void DebugInterfaceJtag::showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                                        uint8_t kind) const
{
    if (kind == DebugMemoryProgram)
        m_breakpoints.showSavedWords(address, buffer, length,
                                     [](uint32_t word) { return uint64_t(word) * 2; });
}

int DebugInterfaceJtag::clearAllBreakpoints()
{
    if (!stopped())
        return 1;
    int status = 0;
    // A failure does not end the loop: the remaining breakpoints are still removed and the first
    // failure is returned.
    for (AvrHardwareBreakpointSlot &slot : m_slots) {
        if (slot.inUse)
            status = firstFailure(status, releaseComparator(slot));
    }
    return firstFailure(status, m_breakpoints.clearAll());
}

// The core on one of our BREAKs executes the word it replaced in its place.
int DebugInterfaceJtag::leaveSoftwareBreakpoint(uint16_t saved)
{
    ocdConfiguration();
    // This bit stays set through the run that follows, since the masks here keep it; afterRun
    // clears it with 0x9FF8.
    int status = updateOcd(kBreakControl, [](uint32_t v) { return v | kResumeWordBit; });
    status = firstFailure(
            status, updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStepBit; }));
    configure(Configuration::Word, 32, 0, 0);
    m_batch.add(kInstructionAndDataCaptured, kExecute, 0);
    QByteArray captured;
    status = firstFailure(status, send(&captured));
    configure(Configuration::Instruction, 32, 0, 1);
    // The replaced instruction goes in the upper half, where executed instructions belong, and the
    // lower half returns what was captured: 0x940E with a captured 0x0101 is shifted as
    // 0x940E0101.
    m_batch.add(kDataCaptured, 0, uint32_t(saved) << 16 | (littleEndian(captured) & 0xFFFF));
    QByteArray ignored;
    status = firstFailure(status, send(&ignored));
    ocdConfiguration();
    return firstFailure(
            status, updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FFC) | kStopBits; }));
}

int DebugInterfaceJtag::resume(bool step)
{
    // A running core runs on; it cannot be stepped.
    if (!stopped())
        return step ? 1 : 0;
    // The PC is wanted here to see whether the core stands on a software breakpoint. If it cannot
    // be read, the core is resumed without that check.
    uint32_t pc = 0;
    const bool knownPc
            = m_registers.contains(kProgramCounter) && readCoreRegister(kProgramCounter, &pc) == 0;
    // The program's registers go back before the replaced instruction is executed, because that
    // instruction is part of the program and must see its own values.
    int status = writeBack();
    if (const AvrSoftwareBreakpoint *b = knownPc ? m_breakpoints.find(pc / 2) : nullptr)
        status = firstFailure(status, leaveSoftwareBreakpoint(b->savedInstruction));
    ocdConfiguration();
    if (step) {
        uint32_t value = 0;
        status = firstFailure(status, readOcd(kBreakControl, &value));
        writeOcd(kBreakControl, (value & 0x9FFC) | kStepBit);
    }
    m_batch.add(kInstructionOnly, kRun, 0);
    status = firstFailure(status, send());
    // Once the core has run, the cached values no longer describe it. They are dropped even if the
    // request failed, so the next access reads the part.
    m_registers.invalidate();
    m_clobbered = 0;
    return firstFailure(status, afterRun());
}

// A core that stopped at once (a step, a breakpoint on the next word) has its cache refilled.
int DebugInterfaceJtag::afterRun()
{
    ocdConfiguration();
    uint32_t value = 0;
    int status = readOcd(kStatus, &value);
    // The mask 0x9FF8 takes out the step bit and the bit set by leaveSoftwareBreakpoint, so
    // neither carries over into the next run.
    status = firstFailure(
            status, updateOcd(kBreakControl, [](uint32_t v) { return (v & 0x9FF8) | kStopBits; }));
    // The status is read a second time because the core may have stopped since the first read, and
    // this later value decides about the refill.
    status = firstFailure(status, readOcd(kStatus, &value));
    m_batch.add(kDataCaptured, 0, kOcdWrite | kStatus << 16 | kIoAccess | (value & 0xFFFF));
    QByteArray ignored;
    status = firstFailure(status, send(&ignored));
    // A core still running keeps an empty cache; halt fills it once the core has stopped.
    if ((value & 0x6) == 0x4)
        status = firstFailure(status, refill());
    return status;
}

int DebugInterfaceJtag::run()
{
    return resume(false);
}

int DebugInterfaceJtag::step()
{
    return resume(true);
}
