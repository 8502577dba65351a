#pragma once

#include "link/protocol/protocolcommand.h"

// The probe's reset line command (id 0x0A), queued form: one byte, the line level.
class BRISKTAP_CORE_EXPORT ProtocolReset : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x0A;

    explicit ProtocolReset(uint8_t level);

    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    QByteArray m_level;
};
