/*
 * Turns JTAG scans into debug module accesses. An instruction scan selects a register; a data scan
 * then captures it, shifts, and passes the new content to update(), which performs a dmi
 * operation. Since capture comes before update, the result of a read leaves on a later dmi scan. A
 * failed or busy status blocks operations until it is cleared.
 */
#include "simriscvdtm.h"

#include "simriscvdebugmodule.h"

namespace {

constexpr int kIdCodeLength = 32;
constexpr int kDtmcsLength = 32;
constexpr int kBypassLength = 1;

bool bitAt(const QByteArray &bytes, int bit)
{
    return (quint8(bytes.at(bit / 8)) >> (bit % 8)) & 1;
}

// The full width is a separate case because shifting a 64-bit value by 64 is undefined.
quint64 lowBits(quint64 value, int bits)
{
    return bits >= 64 ? value : value & ((quint64(1) << bits) - 1);
}

} // namespace

SimRiscvDtm::SimRiscvDtm(SimRiscvDebugModule &dm, quint32 idcode, int abits, int idle)
    : m_dm(dm)
    , m_idcode(idcode)
    , m_abits(qBound(1, abits, kMaxAbits))
    , m_idle(idle & 7)
{ }

void SimRiscvDtm::tapReset()
{
    m_ir = IdCode;
    m_dmiStatus = StatusOk;
}

void SimRiscvDtm::scanIr(quint32 instruction, int bits)
{
    // The instruction register is 5 bits long; what is shifted in last stays in it.
    constexpr int kIrLength = 5;
    // An 8-bit scan of 0x88 leaves 0x88 >> 3 = 0x11. A 2-bit scan moves the old content down by
    // two and puts the new bits in positions 3 and 4.
    if (bits >= kIrLength)
        m_ir = (instruction >> (bits - kIrLength)) & 0x1F;
    else if (bits > 0)
        m_ir = ((m_ir >> bits) | (instruction << (kIrLength - bits))) & 0x1F;
}

quint32 SimRiscvDtm::dtmcs() const
{
    return kDtmcsVersion013 | quint32(m_abits) << kAbitsShift
            | quint32(m_dmiStatus) << kDmiStatShift | quint32(m_idle) << kIdleShift;
}

int SimRiscvDtm::registerLength() const
{
    switch (m_ir) {
    case IdCode:
        return kIdCodeLength;
    case Dtmcs:
        return kDtmcsLength;
    case Dmi:
        return dmiLength();
    default:
        return kBypassLength;
    }
}

quint64 SimRiscvDtm::capture() const
{
    switch (m_ir) {
    case IdCode:
        return m_idcode;
    case Dtmcs:
        return dtmcs();
    case Dmi:
        return quint64(m_dmiStatus) | quint64(m_dmiData) << 2 | quint64(m_dmiAddress) << 34;
    default:
        return 0;
    }
}

void SimRiscvDtm::injectDmiStatus(int scan, quint8 status)
{
    m_injectAt = scan;
    m_injectStatus = status;
}

void SimRiscvDtm::update(quint64 value)
{
    if (m_ir == Dtmcs) {
        // dmireset and dmihardreset clear the sticky status; the rest of dtmcs is read-only.
        if (value & (kDmiReset | kDmiHardReset))
            m_dmiStatus = StatusOk;
        return;
    }
    if (m_ir != Dmi)
        return;
    ++m_dmiScans;
    // Counts down before the sticky test, so scans that are ignored for an error still count. With
    // m_injectAt at 2, the next scan is performed normally and the one after it is replaced.
    if (m_injectAt > 0 && --m_injectAt == 0) {
        m_dmiStatus = m_injectStatus;
        return;
    }
    // A sticky error makes the DTM ignore every operation until it is cleared.
    if (m_dmiStatus != StatusOk)
        return;
    const quint8 op = quint8(value & 3);
    const quint32 data = quint32(value >> 2);
    const quint32 address = quint32(lowBits(value >> 34, m_abits));
    switch (op) {
    case OpRead:
        m_dmiAddress = address;
        m_dmiData = m_dm.read(address);
        break;
    case OpWrite:
        m_dmiAddress = address;
        // A write leaves m_dmiData alone, so later captures still show the last value read.
        m_dm.write(address, data);
        break;
    case OpNop:
        break;
    default:
        // Op 3 is reserved: the operation fails.
        m_dmiStatus = StatusFailed;
        break;
    }
}

QByteArray SimRiscvDtm::scanDr(const QByteArray &tdi, int bits)
{
    bits = qBound(0, bits, int(tdi.size()) * 8);
    const int length = registerLength();
    const quint64 captured = capture();
    QByteArray tdo(tdi.size(), '\0');
    for (int i = 0; i < bits; ++i) {
        // The captured bits come out first, then tdi delayed by the register length; in bypass
        // that is one 0 bit, then tdi one bit late.
        const bool out = i < length ? (captured >> i) & 1 : bitAt(tdi, i - length);
        if (out)
            tdo[i / 8] = char(quint8(tdo.at(i / 8)) | (1u << (i % 8)));
    }
    if (bits == 0)
        return tdo;
    // Update-DR: the register holds the last `length` bits shifted in.
    quint64 shifted = 0;
    const int first = qMax(0, bits - length);
    for (int i = first; i < bits; ++i)
        if (bitAt(tdi, i))
            shifted |= quint64(1) << (i - first);
    // A short scan keeps part of the capture: 8 bits into a 32-bit register leave captured bits 8
    // to 31 in positions 0 to 23 and the new bits above them.
    const quint64 value = bits >= length
            ? shifted
            : lowBits(captured >> bits, length - bits) | shifted << (length - bits);
    update(value);
    return tdo;
}
