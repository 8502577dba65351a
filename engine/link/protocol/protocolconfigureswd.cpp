/*
 * Sends one configuration byte and reads one status byte back. The first buildPayload call
 * completes the command, so it takes a single packet.
 */
#include "link/protocol/protocolconfigureswd.h"

ProtocolConfigureSwd::ProtocolConfigureSwd(uint8_t configuration)
    : ProtocolCommand(kCommandId)
    , m_configuration(configuration)
{ }

QByteArray ProtocolConfigureSwd::getResponse()
{
    return m_response;
}

int ProtocolConfigureSwd::getResponseLength() const
{
    return 1;
}

QByteArray ProtocolConfigureSwd::buildPayload(int)
{
    m_complete = true;
    return QByteArray(1, static_cast<char>(m_configuration));
}

int ProtocolConfigureSwd::getPayloadLength() const
{
    // Stays 1 after the packet is built, so m_complete is what ends the loop in discardUnsent.
    return 1;
}

void ProtocolConfigureSwd::parsePayload(const QByteArray &payload)
{
    if (payload.isEmpty()) {
        failMalformed(QStringLiteral("%1, expected at least %2").arg(replyOf(0)).arg(2));
        return;
    }
    m_status = static_cast<uint8_t>(payload.at(0));
}
