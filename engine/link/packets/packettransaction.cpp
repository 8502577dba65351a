/*
 * Carries one request out and its reply in, as a small state machine that does no I/O itself. The
 * sender calls nextPacket() until isSent(), then feeds what it reads to addReceived() until
 * isReceived(). Control replies are then tested with isForeignReply(), dropped with discardReply()
 * if they belong to another request, and unpacked by parseControlReply(); getReply() hands out the
 * bytes with an echo check.
 */
#include "link/packets/packettransaction.h"

#include <QtEndian>
#include <cstring>

PacketTransaction::PacketTransaction(Kind kind, int packetSize, const QByteArray &request)
    : m_kind(kind)
    , m_packetSize(packetSize)
    , m_request(request)
{
    // Both values are taken now because nextPacket() consumes m_request: the mode must not change
    // as the request shrinks, and the first byte is still needed when the reply comes. A request
    // of exactly the packet size goes whole.
    m_fragmenting = m_request.size() > m_packetSize;
    if (!m_request.isEmpty())
        m_firstByte = static_cast<uint8_t>(m_request.at(0));
}

PacketTransaction PacketTransaction::control(int packetSize, const uint8_t *request,
                                             int requestLength, int expectedReplyLength,
                                             uint16_t sequence)
{
    // A negative length would make QByteArray look for a terminating zero, so it is clamped to an
    // empty request.
    PacketTransaction transaction(
            Control, packetSize,
            QByteArray(reinterpret_cast<const char *>(request), qMax(0, requestLength)));
    transaction.m_expectedReplyLength = expectedReplyLength;
    // Replaces the larger raw limit as the bound on reassembled fragments in addReceived().
    transaction.m_maxReplyLength = kControlReplyMax;
    transaction.m_sequence = sequence;
    return transaction;
}

QByteArray PacketTransaction::controlRequest(uint8_t group, uint8_t command, uint16_t sequence,
                                             const QByteArray &payload)
{
    QByteArray request(kControlHeaderLength, '\0');
    request[0] = static_cast<char>(kControlLead);
    request[1] = static_cast<char>(group);
    request[2] = static_cast<char>(command);
    qToLittleEndian(sequence, request.data() + kControlSequenceOffset);
    request[kControlStatusOffset] = static_cast<char>(kControlRequestMark);
    // Counts the payload without the end byte: 10 payload bytes announce 10 in a packet of 19.
    qToLittleEndian(static_cast<uint16_t>(payload.size()), request.data() + kControlLengthOffset);
    request.append(payload);
    request.append(static_cast<char>(kControlEnd));
    return request;
}

PacketTransaction PacketTransaction::raw(int packetSize, const QByteArray &request)
{
    return PacketTransaction(Raw, packetSize, request);
}

PacketTransaction PacketTransaction::raw(int packetSize, const char *data, int length)
{
    return PacketTransaction(Raw, packetSize, QByteArray(data, qMax(0, length)));
}

void PacketTransaction::prefillReplyRecord(uint8_t *record)
{
    std::memset(record, 0, kControlRecordLength);
    record[0] = kControlLead;
    record[1] = 0xFF;
    record[2] = 0xFF;
    record[kControlStatusOffset] = kControlRequestMark;
}

QByteArray PacketTransaction::nextPacket()
{
    if (!m_fragmenting) {
        m_allSent = true;
        QByteArray whole;
        whole.swap(m_request);
        return whole;
    }
    // The closing fragment takes a call of its own, so isSent() stays false after the last data
    // fragment. With a packet size of 64, a 130-byte request goes as 61, 61 and 8 data bytes, then
    // the closing fragment.
    if (m_request.isEmpty()) {
        m_allSent = true;
        QByteArray closing(kFragmentHeaderLength, '\0');
        closing[0] = static_cast<char>(kClosingFragment);
        return closing;
    }
    // At least one data byte per fragment, whatever a broken packet size says.
    const int room = qMax(1, m_packetSize - kFragmentHeaderLength);
    const int length = qMin(room, int(m_request.size()));
    QByteArray fragment;
    fragment.reserve(kFragmentHeaderLength + length);
    fragment.append(static_cast<char>(kDataFragment));
    char raw[2];
    qToLittleEndian(static_cast<uint16_t>(length), raw);
    fragment.append(raw, 2);
    fragment.append(m_request.constData(), length);
    m_request.remove(0, length);
    return fragment;
}

bool PacketTransaction::addReceived(const QByteArray &packet)
{
    if (packet.isEmpty())
        return true;
    const auto lead = static_cast<uint8_t>(packet.at(0));
    if (lead != kDataFragment && lead != kClosingFragment) {
        // Assigned, not appended: an unfragmented reply replaces fragments gathered before it.
        m_reply = packet;
        m_replyComplete = true;
        return true;
    }
    if (packet.size() < kFragmentHeaderLength) {
        m_error = (packet.size() == 1 ? QStringLiteral("fragment of 1 byte")
                                      : QStringLiteral("fragment of %1 bytes").arg(packet.size()))
                + QStringLiteral(", shorter than its 3-byte header");
        return false;
    }
    if (lead == kClosingFragment) {
        m_replyComplete = true;
        return true;
    }
    // The announced length decides what is kept, so padding behind the data is ignored: a 64-byte
    // packet announcing 10 adds 10 bytes.
    const int length = qFromLittleEndian<uint16_t>(packet.constData() + 1);
    const int held = int(packet.size()) - kFragmentHeaderLength;
    if (length > held) {
        m_error = QStringLiteral("fragment announces %1 data bytes and holds %2")
                          .arg(length)
                          .arg(held);
        return false;
    }
    // A peer that keeps sending fragments must not make one exchange hold without bound.
    if (m_reply.size() + length > m_maxReplyLength) {
        m_error = QStringLiteral("fragments add up to more than %1 bytes, the longest reply")
                          .arg(m_maxReplyLength);
        m_reply.clear();
        return false;
    }
    m_reply.append(packet.constData() + kFragmentHeaderLength, length);
    return true;
}

bool PacketTransaction::isForeignReply() const
{
    if (m_kind != Control || !m_replyComplete || m_reply.isEmpty())
        return false;
    if (static_cast<uint8_t>(m_reply.at(0)) != kControlLead)
        return true;
    // A reply under 5 bytes holds no full sequence number and is not called foreign;
    // parseControlReply() rejects it as too short.
    return m_reply.size() >= kControlSequenceOffset + 2
            && qFromLittleEndian<uint16_t>(m_reply.constData() + kControlSequenceOffset)
            != m_sequence;
}

void PacketTransaction::discardReply()
{
    // The sent state stays, so waiting for another reply does not send the request again.
    m_reply.clear();
    m_replyComplete = false;
}

QByteArray PacketTransaction::getReply(bool &firstByteMatches) const
{
    firstByteMatches = !m_reply.isEmpty() && static_cast<uint8_t>(m_reply.at(0)) == m_firstByte;
    return m_reply;
}

bool PacketTransaction::parseControlReply(uint8_t *record, bool &sequenceMatches)
{
    const int headerBytes = qMin(int(m_reply.size()), kControlHeaderLength);
    std::memcpy(record, m_reply.constData(), headerBytes);
    // This count includes the end byte when it arrived; the cap stops a full 1409-byte reply from
    // writing its end byte past the record.
    const int payloadBytes = qMin(int(m_reply.size()) - headerBytes, kControlPayloadMax);
    std::memcpy(record + kControlHeaderLength, m_reply.constData() + headerBytes, payloadBytes);

    // Set before the length checks, so the caller gets a defined value even when the result is
    // false.
    sequenceMatches = m_reply.size() >= kControlSequenceOffset + 2
            && qFromLittleEndian<uint16_t>(m_reply.constData() + kControlSequenceOffset)
                    == m_sequence;
    if (m_reply.size() < kControlHeaderLength) {
        m_error = QStringLiteral("control reply of %1 bytes, expected at least %2")
                          .arg(m_reply.size())
                          .arg(kControlHeaderLength);
        return false;
    }
    const int announced = qFromLittleEndian<uint16_t>(m_reply.constData() + kControlLengthOffset);
    if (announced > payloadBytes) {
        m_error = QStringLiteral("control reply announces %1 payload bytes and holds %2")
                          .arg(announced)
                          .arg(payloadBytes);
        return false;
    }
    return true;
}
