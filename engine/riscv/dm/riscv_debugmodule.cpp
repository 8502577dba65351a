/*
 * Drives hart 0 through a chain of helpers: the registers are built on the transport, and the
 * triggers on the registers. initialize() comes first, because register accesses over the
 * transport fail until it has learned the scan width. Halt and reset requests are built from the
 * cached dmcontrol value, while resume and single step are commands that the probe carries out
 * itself. Memory ranges are cut into aligned pieces, and each piece is moved by an abstract
 * command with the address in data1 and the elements passing through data0. A status of 0 means
 * success.
 */
#include "riscv/dm/riscv_debugmodule.h"

#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "riscv/dm/riscv_dtm.h"
#include "riscv/dm/riscv_registers.h"
#include "riscv/dm/riscv_triggers.h"
#include "riscv/dm/riscvprobecommand.h"
#include "base/statustable.h"

#include <QThread>
#include <QtEndian>

namespace {

// Run control (0x86): resume, or one step with the caller's argument.
constexpr uint8_t kResume = 0x00;
constexpr uint8_t kStep = 0x01;
// Stepping off a breakpoint before a resume.
constexpr uint8_t kStepOffBreakpoint = 0x01;

// sbcs: the access sizes the system bus supports (bits 6:0) and its version (bits 31:29).
constexpr uint32_t kSbAccessMask = 0x7F;
constexpr int kSbVersionShift = 29;

// Codes 0, 1 and 2 give 1, 2 and 4 bytes. accessMemory() advances by this size and the abstract
// transfers use it as their stride in the buffer, so both must take it from here.
uint32_t elementSize(uint8_t sizeCode)
{
    return 1u << sizeCode;
}

// Reads exactly as many bytes as the element has, so the last element of a buffer causes no read
// past its end. Memory order is little-endian whatever the host is: the bytes 78 56 load as the
// half word 0x5678.
uint32_t loadElement(const uint8_t *data, uint8_t sizeCode)
{
    switch (sizeCode) {
    case RiscV_DebugModule::SizeByte:
        return data[0];
    case RiscV_DebugModule::SizeHalfWord:
        return qFromLittleEndian<uint16_t>(data);
    default:
        return qFromLittleEndian<uint32_t>(data);
    }
}

// The counterpart of loadElement(): bits above the element size are dropped, so whatever data0
// holds there does not reach the caller's buffer. 0x12345678 stored as a half word gives the bytes
// 78 56.
void storeElement(uint8_t *data, uint8_t sizeCode, uint32_t value)
{
    switch (sizeCode) {
    case RiscV_DebugModule::SizeByte:
        data[0] = uint8_t(value);
        break;
    case RiscV_DebugModule::SizeHalfWord:
        qToLittleEndian(uint16_t(value), data);
        break;
    default:
        qToLittleEndian(value, data);
        break;
    }
}

} // namespace

// The helpers keep to the order of the member declarations, because each one is handed a raw
// pointer to the one before it. Destruction runs the other way round, so no helper outlives what
// it points to. The channel is not owned.
RiscV_DebugModule::RiscV_DebugModule(Qforgedap *channel)
    : m_channel(channel)
    , m_dtm(std::make_unique<RiscV_Dtm>(channel))
    , m_registers(std::make_unique<RiscV_Registers>(channel, m_dtm.get()))
    , m_triggers(std::make_unique<RiscV_Triggers>(channel, m_registers.get()))
{ }

// Defined here because the header only forward-declares the helper classes, and unique_ptr needs
// the complete types to delete them.
RiscV_DebugModule::~RiscV_DebugModule() = default;

int RiscV_DebugModule::initialize(bool underReset, bool haltAfterConnect)
{
    int status = m_dtm->connect();
    if (status != 0)
        return status;
    // A failed connect must not leave the part held in reset.
    if (underReset) {
        status = m_dtm->setReset(true);
        if (status != 0) {
            m_dtm->setReset(false);
            return status;
        }
    }

    // The set-up can also leave by an exception, which must let go of the reset line just as a
    // failing status does before it travels on to the caller.
    try {
        status = setUpTransport();
    } catch (...) {
        if (underReset)
            m_dtm->setReset(false);
        throw;
    }
    if (status != 0) {
        if (underReset)
            m_dtm->setReset(false);
        return status;
    }

    // Done while reset is still held, so the halt request is already in place when the hart starts
    // to come out of reset.
    status = selectHart(haltAfterConnect);
    if (underReset) {
        const int released = m_dtm->setReset(false);
        QThread::msleep(kResetReleasePauseMs);
        // An earlier failure of the hart selection takes precedence over the result of the
        // release.
        if (status == 0)
            status = released;
    }
    if (status != 0)
        return status;
    m_triggers->initialize();
    return 0;
}

// The order is fixed: no debug-module register can be read before the transport knows its scan
// length, and the harts are only counted once a debug module is known to be there.
int RiscV_DebugModule::setUpTransport()
{
    int status = m_dtm->initialize();
    if (status != 0)
        return status;
    status = m_dtm->dmiRead(Sbcs, m_sbcs);
    if (status != 0)
        return status;
    status = checkVersion();
    if (status != 0)
        return status;
    return countHarts();
}

// Only a version field of 0 fails. Values other than 0, 1 and 2 pass without a message, so a field
// of 3 still lets the connect go on.
int RiscV_DebugModule::checkVersion()
{
    const int status = m_dtm->dmiRead(DmStatus, m_dmstatus);
    if (status != 0)
        return status;
    switch (m_dmstatus & kVersionMask) {
    case 0:
        qCDebug(coredllCategory).noquote() << "There is no Debug Module present.";
        return Status::Failed;
    case 1:
        qCDebug(coredllCategory).noquote() << "Debug Module Version 0.11";
        break;
    case 2:
        qCDebug(coredllCategory).noquote() << "Debug Module Version 0.13";
        break;
    default:
        break;
    }
    return status;
}

// Selects one hart index after another and stops at the first that dmstatus calls nonexistent, or
// once the count exceeds the index read from dmcontrol. With an index of 0 read back, the loop
// ends after hart 0 with a count of 1.
int RiscV_DebugModule::countHarts()
{
    uint32_t control = 0;
    int status = m_dtm->dmiRead(DmControl, control);
    if (status != 0)
        return status;
    // The hart selection reads back as far as the module implements it.
    const uint32_t highestHart = ((control >> kHartSelLoShift) & kHartSelField)
            | ((control >> kHartSelHiShift) & kHartSelField) << 10;
    m_harts = 0;
    for (uint32_t hart = 0;; ++hart) {
        // The 20-bit index is split over two 10-bit fields. Hart 1025 is 1 in the low field and 1
        // in the high one, which gives 0x00010040 on top of the kept bits.
        const uint32_t select = (control & kKeepWithoutHartSel)
                | (hart & kHartSelField) << kHartSelLoShift
                | ((hart >> 10) & kHartSelField) << kHartSelHiShift;
        status = m_dtm->dmiWrite(DmControl, select, true);
        if (status != 0)
            return status;
        uint32_t dmstatus = 0;
        // A failed read ends the count in the same way as a missing hart and does not fail the
        // connect.
        if (m_dtm->dmiRead(DmStatus, dmstatus) != 0 || (dmstatus & kAnyNonexistent))
            break;
        ++m_harts;
        if (m_harts > highestHart)
            break;
    }
    qCDebug(coredllCategory).noquote() << QStringLiteral(" Harts number: %1").arg(m_harts);
    return 0;
}

// Reads dmcontrol afresh, since countHarts() writes it without updating the cache and leaves the
// last index it tried selected. The halt request is set in both cases; haltAfterConnect only
// decides whether the hart also halts after later resets.
int RiscV_DebugModule::selectHart(bool haltAfterConnect)
{
    m_currentHart = 0;
    int status = m_dtm->dmiRead(DmControl, m_dmcontrol);
    if (status != 0)
        return status;
    uint32_t control = m_dmcontrol;
    control &= ~(kHaSel | kHartSelField << kHartSelLoShift | kHartSelField << kHartSelHiShift
                 | kSetResetHaltReq | kClrResetHaltReq);
    control |= kDmActive | kHaltReq | (haltAfterConnect ? kSetResetHaltReq : kClrResetHaltReq);
    return writeDmControl(control);
}

// The cache takes the new value before the write and keeps it even if the write fails. halt(),
// isHalted() and resetTarget() derive their values from it, so dmcontrol changes after the connect
// belong here.
int RiscV_DebugModule::writeDmControl(uint32_t value)
{
    m_dmcontrol = value;
    return m_dtm->dmiWrite(DmControl, value, true);
}

int RiscV_DebugModule::disconnect()
{
    return m_dtm->disconnect();
}

// Raises the halt request and drops it again in a second write. Success means that both writes
// went out, not that the hart has stopped; isHalted() tells that.
int RiscV_DebugModule::halt()
{
    const int status = writeDmControl((m_dmcontrol | kHaltReq) & ~kResumeReq);
    if (status != 0)
        return status;
    return writeDmControl(m_dmcontrol & ~kHaltReq);
}

// Both dmstatus and the hart's bit in haltsum0 must report the halt. A result of 0 with halted
// false therefore means that the hart is still running, while any other result means that the
// state could not be read.
int RiscV_DebugModule::isHalted(bool &halted)
{
    halted = false;
    int status = m_dtm->dmiRead(DmStatus, m_dmstatus);
    if (status != 0 || !(m_dmstatus & kAllHalted))
        return status;
    uint32_t haltSum = 0;
    status = m_dtm->dmiRead(HaltSum0, haltSum);
    if (status != 0 || !(haltSum & (1u << m_currentHart)))
        return status;
    // The request left by selectHart() or resetTarget() has done its work once the hart is halted,
    // so it is withdrawn here.
    writeDmControl(m_dmcontrol & ~(kHaltReq | kResumeReq));
    halted = true;
    return status;
}

int RiscV_DebugModule::resetTarget(bool halt)
{
    const int asserted = m_dtm->setReset(true);
    // All four request bits are cleared first, because the cached value may still carry the
    // opposite choice from an earlier connect or reset.
    uint32_t control = m_dmcontrol & ~(kHaltReq | kResumeReq | kSetResetHaltReq | kClrResetHaltReq);
    control |= halt ? (kHaltReq | kSetResetHaltReq) : (kResumeReq | kClrResetHaltReq);
    const int written = writeDmControl(control);
    // Reached even after a failed assert or write, so the part is not left in reset by an early
    // return.
    const int released = m_dtm->setReset(false);
    // A reset that did not happen is no success, whatever the dmcontrol write says.
    for (const int status : {asserted, written, released}) {
        if (status != 0)
            return status;
    }
    return 0;
}

// Resuming right on a breakpoint would hit its trigger again at once, hence the single step first.
// If that step fails, the hart is not resumed.
int RiscV_DebugModule::run()
{
    const int status = stepPastBreakpoint(kStepOffBreakpoint, false);
    if (status != 0)
        return status;
    return runControl(kResume, 0);
}

int RiscV_DebugModule::step(uint8_t argument)
{
    return stepPastBreakpoint(argument, true);
}

int RiscV_DebugModule::stepPastBreakpoint(uint8_t argument, bool always)
{
    uint32_t dpc = 0;
    // A dpc that cannot be read counts as not being on a breakpoint: run() then resumes directly,
    // and step() steps without lifting anything.
    const bool onBreakpoint = m_registers->read(RiscV_Registers::kAbstractDpc, &dpc) == 0
            && m_triggers->hasBreakpoint(dpc);
    if (!onBreakpoint && !always)
        return 0;
    if (onBreakpoint) {
        const int lifted = m_triggers->removeBreakpoint(dpc);
        if (lifted != 0)
            return lifted;
    }
    const int stepped = runControl(kStep, argument);
    // The breakpoint stays where the user put it, also after a failed step.
    const int restored = onBreakpoint ? m_triggers->addBreakpoint(dpc) : 0;
    // The step's own failure is reported first; a failure to put the breakpoint back shows only
    // after a good step.
    return stepped != 0 ? stepped : restored;
}

int RiscV_DebugModule::runControl(uint8_t operation, uint8_t argument)
{
    return RiscvProbeCommand(RiscvProbeCommand::RunControl)
            .u8(operation)
            .u8(argument)
            .send(*m_channel, kNoReplyRunControl);
}

int RiscV_DebugModule::readMemory(uint32_t address, uint32_t length, uint8_t *data)
{
    return accessMemory(address, length, data,
                        [this](uint32_t at, uint32_t count, uint8_t size, uint8_t *bytes) {
                            return readMemoryAbstract(at, count, size, bytes);
                        });
}

int RiscV_DebugModule::writeMemory(uint32_t address, uint32_t length, const uint8_t *data)
{
    // The write operation only reads the bytes it is handed.
    return accessMemory(address, length, const_cast<uint8_t *>(data),
                        [this](uint32_t at, uint32_t count, uint8_t size, uint8_t *bytes) {
                            return writeMemoryAbstract(at, count, size, bytes);
                        });
}

// These checks only log. The access goes through abstract commands whatever sbcs held at connect
// time.
void RiscV_DebugModule::logMemoryNotes(const QString &signature) const
{
    if ((m_sbcs & kSbAccessMask) == 0)
        qCDebug(coredllCategory).noquote()
                << signature << "Currently only supported read memory by system bus.";
    if ((m_sbcs >> kSbVersionShift) != 1)
        qCDebug(coredllCategory).noquote()
                << signature << "Currently only supported read memory by system bus version 1.";
}

// Single elements lead up to a word boundary, whole words follow, and a half word and a byte
// finish the rest. Ten bytes from 0x1001 become a byte at 0x1001, a half word at 0x1002, one word
// at 0x1004, a half word at 0x1008 and a byte at 0x100A.
int RiscV_DebugModule::accessMemory(uint32_t address, uint32_t length, uint8_t *data,
                                    const ElementOperation &operation)
{
    if (length == 0)
        return 0;
    const QString signature = QLatin1String(Q_FUNC_INFO);
    logMemoryNotes(signature);

    uint32_t remaining = length;
    // Works on the function's own address, data and remaining, so each piece starts where the last
    // one ended. They advance even on failure, which is harmless only as long as callers return at
    // once.
    const auto piece = [&](uint32_t count, uint8_t sizeCode) {
        int status = operation(address, count, sizeCode, data);
        // Access-memory commands report bus errors only in abstractcs.
        if (status == 0)
            status = m_registers->checkAbstractCommand(signature);
        const uint32_t bytes = count * elementSize(sizeCode);
        address += bytes;
        data += bytes;
        remaining -= bytes;
        return status;
    };

    int status = 0;
    if (address & 1) {
        if ((status = piece(1, SizeByte)) != 0)
            return status;
    }
    // A single byte left at an address such as 0x1002 skips this step and is picked up by the last
    // one.
    if (remaining >= 2 && (address & 3)) {
        if ((status = piece(1, SizeHalfWord)) != 0)
            return status;
    }
    if (remaining == 4)
        return piece(1, SizeWord);
    if (remaining > 4) {
        if ((status = piece(remaining / 4, SizeWord)) != 0)
            return status;
    }
    if (remaining >= 2) {
        if ((status = piece(1, SizeHalfWord)) != 0)
            return status;
    }
    if (remaining == 1)
        return piece(1, SizeByte);
    return 0;
}

int RiscV_DebugModule::readMemoryAbstract(uint32_t address, uint32_t count, uint8_t sizeCode,
                                          uint8_t *data)
{
    if (count == 0)
        return 0;
    // Three words give 0x02280000: the memory command, size code 2 and post-increment. A single
    // half word gives 0x02100000, as the address need not move on.
    const uint32_t command = kAccessMemory | uint32_t(sizeCode) << kAamSizeShift
            | (count > 1 ? kAamPostIncrement : 0);
    // Elements are gathered here first, so the caller's buffer stays untouched unless the whole
    // piece was read.
    QList<uint32_t> values;
    values.reserve(count);
    int status = 0;
    if (count < 2) {
        if ((status = m_dtm->dmiWrite(Data1, address, true)) != 0
            || (status = m_dtm->dmiWrite(Command, command, true)) != 0)
            return status;
    } else {
        // These two writes are only queued and travel in order with the command below. The address
        // has to be in data1 before the command starts.
        m_dtm->dmiWrite(AbstractAuto, 1, false);
        m_dtm->dmiWrite(Data1, address, false);
        status = m_dtm->dmiWrite(Command, command, true);
        // With autoexecdata every read of data0 hands one element out and fetches the next.
        if (status == 0)
            status = m_dtm->dmiReadBlock(Data0, count - 1, values);
        if (status != 0) {
            // Left set, autoexecdata would turn the next data0 access into a memory access.
            m_dtm->dmiWrite(AbstractAuto, 0, true);
            return status;
        }
        // Has to come before the final read of data0, which would otherwise start one more access
        // past the end of the range.
        if ((status = m_dtm->dmiWrite(AbstractAuto, 0, true)) != 0)
            return status;
    }
    uint32_t last = 0;
    status = m_dtm->dmiRead(Data0, last);
    if (status != 0)
        return status;
    values.append(last);

    const uint32_t step = elementSize(sizeCode);
    for (uint32_t i = 0; i < count; ++i)
        storeElement(data + i * step, sizeCode, values.at(i));
    return status;
}

int RiscV_DebugModule::writeMemoryAbstract(uint32_t address, uint32_t count, uint8_t sizeCode,
                                           uint8_t *data)
{
    if (count == 0)
        return 0;
    const uint32_t step = elementSize(sizeCode);
    // The command runs as soon as it is written, so address and first element must precede it. For
    // three elements the command stores the first, and two further writes of data0 store the
    // others.
    m_dtm->dmiWrite(Data1, address, false);
    m_dtm->dmiWrite(Data0, loadElement(data, sizeCode), false);
    const uint32_t command = kAccessMemory | kAamWrite | uint32_t(sizeCode) << kAamSizeShift
            | (count > 1 ? kAamPostIncrement : 0);
    const int status = m_dtm->dmiWrite(Command, command, true);
    if (count == 1 || status != 0)
        return status;
    // Switched on only now: earlier, loading data0 for the first element would have repeated
    // whatever command ran before.
    m_dtm->dmiWrite(AbstractAuto, 1, false);
    // With autoexecdata every write of data0 stores one element at the next address.
    for (uint32_t i = 1; i < count; ++i)
        m_dtm->dmiWrite(Data0, loadElement(data + i * step, sizeCode), false);
    const int written = m_dtm->dmiWrite(AbstractAuto, 0, true);
    if (written != 0)
        // Left set, autoexecdata would turn the next data0 access into a memory access.
        m_dtm->dmiWrite(AbstractAuto, 0, true);
    return written;
}

int RiscV_DebugModule::readRegister(uint16_t number, uint32_t &value)
{
    // Cleared first, so a read that stores nothing leaves 0 rather than the caller's old value.
    value = 0;
    return m_registers->read(number, &value);
}

int RiscV_DebugModule::writeRegister(uint32_t number, uint32_t value)
{
    return m_registers->write(number, value);
}

int RiscV_DebugModule::readAllRegisters(QList<uint32_t> &values)
{
    return m_registers->readAll(values);
}

// The two unnamed bytes are ignored. A software breakpoint also takes a trigger instead of
// patching memory, so both types share the same triggers, and clearBreakpoint() removes one by
// address whichever type set it.
int RiscV_DebugModule::setBreakpoint(uint32_t address, uint8_t, uint8_t, uint8_t type)
{
    if (type != kBreakpointHardware && type != kBreakpointSoftware)
        return RiscV_Triggers::kSetFailed;
    return m_triggers->addBreakpoint(address);
}

int RiscV_DebugModule::clearBreakpoint(uint32_t address, uint8_t type)
{
    if (type != kBreakpointHardware && type != kBreakpointSoftware)
        return RiscV_Triggers::kSetFailed;
    return m_triggers->removeBreakpoint(address);
}

int RiscV_DebugModule::startAlgorithm(uint32_t entry, uint32_t stackPointer, uint32_t globalPointer,
                                      uint32_t returnAddress)
{
    return RiscvProbeCommand(RiscvProbeCommand::StartAlgorithm)
            .u32(entry)
            .u32(stackPointer)
            .u32(globalPointer)
            .u32(returnAddress)
            .send(*m_channel, kNoReplyStartAlgorithm);
}
