/*
 * Frames queued probe commands and checks their replies, leaving the payloads to the derived
 * classes. getPacket lets buildPayload fill the room and puts the command id in front;
 * parseResponse checks the echoed id and hands the rest to parsePayload. A long command may need
 * several packets, so getPacket can be called until m_complete is set.
 */
#include "link/protocol/protocolcommand.h"

#include <QtEndian>

ProtocolCommand::ProtocolCommand(uint8_t commandId)
    : m_commandId(commandId)
{ }

QByteArray ProtocolCommand::getPacket(int maxLength, bool isLast, bool windowFull)
{
    // Two bytes of the room go to the lead byte and the command id.
    m_refused = false;
    // buildPayload may call refuse, so m_refused is cleared before this call and read after it.
    const QByteArray payload = buildPayload(maxLength - 2);
    if (m_refused)
        return QByteArray();
    // The test below needs m_complete as buildPayload left it: with isLast set, the lead byte
    // stays while the command has requests left.
    QByteArray packet;
    packet.reserve(payload.size() + 2);
    // Without the lead byte the probe knows the host now waits for the replies.
    if (!windowFull && !(isLast && m_complete))
        packet.append(static_cast<char>(m_leadByte));
    packet.append(static_cast<char>(m_commandId));
    packet.append(payload);
    return packet;
}

QByteArray ProtocolCommand::getResponse()
{
    return m_response;
}

void ProtocolCommand::parseResponse(const QByteArray &reply)
{
    if (reply.isEmpty())
        return;
    const auto echoed = static_cast<uint8_t>(reply.at(0));
    m_lastReplyLackedEcho = echoed != m_commandId;
    // Cleared before parsePayload runs, which may set it through failMalformed.
    m_lastReplyMalformed = false;
    if (m_lastReplyLackedEcho) {
        fail(QStringLiteral("reply to command 0x%1 starts with 0x%2")
                     .arg(m_commandId, 2, 16, QLatin1Char('0'))
                     .arg(echoed, 2, 16, QLatin1Char('0')));
        return;
    }
    parsePayload(reply.mid(1));
}

int ProtocolCommand::getRequestLength() const
{
    const int payloadLength = getPayloadLength();
    // The extra byte is the command id; the lead byte is not counted.
    return payloadLength == 0 ? 0 : payloadLength + 1;
}

bool ProtocolCommand::isComplete() const
{
    return m_complete;
}

int ProtocolCommand::getStatus() const
{
    return m_status;
}

void ProtocolCommand::takeWord(uint32_t &out)
{
    if (m_response.size() < 4)
        return;
    // Each call uses up four bytes, so words come out in reply order.
    out = readU32(m_response, 0);
    m_response.remove(0, 4);
}

void ProtocolCommand::fail(const QString &reason)
{
    m_status = kStatusBadReply;
    m_error = reason;
}

void ProtocolCommand::failMalformed(const QString &reason)
{
    fail(reason);
    m_lastReplyMalformed = true;
}

void ProtocolCommand::refuse(const QString &reason)
{
    fail(reason);
    m_refused = true;
    m_complete = true;
}

void ProtocolCommand::discardUnsent()
{
    // Building takes requests out of the command; what is built here goes nowhere. Each round
    // must take something, so a command that stops shrinking ends the loop.
    constexpr int kLargestRoom = 0xFFFF;
    // The remaining length measures progress: a single-wire sequence of 70 bytes goes 71, 39, 7,
    // 0.
    int left = getPayloadLength();
    while (!m_complete && left > 0) {
        buildPayload(kLargestRoom);
        const int now = getPayloadLength();
        if (now >= left)
            break;
        left = now;
    }
    // Also reached when the loop broke off with requests left.
    m_complete = true;
}

QString ProtocolCommand::replyOf(int payloadLength)
{
    // Payload lengths leave out the echoed id, which is added here.
    const int length = payloadLength + 1;
    return length == 1 ? QStringLiteral("reply of 1 byte")
                       : QStringLiteral("reply of %1 bytes").arg(length);
}

void ProtocolCommand::appendU16(QByteArray &bytes, uint16_t value)
{
    char raw[2];
    qToLittleEndian(value, raw);
    bytes.append(raw, 2);
}

void ProtocolCommand::appendU32(QByteArray &bytes, uint32_t value)
{
    char raw[4];
    qToLittleEndian(value, raw);
    bytes.append(raw, 4);
}

uint16_t ProtocolCommand::readU16(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<uint16_t>(bytes.constData() + offset);
}

uint32_t ProtocolCommand::readU32(const QByteArray &bytes, int offset)
{
    // The caller makes sure that four bytes follow the offset, as takeWord does.
    return qFromLittleEndian<uint32_t>(bytes.constData() + offset);
}
