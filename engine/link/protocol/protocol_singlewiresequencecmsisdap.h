#pragma once

#include "link/protocol/protocolcommand.h"

// CMSIS-DAP DAP_SWJ_Sequence (id 0x12): bits clocked out on SWDIO/TMS, e.g. the JTAG-to-SWD switch.
class BRISKTAP_CORE_EXPORT Protocol_SingleWireSequenceCmsisdap : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x12;
    // The bit count is one byte with 0 meaning 256 bits, so one packet carries at most 32 bytes.
    static constexpr int kMaxBytesPerPacket = 32;

    explicit Protocol_SingleWireSequenceCmsisdap(const QByteArray &sequence);

    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    QByteArray m_sequence;
};
