#pragma once

#include <QList>
#include <QtGlobal>

class SimAccessPort;

// The ARM debug port (SW-DP or JTAG-DP, one model for both): DPIDR, ABORT, CTRL/STAT with the
// power-up handshake and the sticky error flags, SELECT and RDBUFF, in front of its access
// ports. AP reads return their data at once, as a CMSIS-DAP probe delivers them.
class SimArmDebugPort
{
public:
    // DAP_Transfer acknowledge values.
    enum Ack : quint8 { AckOk = 1, AckWait = 2, AckFault = 4, AckProtocolError = 8 };

    // CTRL/STAT bits.
    static constexpr quint32 kStickyOrun = 1u << 1;
    static constexpr quint32 kStickyCmp = 1u << 4;
    static constexpr quint32 kStickyErr = 1u << 5;
    static constexpr quint32 kWDataErr = 1u << 7;
    static constexpr quint32 kCdbgRstReq = 1u << 26;
    static constexpr quint32 kCdbgRstAck = 1u << 27;
    static constexpr quint32 kCdbgPwrUpReq = 1u << 28;
    static constexpr quint32 kCdbgPwrUpAck = 1u << 29;
    static constexpr quint32 kCsysPwrUpReq = 1u << 30;
    static constexpr quint32 kCsysPwrUpAck = 1u << 31;

    explicit SimArmDebugPort(quint32 dpidr);

    // The port at index APSEL; not owned. APSEL values without a port read 0.
    void addAccessPort(SimAccessPort *ap);
    SimAccessPort *accessPort(int index) const { return m_aps.value(index); }

    // JTAG-DP clears sticky flags by writing 1 to them in CTRL/STAT; SW-DP only through ABORT.
    void setJtag(bool jtag) { m_jtag = jtag; }
    bool isJtag() const { return m_jtag; }

    // CTRL/STAT reads after a power-up request that still show no acknowledge; -1 never
    // acknowledges.
    void setPowerUpDelay(int reads) { m_powerUpDelay = reads; }

    // One register transfer. a32 is A[3:2] as an address (0x0, 0x4, 0x8, 0xC). A failed AP
    // access sets STICKYERR and answers FAULT on SWD, OK on JTAG.
    Ack transfer(bool apAccess, quint8 a32, bool read, quint32 &value);
    void writeAbort(quint32 value);
    // What a failed access leaves behind; fault injection uses it.
    void setStickyError() { m_ctrlStat |= kStickyErr; }

    quint32 ctrlStat() const { return m_ctrlStat; }
    quint32 select() const { return m_select; }
    bool isPoweredUp() const;

private:
    Ack failAccess(bool read, quint32 &value);
    quint32 readCtrlStat();
    void writeCtrlStat(quint32 value);

    quint32 m_dpidr;
    QList<SimAccessPort *> m_aps;
    bool m_jtag = false;
    int m_powerUpDelay = 0;
    int m_powerUpReadsLeft = 0;
    quint32 m_ctrlStat = 0;
    quint32 m_select = 0;
    quint32 m_rdbuff = 0;
};
