/*
 * Sends the IR lengths of a scan chain as a count and one byte per device, and takes the status
 * from the reply. The list is never split: one that is too long for the count byte or the packet
 * is refused, which completes the command with an error status.
 */
#include "link/protocol/protocolconfigurejtag.h"

ProtocolConfigureJtag::ProtocolConfigureJtag(const QByteArray &irLengths)
    : ProtocolCommand(kCommandId)
    , m_irLengths(irLengths)
{ }

QByteArray ProtocolConfigureJtag::getResponse()
{
    return m_response;
}

int ProtocolConfigureJtag::getResponseLength() const
{
    return 1;
}

QByteArray ProtocolConfigureJtag::buildPayload(int room)
{
    // The whole chain goes in one packet, counted by one byte.
    if (m_irLengths.size() > kMaxDevices) {
        refuse(QStringLiteral("%1 IR lengths, the count byte carries at most %2")
                       .arg(m_irLengths.size())
                       .arg(kMaxDevices));
        return QByteArray();
    }
    // The count byte is included: four devices need a room of 5.
    if (getPayloadLength() > room) {
        refuse(QStringLiteral("%1 IR lengths need %2 bytes, the packet has room for %3")
                       .arg(m_irLengths.size())
                       .arg(getPayloadLength())
                       .arg(qMax(room, 0)));
        return QByteArray();
    }
    QByteArray payload;
    payload.append(static_cast<char>(m_irLengths.size()));
    payload.append(m_irLengths);
    m_complete = true;
    return payload;
}

int ProtocolConfigureJtag::getPayloadLength() const
{
    // Sending does not shrink this, as m_irLengths is kept; m_complete tells that the packet was
    // built.
    return int(m_irLengths.size()) + 1;
}

void ProtocolConfigureJtag::parsePayload(const QByteArray &payload)
{
    if (payload.isEmpty()) {
        failMalformed(QStringLiteral("%1, expected at least %2").arg(replyOf(0)).arg(2));
        return;
    }
    m_status = static_cast<uint8_t>(payload.at(0));
}
