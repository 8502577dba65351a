#pragma once

#include <QByteArray>
#include <QtGlobal>

class SimRiscvDebugModule;

// The JTAG debug transport module in front of the debug module: a TAP with a 5-bit instruction
// register, IDCODE (0x01), dtmcs (0x10), dmi (0x11) and BYPASS for every other instruction.
// Data registers shift LSB first; a scan captures the register, shifts the probe's bits through
// it and updates it with what was shifted in, as a real TAP does, so a scan of the wrong length
// shows on the wire.
//
// dmi (abits + 34 bits: op 1:0, data 33:2, address from 34): the capture holds the status of
// the previous operation and the data of the last read; the update performs the operation. A
// busy (3) or failed (2) status stays until dtmcs.dmireset, dtmcs.dmihardreset or a TAP reset.
class SimRiscvDtm
{
public:
    enum Instruction : quint8 { IdCode = 0x01, Dtmcs = 0x10, Dmi = 0x11, Bypass = 0x1F };
    enum DmiOp : quint8 { OpNop = 0, OpRead = 1, OpWrite = 2 };
    enum DmiStatus : quint8 { StatusOk = 0, StatusFailed = 2, StatusBusy = 3 };

    // dtmcs fields.
    static constexpr quint32 kDtmcsVersion013 = 1;
    static constexpr int kAbitsShift = 4;
    static constexpr int kDmiStatShift = 10;
    static constexpr int kIdleShift = 12;
    static constexpr quint32 kDmiReset = 1u << 16;
    static constexpr quint32 kDmiHardReset = 1u << 17;
    // Address bits this DTM serves: a dmi register of at most 64 bits.
    static constexpr int kMaxAbits = 30;

    SimRiscvDtm(SimRiscvDebugModule &dm, quint32 idcode, int abits, int idle);

    // Test-Logic-Reset: IR = IDCODE, a sticky DMI status cleared.
    void tapReset();
    // Shifts the instruction register (its length in bits; longer scans keep the last bits).
    void scanIr(quint32 instruction, int bits);
    // Shifts bits from tdi (LSB first) through the selected data register and returns what
    // came out, in as many bytes as tdi.
    QByteArray scanDr(const QByteArray &tdi, int bits);

    quint32 instruction() const { return m_ir; }
    quint32 dtmcs() const;
    int dmiLength() const { return m_abits + 34; }

    // Knobs for tests.
    void setAbits(int abits) { m_abits = qBound(1, abits, kMaxAbits); }
    // The scan-th DMI scan from now (1 = the next one) is not performed and leaves status
    // (StatusBusy or StatusFailed) for the following captures.
    void injectDmiStatus(int scan, quint8 status);
    int dmiScans() const { return m_dmiScans; }

private:
    int registerLength() const;
    quint64 capture() const;
    void update(quint64 value);

    SimRiscvDebugModule &m_dm;
    quint32 m_idcode;
    int m_abits;
    int m_idle;
    quint32 m_ir = IdCode;

    quint8 m_dmiStatus = StatusOk;
    quint32 m_dmiData = 0;
    quint32 m_dmiAddress = 0;
    int m_dmiScans = 0;
    int m_injectAt = 0;
    quint8 m_injectStatus = StatusOk;
};
