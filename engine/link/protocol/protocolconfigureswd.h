#pragma once

#include "link/protocol/protocolcommand.h"

// CMSIS-DAP DAP_SWD_Configure (id 0x13 on the SWD port): turnaround period and data phase.
class BRISKTAP_CORE_EXPORT ProtocolConfigureSwd : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x13;

    explicit ProtocolConfigureSwd(uint8_t configuration);

    // A copy of the reply data (none: the reply is a status byte).
    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    uint8_t m_configuration;
};
