#pragma once

#include "link/protocol/protocolcommand.h"

// The probe's delay command (id 0x09): the probe waits the given number of microseconds before
// it executes the next queued command.
class BRISKTAP_CORE_EXPORT ProtocolDelay : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x09;

    explicit ProtocolDelay(uint32_t value);

    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    QByteArray m_value;
};
