/*
 * Answers a debugger's register reads and writes for one simulated hart, carrying out what they
 * ask before the call returns. Abstract commands take operands from m_data and report in m_cmdErr;
 * system bus accesses use their own m_sb fields and m_sbError, so a failure on one path leaves the
 * other usable. Both errors are sticky and hold back further accesses on their path until cleared.
 * Hart reset is worked out in one place from the reset line and ndmreset.
 */
#include "simriscvdebugmodule.h"

#include "simbus.h"
#include "simriscvhart.h"

namespace {

// command fields.
constexpr int kCmdTypeShift = 24;
constexpr quint32 kCmdTypeAccessRegister = 0;
constexpr quint32 kCmdTypeAccessMemory = 2;
constexpr int kSizeShift = 20; // aarsize, aamsize
constexpr quint32 kPostIncrement = 1u << 19;
constexpr quint32 kPostExec = 1u << 18;
constexpr quint32 kTransfer = 1u << 17;
constexpr quint32 kWrite = 1u << 16;
constexpr quint32 kRegnoMask = 0xFFFF;
// aarsize 2: 32-bit registers, the only width of an RV32 hart.
constexpr quint32 kAarSize32 = 2;
// aamsize 0, 1, 2: 8, 16 and 32-bit memory accesses.
constexpr quint32 kAamSizeMax = 2;
// abstractauto.autoexecdata bits of data0 and data1.
constexpr quint32 kAutoExecDataMask = 0x3;

} // namespace

SimRiscvDebugModule::SimRiscvDebugModule(SimRiscvHart &hart, SimBus &bus, int version)
    : m_hart(hart)
    , m_bus(bus)
    , m_version(quint32(version) & 0xF)
{ }

quint32 SimRiscvDebugModule::dmstatus() const
{
    quint32 value = m_version | kAuthenticated;
    if (!hartSelected())
        return value | kAnyNonexistent | kAllNonexistent;
    // Tested first because a hart held in reset is not halted and would otherwise be reported as
    // running.
    if (m_hart.isHeldInReset())
        value |= kAnyUnavail | kAllUnavail;
    else if (m_hart.isHalted())
        value |= kAnyHalted | kAllHalted;
    else
        value |= kAnyRunning | kAllRunning;
    if (m_resumeAck)
        value |= kAnyResumeAck | kAllResumeAck;
    if (m_haveReset)
        value |= kAnyHaveReset | kAllHaveReset;
    return value;
}

quint32 SimRiscvDebugModule::read(quint32 address)
{
    switch (address) {
    case Data0:
    case Data1: {
        // The read returns the current value; an auto-executed command then loads the next.
        const int index = int(address - Data0);
        const quint32 value = m_data[index];
        // The value is copied first because the command may overwrite it. After a 32-bit read
        // command with post-increment at 0x100, data1 is 0x104; reading data0 returns the word of
        // 0x100 while the command fetches that of 0x104.
        autoExecute(index);
        return value;
    }
    case DmControl:
        return m_dmcontrol;
    case DmStatus:
        return dmstatus();
    case AbstractCs: {
        quint32 value = kDataCount | m_cmdErr << kCmdErrShift;
        // Busy is counted in polls, not time: with 2 reads left, two reads of abstractcs show busy
        // and the third shows it clear. The command itself has already finished.
        if (m_busyReadsLeft > 0) {
            value |= kBusy;
            --m_busyReadsLeft;
        }
        return value;
    }
    case AbstractAuto:
        return m_abstractAuto;
    case Sbcs:
        return kSbcsFixed | m_sbControl | m_sbError << kSbErrorShift;
    case SbAddress0:
        return m_sbAddress;
    case SbData0: {
        // The read returns the data; with sbreadondata the next bus read starts.
        const quint32 value = m_sbData;
        if (m_sbControl & kSbReadOnData)
            systemBusAccess(false);
        return value;
    }
    case HaltSum0:
        return hartSelected() && m_hart.isHalted() ? 1 : 0;
    default:
        // hartinfo (no data registers shadowed in memory), command (write-only) and every
        // register this module does not have.
        return 0;
    }
}

void SimRiscvDebugModule::write(quint32 address, quint32 value)
{
    if (address == DmControl) {
        writeDmControl(value);
        return;
    }
    // While dmactive is clear the module is held in reset and takes nothing else.
    if (!(m_dmcontrol & kDmActive))
        return;
    switch (address) {
    case Data0:
    case Data1: {
        const int index = int(address - Data0);
        if (m_busyReadsLeft > 0) {
            if (m_cmdErr == CmdErrNone)
                m_cmdErr = CmdErrBusy;
            return;
        }
        m_data[index] = value;
        autoExecute(index);
        return;
    }
    // Bits clear one by one: writing 7 removes any error, while writing 1 over error 3 leaves 2.
    case AbstractCs:
        // cmderr is write-1-to-clear.
        m_cmdErr &= ~((value & kCmdErrMask) >> kCmdErrShift);
        return;
    case Command:
        if (m_busyReadsLeft > 0) {
            if (m_cmdErr == CmdErrNone)
                m_cmdErr = CmdErrBusy;
            return;
        }
        // A pending error blocks every new command until the debugger clears it.
        if (m_cmdErr != CmdErrNone)
            return;
        // Stored before it runs, since a register command with post-increment edits the stored
        // copy. It stays stored on failure too, ready for auto-execution once the error is
        // cleared.
        m_lastCommand = value;
        executeCommand(value);
        return;
    case AbstractAuto:
        m_abstractAuto = value & kAutoExecDataMask;
        return;
    case Sbcs:
        m_sbControl = value & (kSbReadOnAddr | kSbAccessMask | kSbAutoIncrement | kSbReadOnData);
        // sberror is write-1-to-clear.
        m_sbError &= ~((value & kSbErrorMask) >> kSbErrorShift);
        return;
    case SbAddress0:
        m_sbAddress = value;
        if (m_sbControl & kSbReadOnAddr)
            systemBusAccess(false);
        return;
    case SbData0:
        m_sbData = value;
        systemBusAccess(true);
        return;
    default:
        return;
    }
}

// Tests for a pending error, then size, then alignment before touching the bus. With size code 1
// the access has 2 bytes, so address 0x1001 leaves remainder 1 and sets the alignment error. The
// address advances only after success and so still points at an item that failed.
void SimRiscvDebugModule::systemBusAccess(bool write)
{
    // No access starts while an error is pending.
    if (m_sbError)
        return;
    const quint32 sizeCode = (m_sbControl & kSbAccessMask) >> kSbAccessShift;
    if (sizeCode > kAamSizeMax) {
        m_sbError = SbErrorSize;
        return;
    }
    const int bytes = 1 << sizeCode;
    if (m_sbAddress % quint32(bytes)) {
        m_sbError = SbErrorAlignment;
        return;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the separate case; 2 bytes give (1 << 16)
    // - 1 = 0xFFFF.
    const quint32 mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
    const bool ok = write ? m_bus.write(m_sbAddress, bytes, m_sbData & mask, SimBusMaster::Debugger)
                          : m_bus.read(m_sbAddress, bytes, m_sbData, SimBusMaster::Debugger);
    if (!ok) {
        m_sbError = SbErrorBadAddress;
        return;
    }
    if (m_sbControl & kSbAutoIncrement)
        m_sbAddress += quint32(bytes);
}

void SimRiscvDebugModule::writeDmControl(quint32 value)
{
    if (!(value & kDmActive)) {
        resetModule();
        return;
    }
    // hasel and hartreset are not implemented and read 0; haltreq is kept as a level but,
    // like the other request bits, reads 0.
    m_dmcontrol = kDmActive | (value & (kHartSelMask | kNdmReset));
    m_haltReq = value & kHaltReq;
    // Runs after the new ndmreset and haltreq are stored, because releasing reset consults both.
    // It precedes the selection test, as ndmreset acts whichever hart is selected.
    updateHartReset();
    if (!hartSelected())
        return;
    if (value & kAckHaveReset)
        m_haveReset = false;
    if (value & kClrResetHaltReq)
        m_resetHaltReq = false;
    if (value & kSetResetHaltReq)
        m_resetHaltReq = true;
    if (value & kHaltReq) {
        m_hart.halt(SimRiscvHart::Cause::HaltRequest);
    } else if (value & kResumeReq) {
        // Cleared first so that a resume the hart refuses, because it is not halted, leaves no
        // acknowledgement. A resume that single-steps and halts again is still acknowledged.
        m_resumeAck = false;
        if (m_hart.resume())
            m_resumeAck = true;
    }
}

void SimRiscvDebugModule::resetModule()
{
    m_dmcontrol = 0;
    m_haltReq = false;
    m_resetHaltReq = false;
    m_data[0] = m_data[1] = 0;
    m_cmdErr = CmdErrNone;
    m_lastCommand = 0;
    m_abstractAuto = 0;
    m_busyReadsLeft = 0;
    m_sbControl = 2u << kSbAccessShift;
    m_sbError = 0;
    m_sbAddress = 0;
    m_sbData = 0;
    // Comes last: with ndmreset now clear, a hart held by it alone is released, and with the
    // requests cleared it runs instead of halting.
    updateHartReset();
}

void SimRiscvDebugModule::setResetLine(bool asserted)
{
    m_resetLine = asserted;
    updateHartReset();
}

// Acts on changes only. If the reset line is held while ndmreset is set and then cleared, the hart
// stays in reset throughout and the handler is not called a second time.
void SimRiscvDebugModule::updateHartReset()
{
    const bool held = m_resetLine || (m_dmcontrol & kNdmReset);
    if (held == m_hart.isHeldInReset())
        return;
    if (held) {
        if (m_systemReset)
            m_systemReset();
        m_hart.setReset(true);
        m_haveReset = true;
        m_resumeAck = false;
        return;
    }
    // Requests pending when the hart leaves reset halt it before its first instruction.
    SimRiscvHart::Cause cause = SimRiscvHart::Cause::None;
    if (hartSelected() && m_resetHaltReq)
        cause = SimRiscvHart::Cause::ResetHaltRequest;
    else if (hartSelected() && m_haltReq)
        cause = SimRiscvHart::Cause::HaltRequest;
    m_hart.setReset(false, cause);
}

void SimRiscvDebugModule::autoExecute(int dataIndex)
{
    // Bit 0 stands for data0 and bit 1 for data1. A pending error skips the command without a new
    // report; an access during busy records one.
    if (!(m_abstractAuto & (1u << dataIndex)) || m_cmdErr != CmdErrNone)
        return;
    if (m_busyReadsLeft > 0) {
        m_cmdErr = CmdErrBusy;
        return;
    }
    executeCommand(m_lastCommand);
}

void SimRiscvDebugModule::executeCommand(quint32 command)
{
    CmdErr error = CmdErrNotSupported;
    switch (command >> kCmdTypeShift) {
    case kCmdTypeAccessRegister:
        error = accessRegister(command);
        break;
    case kCmdTypeAccessMemory:
        error = accessMemory(command);
        break;
    default:
        // Quick access needs a program buffer, which this module does not have.
        break;
    }
    m_cmdErr = error;
    m_busyReadsLeft = m_busyReadsPerCommand;
}

// Needs a halted hart even when no transfer is asked. For example, 0x00221005 has size code 2,
// transfer set and write clear, so register 0x1005 is read into data0.
SimRiscvDebugModule::CmdErr SimRiscvDebugModule::accessRegister(quint32 command)
{
    if (command & kPostExec)
        return CmdErrNotSupported;
    if ((command & kTransfer) && ((command >> kSizeShift) & 7) != kAarSize32)
        return CmdErrNotSupported;
    if (!hartSelected() || !m_hart.isHalted())
        return CmdErrHaltResume;
    const quint32 regno = command & kRegnoMask;
    if (command & kTransfer) {
        const bool ok = (command & kWrite) ? m_hart.writeRegister(regno, m_data[0])
                                           : m_hart.readRegister(regno, m_data[0]);
        if (!ok)
            return CmdErrException;
    }
    // Advances the register number in the stored command, so each auto-execution handles the next
    // register. The mask wraps 0xFFFF to 0 without carrying into the command flags.
    if (command & kPostIncrement)
        m_lastCommand = (m_lastCommand & ~kRegnoMask) | ((regno + 1) & kRegnoMask);
    return CmdErrNone;
}

SimRiscvDebugModule::CmdErr SimRiscvDebugModule::accessMemory(quint32 command)
{
    // Memory is reached whether the hart runs or not, as a system bus access would.
    const quint32 sizeCode = (command >> kSizeShift) & 7;
    if (sizeCode > kAamSizeMax)
        return CmdErrNotSupported;
    const int bytes = 1 << sizeCode;
    const quint32 address = m_data[1];
    bool ok = false;
    if (command & kWrite) {
        const quint32 mask = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
        ok = m_bus.write(address, bytes, m_data[0] & mask, SimBusMaster::Debugger);
    } else {
        quint32 value = 0;
        ok = m_bus.read(address, bytes, value, SimBusMaster::Debugger);
        if (ok)
            m_data[0] = value;
    }
    if (!ok)
        return CmdErrException;
    // Unlike a register command, the advance goes into data1, the address operand, and the stored
    // command stays the same. A failure returns earlier, leaving the address for a retry.
    if (command & kPostIncrement)
        m_data[1] = address + quint32(bytes);
    return CmdErrNone;
}
