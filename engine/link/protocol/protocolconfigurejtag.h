#pragma once

#include "link/protocol/protocolcommand.h"

// CMSIS-DAP DAP_JTAG_Configure (id 0x15): the IR length of every device on the scan chain.
class BRISKTAP_CORE_EXPORT ProtocolConfigureJtag : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x15;
    // Devices one packet can describe: the count is a single byte.
    static constexpr int kMaxDevices = 255;

    explicit ProtocolConfigureJtag(const QByteArray &irLengths);

    // A copy of the reply data (none: the reply is a status byte).
    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    QByteArray m_irLengths;
};
