#pragma once

#include "link/protocol/protocolcommand.h"

#include <QSharedPointer>

// The probe's extended transfer (id 0x05 on the ports 3 to 11): a list of request units, each a
// request byte, an argument byte and optional data, executed by the probe's shift engine.
// Request bits: 0 = the value is a 32-bit field, 1 = the unit returns data, 2 = it carries data;
// the other bits go to the probe unchanged.
class BRISKTAP_CORE_EXPORT ProtocolTransfer1 : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x05;

    ProtocolTransfer1(uint32_t bitShift, uint8_t width);

    // Appends request, argument and, by the request bits, the 32-bit value or the shifted value's
    // lowest `width` bytes.
    void addRequest(uint8_t request, uint8_t argument, uint32_t value);
    // Appends request, argument and the data bytes as they are.
    void addRequest(uint8_t request, uint8_t argument, const QByteArray &data);

    // Hands the reply data out and keeps none.
    QByteArray getResponse() override;
    int getResponseLength() const override;

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    // The header in front of the units: u16 unit count, u8 width, u8 0, u32 0.
    static constexpr int kHeaderLength = 8;
    // Reply bytes in front of the data: the echoed id and the u16 count.
    static constexpr int kReplyHeaderLength = 3;

    int unitLength(uint8_t request) const;
    int unitReplyLength(uint8_t request) const;

    QByteArray m_requests;
    uint16_t m_expectedReplyLength = 0;
    uint32_t m_bitShift;
    uint8_t m_width;
};

BRISKTAP_CORE_EXPORT QSharedPointer<ProtocolTransfer1> makeProtocolTransfer1(uint32_t bitShift,
                                                                             uint8_t width);
