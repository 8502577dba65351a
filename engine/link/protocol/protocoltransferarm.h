#pragma once

#include "link/protocol/protocolcommand.h"

#include <QList>
#include <QPair>
#include <QQueue>

// CMSIS-DAP DAP_Transfer (id 0x05 on the SWD and JTAG ports): a list of DP/AP register accesses.
// Request bits: 0 APnDP, 1 RnW, 3:2 A[3:2], 4 value match.
class BRISKTAP_CORE_EXPORT ProtocolTransferArm : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x05;

    ProtocolTransferArm();

    void addRequest(uint8_t request, uint32_t value);

    // Hands the read data out and keeps none.
    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    // The transfer count is one byte.
    static constexpr int kMaxTransfersPerPacket = 255;
    static constexpr uint8_t kResponseOk = 1;

    static bool isRead(uint8_t request);

    QList<QPair<uint8_t, uint32_t>> m_pairs;
    uint32_t m_readBytesExpected = 0;
    // Requests were dropped because they could not fit a packet: no reply may clear that failure.
    bool m_requestsDropped = false;
    // Per packet sent and not yet answered: which of its transfers are reads, in order. Only reads
    // return data, so the executed count alone cannot say how many data bytes a reply holds.
    QQueue<QList<bool>> m_packetsInFlight;
};
