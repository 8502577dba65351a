#pragma once

#include <QtGlobal>

#include <functional>

class SimBus;
class SimRiscvHart;

// The debug module of one single-hart part, in the subset of RISC-V External Debug Support 0.13
// that a debugger without program buffer needs: data0-1, dmcontrol, dmstatus, hartinfo,
// abstractcs, command (access register; access memory of 8, 16 and 32 bits with
// post-increment), abstractauto, haltsum0, and system bus access of 8, 16 and 32 bits (sbcs,
// sbaddress0, sbdata0). It survives the hart's reset: the reset line and ndmreset reset the
// hart, never this module.
class SimRiscvDebugModule
{
public:
    enum Register : quint32 {
        Data0 = 0x04,
        Data1 = 0x05,
        DmControl = 0x10,
        DmStatus = 0x11,
        HartInfo = 0x12,
        AbstractCs = 0x16,
        Command = 0x17,
        AbstractAuto = 0x18,
        Sbcs = 0x38,
        SbAddress0 = 0x39,
        SbData0 = 0x3C,
        HaltSum0 = 0x40,
    };

    // dmcontrol bits.
    static constexpr quint32 kHaltReq = 1u << 31;
    static constexpr quint32 kResumeReq = 1u << 30;
    static constexpr quint32 kHartReset = 1u << 29;
    static constexpr quint32 kAckHaveReset = 1u << 28;
    static constexpr quint32 kHaSel = 1u << 26;
    static constexpr quint32 kHartSelMask = (0x3FFu << 16) | (0x3FFu << 6);
    static constexpr quint32 kSetResetHaltReq = 1u << 3;
    static constexpr quint32 kClrResetHaltReq = 1u << 2;
    static constexpr quint32 kNdmReset = 1u << 1;
    static constexpr quint32 kDmActive = 1u << 0;

    // dmstatus bits.
    static constexpr quint32 kAuthenticated = 1u << 7;
    static constexpr quint32 kAnyHalted = 1u << 8;
    static constexpr quint32 kAllHalted = 1u << 9;
    static constexpr quint32 kAnyRunning = 1u << 10;
    static constexpr quint32 kAllRunning = 1u << 11;
    static constexpr quint32 kAnyUnavail = 1u << 12;
    static constexpr quint32 kAllUnavail = 1u << 13;
    static constexpr quint32 kAnyNonexistent = 1u << 14;
    static constexpr quint32 kAllNonexistent = 1u << 15;
    static constexpr quint32 kAnyResumeAck = 1u << 16;
    static constexpr quint32 kAllResumeAck = 1u << 17;
    static constexpr quint32 kAnyHaveReset = 1u << 18;
    static constexpr quint32 kAllHaveReset = 1u << 19;

    // abstractcs fields.
    static constexpr quint32 kDataCount = 2;
    static constexpr int kCmdErrShift = 8;
    static constexpr quint32 kCmdErrMask = 7u << kCmdErrShift;
    static constexpr quint32 kBusy = 1u << 12;
    // cmderr values.
    enum CmdErr : quint32 {
        CmdErrNone = 0,
        CmdErrBusy = 1,
        CmdErrNotSupported = 2,
        CmdErrException = 3,
        CmdErrHaltResume = 4,
    };

    // sbcs: system bus version 1, 32 address bits, 8, 16 and 32-bit accesses; the fields a
    // debugger sets (sbreadonaddr, sbaccess, sbautoincrement, sbreadondata) and sberror.
    static constexpr quint32 kSbcsFixed = (1u << 29) | (32u << 5) | 0x7;
    static constexpr quint32 kSbReadOnAddr = 1u << 20;
    static constexpr int kSbAccessShift = 17;
    static constexpr quint32 kSbAccessMask = 7u << kSbAccessShift;
    static constexpr quint32 kSbAutoIncrement = 1u << 16;
    static constexpr quint32 kSbReadOnData = 1u << 15;
    static constexpr int kSbErrorShift = 12;
    static constexpr quint32 kSbErrorMask = 7u << kSbErrorShift;
    // sberror values.
    enum SbError : quint32 { SbErrorBadAddress = 2, SbErrorAlignment = 3, SbErrorSize = 4 };

    SimRiscvDebugModule(SimRiscvHart &hart, SimBus &bus, int version);

    // One DMI access. Registers this module does not have read 0 and ignore writes.
    quint32 read(quint32 address);
    void write(quint32 address, quint32 value);

    // The part's reset line (nRST): held, it resets the hart; released, the hart starts, or
    // halts at its reset vector when a reset-halt or halt request is pending.
    void setResetLine(bool asserted);
    // Called whenever the hart enters reset (the reset line or ndmreset), so that the part
    // resets its peripherals with it.
    void setSystemResetHandler(std::function<void()> handler)
    {
        m_systemReset = std::move(handler);
    }

    // Knobs for tests.
    void setVersion(int version) { m_version = quint32(version) & 0xF; }
    // abstractcs.busy stays set for this many reads of abstractcs after each command.
    void setBusyReads(int reads) { m_busyReadsPerCommand = reads; }
    bool resetHaltRequested() const { return m_resetHaltReq; }

private:
    bool hartSelected() const { return (m_dmcontrol & kHartSelMask) == 0; }
    quint32 dmstatus() const;
    void writeDmControl(quint32 value);
    void resetModule();
    void updateHartReset();
    void executeCommand(quint32 command);
    CmdErr accessRegister(quint32 command);
    CmdErr accessMemory(quint32 command);
    void autoExecute(int dataIndex);
    void systemBusAccess(bool write);

    SimRiscvHart &m_hart;
    SimBus &m_bus;
    quint32 m_version;

    // dmcontrol as it reads back: dmactive, ndmreset, hartsel.
    quint32 m_dmcontrol = 0;
    bool m_haltReq = false;
    bool m_resetHaltReq = false;
    bool m_resetLine = false;
    std::function<void()> m_systemReset;
    bool m_haveReset = true;
    bool m_resumeAck = false;

    quint32 m_data[kDataCount] = {0, 0};
    quint32 m_cmdErr = 0;
    quint32 m_lastCommand = 0;
    quint32 m_abstractAuto = 0;
    int m_busyReadsPerCommand = 0;
    int m_busyReadsLeft = 0;

    // System bus: sbcs as written (its debugger-set fields), sberror, address and data.
    quint32 m_sbControl = 2u << kSbAccessShift;
    quint32 m_sbError = 0;
    quint32 m_sbAddress = 0;
    quint32 m_sbData = 0;
};
