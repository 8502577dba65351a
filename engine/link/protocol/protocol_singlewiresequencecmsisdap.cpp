/*
 * Clocks out a bit sequence in packets of at most 32 bytes, each led by its bit count.
 * buildPayload takes the bytes for one packet off the front of m_sequence, and the command is
 * complete once that buffer is empty. Each reply then supplies one status byte.
 */
#include "link/protocol/protocol_singlewiresequencecmsisdap.h"

#include <algorithm>

Protocol_SingleWireSequenceCmsisdap::Protocol_SingleWireSequenceCmsisdap(const QByteArray &sequence)
    : ProtocolCommand(kCommandId)
    , m_sequence(sequence)
{
    // An empty sequence has nothing to send, and a bit count of 0 would ask for 256 bits.
    m_complete = m_sequence.isEmpty();
}

QByteArray Protocol_SingleWireSequenceCmsisdap::getResponse()
{
    return {};
}

int Protocol_SingleWireSequenceCmsisdap::getResponseLength() const
{
    return 2;
}

QByteArray Protocol_SingleWireSequenceCmsisdap::buildPayload(int room)
{
    // One byte of the room goes to the bit count.
    const int n = qMax(0, std::min({room - 1, int(m_sequence.size()), kMaxBytesPerPacket}));
    if (n == 0 && !m_sequence.isEmpty()) {
        fail(QStringLiteral("sequence byte does not fit a packet room of %1").arg(room));
        m_sequence.clear();
    }
    QByteArray payload;
    // A full 32 bytes make 256 bits, which the mask turns into 0; 7 bytes give 56.
    payload.append(static_cast<char>((8 * n) & 0xFF));
    payload.append(m_sequence.constData(), n);
    m_sequence.remove(0, n);
    m_complete = m_sequence.isEmpty();
    return payload;
}

int Protocol_SingleWireSequenceCmsisdap::getPayloadLength() const
{
    return m_sequence.isEmpty() ? 0 : int(m_sequence.size()) + 1;
}

void Protocol_SingleWireSequenceCmsisdap::parsePayload(const QByteArray &payload)
{
    if (payload.isEmpty()) {
        failMalformed(QStringLiteral("%1, expected at least %2").arg(replyOf(0)).arg(2));
        return;
    }
    m_status = static_cast<uint8_t>(payload.at(0));
}
