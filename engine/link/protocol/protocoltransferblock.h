#pragma once

#include "link/protocol/datatype24.h"
#include "link/protocol/protocolcommand.h"

#include <QList>
#include <QSharedPointer>

// The probe's transfer block (id 0x06 on the ports 3 to 11): one cycle of extended-transfer
// requests, each with an optional list of data words, repeated a number of times. Each packet
// carries the requests once and then as many cycles as its room allows, so long word streams
// cross the link in few packets. T is the word type: unsigned char, unsigned short, DataType24
// or unsigned int (1, 2, 3 or 4 bytes on the wire).
//
// Reply words are shifted right by the bit shift; 24-bit words by one bit and kept to 23 bits,
// whatever the shift.
template<typename T> class BRISKTAP_CORE_EXPORT ProtocolTransferBlock : public ProtocolCommand
{
public:
    static constexpr uint8_t kCommandId = 0x06;

    ProtocolTransferBlock(uint32_t bitShift, uint32_t cycles);

    // Request bits as the extended transfer's: bit 1 the item returns a word per cycle, bit 2 it
    // carries one (the next of `words`).
    void addRequest(uint8_t request, uint8_t argument, const QList<T> &words = {});

    int getResponseLength() const override;
    static int wordWidth();

protected:
    void parsePayload(const QByteArray &payload) override;
    QByteArray buildPayload(int room) override;
    int getPayloadLength() const override;

private:
    struct Item
    {
        uint8_t request;
        uint8_t argument;
        QList<T> words;
        int next = 0;
    };

    // u16 cycles, u8 width, u8 items, u32 0.
    static constexpr int kHeaderLength = 8;
    // The echoed id and the u16 count in front of the reply words.
    static constexpr int kReplyHeaderLength = 3;

    // Cycles one packet of this room can carry; 0 when not even one fits.
    uint32_t cyclesFor(int room);
    uint32_t convertReplyWord(uint32_t word) const;

    QList<Item> m_items;
    uint8_t m_writeItems = 0;
    uint8_t m_readItems = 0;
    uint32_t m_cyclesLeft;
    uint32_t m_bitShift;
    uint32_t m_readCyclesPerPacket = 0;
};

extern template class ProtocolTransferBlock<uint8_t>;
extern template class ProtocolTransferBlock<uint16_t>;
extern template class ProtocolTransferBlock<DataType24>;
extern template class ProtocolTransferBlock<uint32_t>;

template<typename T>
QSharedPointer<ProtocolTransferBlock<T>> makeProtocolTransferBlock(uint32_t bitShift,
                                                                   uint32_t cycles)
{
    return QSharedPointer<ProtocolTransferBlock<T>>::create(bitShift, cycles);
}
