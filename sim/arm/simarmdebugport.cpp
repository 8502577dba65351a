#include "simarmdebugport.h"

#include "simmemap.h"

namespace {
// ABORT bits.
constexpr quint32 kStkCmpClr = 1u << 1;
constexpr quint32 kStkErrClr = 1u << 2;
constexpr quint32 kWdErrClr = 1u << 3;
constexpr quint32 kOrunErrClr = 1u << 4;
// CTRL/STAT bits a write keeps: ORUNDETECT, TRNMODE, MASKLANE, TRNCNT and the requests.
constexpr quint32 kCtrlStatWritable = 0x1 | (0x3u << 2) | (0xFu << 8) | (0xFFFu << 12)
        | SimArmDebugPort::kCdbgRstReq | SimArmDebugPort::kCdbgPwrUpReq
        | SimArmDebugPort::kCsysPwrUpReq;
} // namespace

SimArmDebugPort::SimArmDebugPort(quint32 dpidr)
    : m_dpidr(dpidr)
{ }

void SimArmDebugPort::addAccessPort(SimAccessPort *ap)
{
    m_aps.append(ap);
}

bool SimArmDebugPort::isPoweredUp() const
{
    return (m_ctrlStat & kCdbgPwrUpAck) != 0;
}

quint32 SimArmDebugPort::readCtrlStat()
{
    if (m_powerUpReadsLeft > 0) {
        --m_powerUpReadsLeft;
    } else if (m_powerUpDelay >= 0) {
        // The acknowledges follow their requests once the delay has passed.
        if (m_ctrlStat & kCdbgPwrUpReq)
            m_ctrlStat |= kCdbgPwrUpAck;
        if (m_ctrlStat & kCsysPwrUpReq)
            m_ctrlStat |= kCsysPwrUpAck;
    }
    return m_ctrlStat;
}

void SimArmDebugPort::writeCtrlStat(quint32 value)
{
    const quint32 newRequests = value & ~m_ctrlStat & (kCdbgPwrUpReq | kCsysPwrUpReq);
    if (m_jtag)
        m_ctrlStat &= ~(value & (kStickyOrun | kStickyCmp | kStickyErr));
    m_ctrlStat = (m_ctrlStat & ~kCtrlStatWritable) | (value & kCtrlStatWritable);
    // Dropping a request drops its acknowledge at once.
    if (!(m_ctrlStat & kCdbgPwrUpReq))
        m_ctrlStat &= ~kCdbgPwrUpAck;
    if (!(m_ctrlStat & kCsysPwrUpReq))
        m_ctrlStat &= ~kCsysPwrUpAck;
    if (m_ctrlStat & kCdbgRstReq)
        m_ctrlStat |= kCdbgRstAck;
    else
        m_ctrlStat &= ~kCdbgRstAck;
    if (newRequests) {
        m_powerUpReadsLeft = m_powerUpDelay < 0 ? 0 : m_powerUpDelay;
        if (m_powerUpDelay == 0) {
            if (m_ctrlStat & kCdbgPwrUpReq)
                m_ctrlStat |= kCdbgPwrUpAck;
            if (m_ctrlStat & kCsysPwrUpReq)
                m_ctrlStat |= kCsysPwrUpAck;
        }
    }
}

void SimArmDebugPort::writeAbort(quint32 value)
{
    // On a JTAG-DP only DAPABORT is defined in ABORT; its sticky flags clear through CTRL/STAT.
    if (m_jtag)
        return;
    if (value & kStkCmpClr)
        m_ctrlStat &= ~kStickyCmp;
    if (value & kStkErrClr)
        m_ctrlStat &= ~kStickyErr;
    if (value & kWdErrClr)
        m_ctrlStat &= ~kWDataErr;
    if (value & kOrunErrClr)
        m_ctrlStat &= ~kStickyOrun;
}

SimArmDebugPort::Ack SimArmDebugPort::failAccess(bool read, quint32 &value)
{
    m_ctrlStat |= kStickyErr;
    // A JTAG-DP has no FAULT acknowledge: the access is discarded with OK and only the sticky
    // flag tells the host, which must check CTRL/STAT after its accesses.
    if (m_jtag) {
        if (read)
            value = 0;
        return AckOk;
    }
    return AckFault;
}

SimArmDebugPort::Ack SimArmDebugPort::transfer(bool apAccess, quint8 a32, bool read, quint32 &value)
{
    a32 &= 0xC;
    if (!apAccess) {
        const bool bank0 = (m_select & 0xF) == 0;
        switch (a32) {
        case 0x0:
            if (read)
                value = m_dpidr;
            else
                writeAbort(value);
            return AckOk;
        case 0x4:
            if (read)
                value = bank0 ? readCtrlStat() : 0;
            else if (bank0)
                writeCtrlStat(value);
            return AckOk;
        case 0x8:
            if (read)
                value = m_jtag ? m_select : m_rdbuff;
            else
                m_select = value;
            return AckOk;
        default:
            if (read)
                value = m_rdbuff;
            return AckOk;
        }
    }
    // With a sticky error set, or the debug domain off, every AP access fails.
    if ((m_ctrlStat & kStickyErr) || !isPoweredUp())
        return failAccess(read, value);
    SimAccessPort *ap = m_aps.value(int(m_select >> 24));
    const quint8 reg = quint8((m_select & 0xF0) | a32);
    if (!ap) {
        if (read)
            value = m_rdbuff = 0;
        return AckOk;
    }
    const bool ok = read ? ap->read(reg, value) : ap->write(reg, value);
    if (!ok)
        return failAccess(read, value);
    if (read)
        m_rdbuff = value;
    return AckOk;
}
