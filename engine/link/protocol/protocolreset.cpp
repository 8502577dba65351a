/*
 * Sends one reset line level in a single packet and takes nothing but the echo from the reply.
 */
#include "link/protocol/protocolreset.h"

ProtocolReset::ProtocolReset(uint8_t level)
    : ProtocolCommand(kCommandId)
    , m_level(1, static_cast<char>(level))
{ }

QByteArray ProtocolReset::getResponse()
{
    return {};
}

int ProtocolReset::getResponseLength() const
{
    return 1;
}

QByteArray ProtocolReset::buildPayload(int)
{
    QByteArray payload;
    // The swap empties m_level, so getPayloadLength reports nothing left to send.
    payload.swap(m_level);
    m_complete = true;
    return payload;
}

int ProtocolReset::getPayloadLength() const
{
    return int(m_level.size());
}

void ProtocolReset::parsePayload(const QByteArray &)
{
    // The echo is all the reply says.
}
