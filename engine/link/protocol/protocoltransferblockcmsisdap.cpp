#include "link/protocol/protocoltransferblockcmsisdap.h"

namespace {
// Request bytes before the words: DAP index, u16 count, request byte.
constexpr int kHeaderLength = 4;
// Reply bytes before the words: echoed id, u16 count, DAP response.
constexpr int kReplyHeaderLength = 4;
} // namespace

ProtocolTransferBlockCmsisdap::ProtocolTransferBlockCmsisdap()
    : ProtocolCommand(kCommandId)
{
    // Nothing to send until a read or write is set.
    m_complete = true;
}

void ProtocolTransferBlockCmsisdap::restart(uint8_t request, uint16_t count)
{
    // Set-up happens between batches, when no packet of this block waits for its reply: what the
    // queue still holds belongs to a batch that stopped early, and its replies were drained.
    m_packetsInFlight.clear();
    m_wordsDropped = false;
    m_request = request;
    m_wordsLeft = count;
    m_complete = false;
}

void ProtocolTransferBlockCmsisdap::setRead(uint8_t request, uint16_t count)
{
    restart(request, count);
    m_words.clear();
}

void ProtocolTransferBlockCmsisdap::setWrite(uint8_t request, const QList<uint32_t> &words)
{
    // The count field is 16 bits wide; a longer list would be cut short on the wire anyway.
    restart(request, static_cast<uint16_t>(qMin<qsizetype>(words.size(), 0xFFFF)));
    m_words = words.mid(0, m_wordsLeft);
}

QByteArray ProtocolTransferBlockCmsisdap::getResponse()
{
    QByteArray out;
    out.swap(m_response);
    return out;
}

int ProtocolTransferBlockCmsisdap::getResponseLength() const
{
    return m_readBytesExpected + kReplyHeaderLength;
}

QByteArray ProtocolTransferBlockCmsisdap::buildPayload(int room)
{
    const int fit = qMax(0, (room - kHeaderLength) / 4);
    const auto n = static_cast<uint16_t>(qMin(fit, int(m_wordsLeft)));
    if (n == 0 && m_wordsLeft > 0) {
        // Not even one word fits: asking again would never end.
        fail(QStringLiteral("block word does not fit a packet room of %1").arg(room));
        m_wordsLeft = 0;
        m_words.clear();
        m_wordsDropped = true;
    }
    m_wordsLeft -= n;
    const bool writing = !m_words.isEmpty();
    m_readBytesExpected = writing ? 0 : 4 * n;

    QByteArray payload;
    payload.reserve(kHeaderLength + (writing ? 4 * n : 0));
    payload.append('\0'); // DAP index
    appendU16(payload, n);
    payload.append(static_cast<char>(m_request));
    if (writing) {
        for (int i = 0; i < n; ++i)
            appendU32(payload, m_words.at(i));
        m_words.remove(0, n);
    }
    m_packetsInFlight.enqueue({n, !writing});
    m_complete = m_wordsLeft == 0;
    return payload;
}

int ProtocolTransferBlockCmsisdap::getPayloadLength() const
{
    return m_wordsLeft == 0 ? 0 : m_wordsLeft * 4 + kHeaderLength;
}

void ProtocolTransferBlockCmsisdap::parsePayload(const QByteArray &payload)
{
    // Reply: [0x06] u16 count, DAP response, count words for a read.
    const PacketInFlight sent
            = m_packetsInFlight.isEmpty() ? PacketInFlight{0, false} : m_packetsInFlight.dequeue();
    if (payload.size() < 3) {
        failMalformed(QStringLiteral("%1, expected at least %2")
                              .arg(replyOf(payload.size()))
                              .arg(4));
        return;
    }
    const int count = readU16(payload, 0);
    const auto response = static_cast<uint8_t>(payload.at(2));
    // A write reply carries no words, whatever the count says.
    const int announced = sent.read ? qMin(count, sent.words) * 4 : 0;
    const int held = int(payload.size()) - 3;
    // Whole words only, so that the words of later replies stay aligned.
    m_response.append(payload.constData() + 3, qMin(announced, held / 4 * 4));

    if (response != kResponseOk)
        fail(QStringLiteral("DAP response %1 after %2 of %3 words")
                     .arg(response)
                     .arg(count)
                     .arg(sent.words));
    else if (count != sent.words)
        fail(QStringLiteral("probe transferred %1 of %2 words").arg(count).arg(sent.words));
    else if (held < announced)
        failMalformed(QStringLiteral("%1 holds %2 of the %3 bytes of its %4 words")
                              .arg(replyOf(payload.size()))
                              .arg(held)
                              .arg(announced)
                              .arg(count));
    else if (!m_wordsDropped)
        m_status = 0;
}
