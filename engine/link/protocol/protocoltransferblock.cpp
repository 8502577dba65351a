/*
 * Repeats a set of requests for a number of cycles in as few packets as the room allows, and turns
 * the reply words into a byte stream. addRequest fills m_items before sending starts. Each
 * buildPayload asks cyclesFor how many cycles fit, writes the header, the requests and the data
 * words of those cycles, and lowers m_cyclesLeft until m_complete is set. The items keep their
 * word position between packets, so a later packet goes on where the previous one stopped.
 * parsePayload appends the shifted words to m_response.
 */
#include "link/protocol/protocoltransferblock.h"

#include <limits>
#include <type_traits>

namespace {

constexpr uint8_t kReturnsData = 0x02;
constexpr uint8_t kCarriesData = 0x04;

template<typename T> uint32_t wordValue(const T &word)
{
    if constexpr (std::is_same_v<T, DataType24>)
        return word.value;
    else
        return static_cast<uint32_t>(word);
}

} // namespace

template<typename T>
ProtocolTransferBlock<T>::ProtocolTransferBlock(uint32_t bitShift, uint32_t cycles)
    : ProtocolCommand(kCommandId)
    , m_cyclesLeft(cycles)
    , m_bitShift(bitShift)
{
    m_complete = cycles == 0;
}

template<typename T> int ProtocolTransferBlock<T>::wordWidth()
{
    if constexpr (std::is_same_v<T, DataType24>)
        return 3;
    else
        return int(sizeof(T));
}

template<typename T>
void ProtocolTransferBlock<T>::addRequest(uint8_t request, uint8_t argument, const QList<T> &words)
{
    m_items.append({request, argument, words, 0});
    // These counts are the divisors in cyclesFor. An item with neither bit set costs its two
    // request bytes in every packet but no data word.
    if (request & kCarriesData)
        ++m_writeItems;
    else if (request & kReturnsData)
        ++m_readItems;
}

template<typename T> int ProtocolTransferBlock<T>::getResponseLength() const
{
    return int(m_readCyclesPerPacket) * wordWidth() + kReplyHeaderLength;
}

template<typename T> int ProtocolTransferBlock<T>::getPayloadLength() const
{
    return 0;
}

template<typename T> uint32_t ProtocolTransferBlock<T>::cyclesFor(int room)
{
    // Each item takes two request bytes before the words start. With a room of 64, two items and
    // 4-byte words, (64 - 4 - 8) / 4 gives 13 slots: 13 cycles for one write item, 6 for two.
    const int wordSlots = (room - 2 * int(m_items.size()) - kHeaderLength) / wordWidth();
    uint32_t cycles = qMin<uint32_t>(m_cyclesLeft, std::numeric_limits<uint16_t>::max());
    m_readCyclesPerPacket = 0;
    // Must come before the divisions: a negative slot count would turn into a huge unsigned
    // number, and the item count has to fit its single header byte.
    if (wordSlots < 0 || m_items.size() > std::numeric_limits<uint8_t>::max())
        return 0;
    if (m_writeItems > 0)
        cycles = qMin<uint32_t>(cycles, uint32_t(wordSlots) / m_writeItems);
    if (m_readItems > 0) {
        m_readCyclesPerPacket = uint32_t(wordSlots) / m_readItems;
        cycles = qMin(cycles, m_readCyclesPerPacket);
    }
    return cycles;
}

template<typename T> QByteArray ProtocolTransferBlock<T>::buildPayload(int room)
{
    const int width = wordWidth();
    const uint32_t cycles = cyclesFor(room);
    if (cycles == 0 && m_cyclesLeft > 0) {
        // Asking again would give the same empty packet for ever.
        fail(QStringLiteral("one cycle of %1 items does not fit a packet room of %2")
                     .arg(m_items.size())
                     .arg(room));
        m_cyclesLeft = 0;
    }

    QByteArray payload;
    appendU16(payload, static_cast<uint16_t>(cycles));
    payload.append(static_cast<char>(width));
    payload.append(static_cast<char>(m_items.size()));
    appendU32(payload, 0);
    for (const Item &item : std::as_const(m_items)) {
        payload.append(static_cast<char>(item.request));
        payload.append(static_cast<char>(item.argument));
    }
    for (uint32_t cycle = 0; cycle < cycles; ++cycle) {
        // Words are interleaved by cycle, not by item: two write items A and B give A0 B0 A1 B1.
        // An item whose list is used up adds no bytes.
        for (Item &item : m_items) {
            if (item.next >= item.words.size())
                continue;
            const uint32_t word = wordValue(item.words.at(item.next++));
            for (int i = 0; i < width; ++i)
                payload.append(static_cast<char>((word >> (8 * i)) & 0xFF));
        }
    }
    m_cyclesLeft -= cycles;
    m_complete = m_cyclesLeft == 0;
    return payload;
}

template<typename T> uint32_t ProtocolTransferBlock<T>::convertReplyWord(uint32_t word) const
{
    // A 24-bit reply of 0x000007 becomes 0x000003. For the other widths the modulo keeps the shift
    // below 32, since shifting a 32-bit value by 32 or more is undefined in C++.
    if constexpr (std::is_same_v<T, DataType24>)
        return (word >> 1) & 0x7FFFFF;
    else
        return word >> (m_bitShift % 32);
}

template<typename T> void ProtocolTransferBlock<T>::parsePayload(const QByteArray &payload)
{
    // Reply: [0x06] u16 count, count words of the block's width.
    if (payload.size() < 2) {
        failMalformed(QStringLiteral("%1, expected at least %2")
                              .arg(replyOf(payload.size()))
                              .arg(3));
        return;
    }
    const int width = wordWidth();
    const int count = readU16(payload, 0);
    const int held = int(payload.size() - 2) / width;
    // Bounded by both the announced count and the whole words present, so a partial last word is
    // never read. Words that did arrive are kept even when the reply is then reported as
    // malformed.
    for (int i = 0; i < qMin(count, held); ++i) {
        uint32_t word = 0;
        for (int b = 0; b < width; ++b)
            word |= uint32_t(static_cast<uint8_t>(payload.at(2 + i * width + b))) << (8 * b);
        const uint32_t converted = convertReplyWord(word);
        for (int b = 0; b < width; ++b)
            m_response.append(static_cast<char>((converted >> (8 * b)) & 0xFF));
    }
    if (held < count)
        failMalformed(QStringLiteral("%1 holds %2 of the %3 words its count announces")
                              .arg(replyOf(payload.size()))
                              .arg(held)
                              .arg(count));
}

// The member definitions live in this source file, so another word type needs a line here and a
// matching extern declaration in the header, or its users will not link.
template class ProtocolTransferBlock<uint8_t>;
template class ProtocolTransferBlock<uint16_t>;
template class ProtocolTransferBlock<DataType24>;
template class ProtocolTransferBlock<uint32_t>;
