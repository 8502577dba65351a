#pragma once

#include "link/protocol/protocolcommand.h"

#include <QList>
#include <QQueue>

// CMSIS-DAP DAP_TransferBlock (id 0x06 on the SWD and JTAG ports): many reads or writes of one
// DP/AP register, typically DRW with auto-increment.
class BRISKTAP_CORE_EXPORT ProtocolTransferBlockCmsisdap : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x06;

    ProtocolTransferBlockCmsisdap();

    void setRead(uint8_t request, uint16_t count);
    void setWrite(uint8_t request, const QList<uint32_t> &words);

    // Hands the read data out and keeps none.
    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    static constexpr uint8_t kResponseOk = 1;

    void restart(uint8_t request, uint16_t count);

    uint8_t m_request = 0;
    QList<uint32_t> m_words;
    uint16_t m_wordsLeft = 0;
    uint16_t m_readBytesExpected = 0;
    // Words were dropped because not one fitted a packet: no reply may clear that failure.
    bool m_wordsDropped = false;
    // Per packet sent and not yet answered: its word count and whether it reads. Only a read reply
    // carries words, so the reply's count alone cannot say how many data bytes it holds.
    struct PacketInFlight
    {
        int words;
        bool read;
    };
    QQueue<PacketInFlight> m_packetsInFlight;
};
