#include "link/protocol/protocoltransferarm.h"

namespace {
constexpr uint8_t kRead = 0x02;
constexpr uint8_t kValueMatch = 0x10;
// Request bytes before the transfers: DAP index and transfer count.
constexpr int kHeaderLength = 2;
// Reply bytes before the read data: echoed id, transfer count, DAP response.
constexpr int kReplyHeaderLength = 3;
constexpr int kReadLength = 1;
constexpr int kWriteLength = 5;
} // namespace

ProtocolTransferArm::ProtocolTransferArm()
    : ProtocolCommand(kCommandId)
{
    // Nothing to send until a request is added.
    m_complete = true;
}

void ProtocolTransferArm::addRequest(uint8_t request, uint32_t value)
{
    // Requests are added between batches, when no packet of this command waits for its reply:
    // what the queue still holds belongs to a batch that stopped early, and its replies were
    // drained.
    m_packetsInFlight.clear();
    m_requestsDropped = false;
    m_pairs.append({request, value});
    m_complete = false;
}

QByteArray ProtocolTransferArm::getResponse()
{
    QByteArray out;
    out.swap(m_response);
    return out;
}

int ProtocolTransferArm::getResponseLength() const
{
    return int(m_readBytesExpected) + kReplyHeaderLength;
}

bool ProtocolTransferArm::isRead(uint8_t request)
{
    return request & (kRead | kValueMatch);
}

QByteArray ProtocolTransferArm::buildPayload(int room)
{
    int left = room - kHeaderLength;
    m_readBytesExpected = 0;
    QByteArray payload;
    payload.append('\0'); // DAP index
    payload.append('\0'); // transfer count, set below
    QList<bool> reads;
    while (!m_pairs.isEmpty() && reads.size() < kMaxTransfersPerPacket) {
        const auto [request, value] = m_pairs.first();
        const bool read = isRead(request);
        const int length = read ? kReadLength : kWriteLength;
        if (length > left)
            break;
        payload.append(static_cast<char>(request));
        if (read)
            m_readBytesExpected += 4;
        else
            appendU32(payload, value);
        left -= length;
        reads.append(read);
        m_pairs.removeFirst();
    }
    if (reads.isEmpty() && !m_pairs.isEmpty()) {
        // Not even one transfer fits: asking again would never end.
        fail(QStringLiteral("transfer of %1 bytes does not fit a packet room of %2")
                     .arg(isRead(m_pairs.first().first) ? kReadLength : kWriteLength)
                     .arg(room));
        m_pairs.clear();
        m_requestsDropped = true;
    }
    payload[1] = static_cast<char>(reads.size());
    m_packetsInFlight.enqueue(reads);
    m_complete = m_pairs.isEmpty();
    return payload;
}

int ProtocolTransferArm::getPayloadLength() const
{
    return m_pairs.isEmpty() ? 0 : int(m_pairs.size()) * kWriteLength + kHeaderLength;
}

void ProtocolTransferArm::parsePayload(const QByteArray &payload)
{
    // Reply: [0x05] executed count, DAP response, one u32 per executed read.
    const QList<bool> reads
            = m_packetsInFlight.isEmpty() ? QList<bool>() : m_packetsInFlight.dequeue();
    if (payload.size() < 2) {
        failMalformed(QStringLiteral("%1, expected at least %2")
                              .arg(replyOf(payload.size()))
                              .arg(3));
        return;
    }
    const int executed = static_cast<uint8_t>(payload.at(0));
    const auto response = static_cast<uint8_t>(payload.at(1));
    int readsExecuted = 0;
    for (int i = 0; i < qMin(executed, int(reads.size())); ++i)
        readsExecuted += reads.at(i) ? 1 : 0;
    const int announced = readsExecuted * 4;
    const int held = int(payload.size()) - 2;
    // Whole words only, so that the words of later replies stay aligned.
    m_response.append(payload.constData() + 2, qMin(announced, held / 4 * 4));

    if (response != kResponseOk) {
        fail(QStringLiteral("DAP response %1 after %2 of %3 transfers")
                     .arg(response)
                     .arg(executed)
                     .arg(reads.size()));
    } else if (executed != reads.size()) {
        fail(QStringLiteral("probe executed %1 of %2 transfers").arg(executed).arg(reads.size()));
    } else if (held < announced) {
        failMalformed(QStringLiteral("%1 holds %2 of the %3 read bytes of its %4 reads")
                              .arg(replyOf(payload.size()))
                              .arg(held)
                              .arg(announced)
                              .arg(readsExecuted));
    } else if (!m_requestsDropped) {
        m_status = 0;
    }
}
