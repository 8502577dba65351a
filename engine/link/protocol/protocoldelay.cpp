/*
 * Sends one delay value, encoded as four little-endian bytes at construction, in a single packet.
 */
#include "link/protocol/protocoldelay.h"

ProtocolDelay::ProtocolDelay(uint32_t value)
    : ProtocolCommand(kCommandId)
{
    appendU32(m_value, value);
}

QByteArray ProtocolDelay::getResponse()
{
    return {};
}

int ProtocolDelay::getResponseLength() const
{
    return 2;
}

QByteArray ProtocolDelay::buildPayload(int)
{
    QByteArray payload;
    // The swap empties m_value, so getPayloadLength drops to 0 once the packet is built.
    payload.swap(m_value);
    m_complete = true;
    return payload;
}

int ProtocolDelay::getPayloadLength() const
{
    return int(m_value.size());
}

void ProtocolDelay::parsePayload(const QByteArray &)
{
    // The echo is all the reply says.
}
