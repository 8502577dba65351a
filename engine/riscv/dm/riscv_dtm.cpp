/*
 * Turns debug-module register accesses into fixed-length JTAG scans and checks the status bits
 * that come back. initialize() first scans dtmcs with 32 bits, derives the DMI scan length from it
 * and reconfigures the probe; until then that length is 0 and DMI accesses are refused. Writes
 * gather in a shared pending transfer until one of them flushes it, while a read builds and sends
 * a transfer of its own. Both run their captures through the same check, which clears a failed or
 * busy status before reporting the failure.
 */
#include "riscv/dm/riscv_dtm.h"

#include "link/protocol/protocolconfigureriscvjtag.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "base/statustable.h"

#include <QtEndian>

namespace {

// The probe's RISC-V JTAG engine: parameters 0 and 0, interface bytes 0 and 5.
ProtocolConfigureRiscvJtag jtagConfiguration(uint8_t dataLength)
{
    return ProtocolConfigureRiscvJtag(RiscV_Dtm::kInstructionLength, dataLength, 0, 0, 0, 5);
}

} // namespace

RiscV_Dtm::RiscV_Dtm(Qforgedap *channel)
    : m_channel(channel)
{ }

RiscV_Dtm::~RiscV_Dtm() = default;

int RiscV_Dtm::connect()
{
    return m_channel->connect(TargetProtocol::PortRiscvJtag);
}

int RiscV_Dtm::disconnect()
{
    return m_channel->disconnect();
}

int RiscV_Dtm::setReset(bool asserted)
{
    return m_channel->enqueue(QSharedPointer<ProtocolReset>::create(uint8_t(asserted ? 1 : 0)),
                              true);
}

int RiscV_Dtm::initialize()
{
    // Blocks DMI accesses while the width is unknown, and keeps them blocked if a repeated set-up
    // fails half-way.
    m_scanLength = 0;
    m_channel->icspSequence(QByteArray(kTapResetBytes, char(0xFF)));

    ProtocolConfigureRiscvJtag configuration = jtagConfiguration(kDtmcsLength);
    int status = m_channel->configure(configuration);
    if (status != 0)
        return status;

    m_idCode = m_channel->idCode(0);

    status = scanDtmcs(0, &m_dtmcs);
    if (status != 0)
        return status;

    // A dtmcs of 0x71 gives 7 address bits, hence scans of 41 bits, which take 6 bytes.
    const uint32_t abits = (m_dtmcs >> kAbitsShift) & kAbitsMask;
    if (abits < kMinAbits || abits > kMaxAbits) {
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("%1 DMI address width of %2 bits is not supported (dtmcs 0x%3).")
                           .arg(QLatin1String(Q_FUNC_INFO))
                           .arg(abits)
                           .arg(m_dtmcs, 8, 16, QLatin1Char('0'));
        return Status::Failed;
    }

    ProtocolConfigureRiscvJtag dmiConfiguration = jtagConfiguration(uint8_t(abits + kDmiFixedBits));
    status = m_channel->configure(dmiConfiguration);
    if (status != 0)
        return status;
    m_scanLength = uint8_t((abits + kDmiFixedBits + 7) / 8);
    // The pending transfer is created with the scan length, so it has to be replaced after that
    // changes. Writes still queued from before are dropped.
    startPendingWrites();
    return 0;
}

// A value of 0 just reads dtmcs, as it sets no reset bit. Without a place for the capture the
// response must still have its 4 bytes.
int RiscV_Dtm::scanDtmcs(uint32_t value, uint32_t *captured)
{
    const auto transfer = makeProtocolTransfer1(0, kDtmcsLength / 8);
    transfer->addRequest(kRequestScan, InstructionDtmcs, value);
    const int status = m_channel->enqueue(transfer, true);
    if (status != 0)
        return status;
    const QByteArray response = transfer->getResponse();
    if (response.size() < 4)
        return Status::Failed;
    if (captured)
        *captured = qFromLittleEndian<uint32_t>(response.constData());
    return 0;
}

// On failure the value stays as it was, so callers should initialise it.
int RiscV_Dtm::dmiRead(uint32_t address, uint32_t &value)
{
    QList<uint32_t> values;
    const int status = dmiReadBlock(address, 1, values);
    if (!values.isEmpty())
        value = values.constFirst();
    return status;
}

// Three reads take four scans, the last one a no-operation that fetches the third value. A count
// of 0 sends only that scan and appends nothing.
int RiscV_Dtm::dmiReadBlock(uint32_t address, uint32_t count, QList<uint32_t> &values)
{
    if (m_scanLength == 0)
        return Status::Failed;
    const auto transfer = makeProtocolTransfer1(0, m_scanLength);
    for (uint32_t i = 0; i < count; ++i)
        transfer->addRequest(kRequestScan, InstructionDmi,
                             dmiScan(DmiRead, 0, address, m_scanLength));
    // The result of the last read comes out with the scan after it.
    transfer->addRequest(kRequestScan, InstructionDmi, dmiScan(DmiNop, 0, address, m_scanLength));
    int status = m_channel->enqueue(transfer, true);
    if (status != 0)
        return status;

    const QByteArray captures = transfer->getResponse();
    // Checked before the captures are cut into scans, because the loop below indexes them by
    // count.
    if (captures.size() != qsizetype(count + 1) * m_scanLength) {
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("%1 %2 bytes captured for %3 scans of %4 bytes.")
                           .arg(QLatin1String(Q_FUNC_INFO))
                           .arg(captures.size())
                           .arg(count + 1)
                           .arg(m_scanLength);
        return Status::Failed;
    }
    status = checkCaptures(captures);
    if (status != 0)
        return status;
    // The first capture shows the state before the first read.
    for (uint32_t i = 1; i <= count; ++i)
        values.append(capturedData(captures.constData() + i * m_scanLength));
    return 0;
}

// A capture carries the status of the operation before it, so the outcome of the last write in a
// transfer appears in the first capture of the next one.
int RiscV_Dtm::dmiWrite(uint32_t address, uint32_t data, bool flush)
{
    if (m_scanLength == 0)
        return Status::Failed;
    m_pendingWrites->addRequest(kRequestScan, InstructionDmi,
                                dmiScan(DmiWrite, data, address, m_scanLength));
    if (!flush)
        return 0;
    // The local pointer keeps the sent transfer alive for its response after the member has been
    // replaced.
    const QSharedPointer<ProtocolTransfer1> transfer = m_pendingWrites;
    // A transfer that failed half-way must not send its rest with the next flush.
    startPendingWrites();
    const int status = m_channel->enqueue(transfer, true);
    if (status != 0)
        return status;
    return checkCaptures(transfer->getResponse());
}

// Needs a nonzero scan length, which is the stride of the loop; callers refuse to work without
// one. The first bad status ends the check.
int RiscV_Dtm::checkCaptures(const QByteArray &captures)
{
    for (qsizetype at = 0; at + m_scanLength <= captures.size(); at += m_scanLength) {
        const uint8_t status = capturedStatus(captures.constData() + at);
        if (status != kDmiStatusFailed && status != kDmiStatusBusy)
            continue;
        qCDebug(coredllCategory).noquote()
                << QStringLiteral("%1 DMI operation %2.")
                           .arg(QLatin1String(Q_FUNC_INFO),
                                status == kDmiStatusBusy ? QStringLiteral("busy")
                                                         : QStringLiteral("failed"));
        // The status stays until dmireset; without it every later access would fail too.
        scanDtmcs(kDtmcsDmiReset, nullptr);
        return Status::Failed;
    }
    return 0;
}

void RiscV_Dtm::startPendingWrites()
{
    m_pendingWrites = makeProtocolTransfer1(0, m_scanLength);
}

// Writing 0x80000001 to address 0x10 gives 0x4200000006, sent as 06 00 00 00 42 and padded with
// zeros. The operands are widened before shifting because data and address reach beyond bit 31.
QByteArray RiscV_Dtm::dmiScan(uint8_t op, uint32_t data, uint32_t address, int scanLength)
{
    const uint64_t bits = uint64_t(op & 0x3) | uint64_t(data) << 2 | uint64_t(address) << 34;
    QByteArray scan(scanLength, '\0');
    for (int i = 0; i < scanLength && i < 8; ++i)
        scan[i] = char((bits >> (8 * i)) & 0xFF);
    return scan;
}

// Data bits 29:0 sit above the status in the first four bytes and bits 31:30 in the fifth: 06 00
// 00 00 42 gives 1 and 0x80000000, together 0x80000001. The scan must hold at least 5 bytes, which
// the minimum address width ensures.
uint32_t RiscV_Dtm::capturedData(const char *scan)
{
    return qFromLittleEndian<uint32_t>(scan) >> 2 | uint32_t(uint8_t(scan[4]) & 0x3) << 30;
}
