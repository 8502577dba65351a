/*
 * Collects request units in one byte buffer and sends them in as many packets as the room
 * requires. addRequest appends units; buildPayload walks the buffer from the front, takes whole
 * units while request and reply both fit, and removes what it took. parsePayload adds the data
 * words of each reply to m_response, so the answers of several packets line up in request order
 * until they are taken out.
 */
#include "link/protocol/protocoltransfer1.h"

namespace {
constexpr uint8_t kValueIs32Bit = 0x01;
constexpr uint8_t kReturnsData = 0x02;
constexpr uint8_t kCarriesData = 0x04;
} // namespace

ProtocolTransfer1::ProtocolTransfer1(uint32_t bitShift, uint8_t width)
    : ProtocolCommand(kCommandId)
    , m_bitShift(bitShift)
    , m_width(width)
{
    // Nothing to send until a request is added.
    m_complete = true;
}

void ProtocolTransfer1::addRequest(uint8_t request, uint8_t argument, uint32_t value)
{
    m_requests.append(static_cast<char>(request));
    m_requests.append(static_cast<char>(argument));
    // Bit 0 is tested first: such a value goes out whole and unshifted.
    if (request & kValueIs32Bit) {
        appendU32(m_requests, value);
    } else if (request & kCarriesData) {
        // The modulo keeps the shift below 32, as a wider one is undefined in C++. With a bit
        // shift of 4 and a width of 2, the value 0x123 becomes 0x1230 and goes out as 30 12.
        const uint32_t shifted = value << (m_bitShift % 32);
        // A width above 4 is filled up with zero bytes.
        for (int i = 0; i < m_width; ++i)
            m_requests.append(static_cast<char>(i < 4 ? (shifted >> (8 * i)) & 0xFF : 0));
    }
    m_complete = false;
}

void ProtocolTransfer1::addRequest(uint8_t request, uint8_t argument, const QByteArray &data)
{
    // buildPayload finds the next unit from the request byte alone, so with the carries-data bit
    // set the data must be four bytes for a 32-bit request and m_width bytes otherwise.
    m_requests.append(static_cast<char>(request));
    m_requests.append(static_cast<char>(argument));
    m_requests.append(data);
    m_complete = false;
}

QByteArray ProtocolTransfer1::getResponse()
{
    QByteArray out;
    out.swap(m_response);
    return out;
}

int ProtocolTransfer1::getResponseLength() const
{
    // Describes the packet built last, as each buildPayload call replaces the expected length.
    return m_expectedReplyLength + kReplyHeaderLength;
}

int ProtocolTransfer1::unitLength(uint8_t request) const
{
    if ((request & kValueIs32Bit) && (request & kCarriesData))
        return 2 + 4;
    if (request & kCarriesData)
        return 2 + m_width;
    // A 32-bit request without data (codes 17, 35) keeps its four value bytes in the buffer; the
    // walk meets them as two further units of two bytes, which the probe executes as no-ops.
    return 2;
}

int ProtocolTransfer1::unitReplyLength(uint8_t request) const
{
    if (!(request & kReturnsData))
        return 0;
    return (request & kValueIs32Bit) ? 4 : m_width;
}

QByteArray ProtocolTransfer1::buildPayload(int room)
{
    const int limit = room - kHeaderLength;
    int taken = 0;
    int replyLength = 0;
    uint16_t units = 0;
    while (taken < m_requests.size()) {
        const auto request = static_cast<uint8_t>(m_requests.at(taken));
        // Cut at the end of the buffer, so that the walk never reads past it.
        const int length = qMin(unitLength(request), int(m_requests.size()) - taken);
        const int reply = unitReplyLength(request);
        // Limits both directions. A room of 62 leaves 54 bytes: at width 4 that is nine write
        // units of 6 bytes, but only 13 read units, since a 14th would raise the reply data from
        // 52 to 56 bytes.
        if (taken + length > limit || replyLength + reply >= limit)
            break;
        taken += length;
        replyLength += reply;
        ++units;
    }
    if (units == 0 && !m_requests.isEmpty()) {
        // The unit would not fit even an empty packet: asking again would never end.
        const auto request = static_cast<uint8_t>(m_requests.at(0));
        fail(QStringLiteral("request unit of %1 bytes does not fit a packet room of %2")
                     .arg(unitLength(request))
                     .arg(room));
        m_requests.clear();
    }

    m_expectedReplyLength = static_cast<uint16_t>(replyLength);
    QByteArray payload;
    payload.reserve(kHeaderLength + taken);
    // The count leads the payload but is known only after the walk, so the header is written here.
    appendU16(payload, units);
    payload.append(static_cast<char>(m_width));
    payload.append('\0');
    appendU32(payload, 0);
    payload.append(m_requests.constData(), taken);
    m_requests.remove(0, taken);
    m_complete = m_requests.isEmpty();
    return payload;
}

int ProtocolTransfer1::getPayloadLength() const
{
    return m_requests.isEmpty() ? 0 : int(m_requests.size()) + kHeaderLength;
}

void ProtocolTransfer1::parsePayload(const QByteArray &payload)
{
    // Reply: [0x05] u16 count, count data words of `width` bytes.
    if (payload.size() < 2) {
        failMalformed(QStringLiteral("%1, expected at least %2")
                              .arg(replyOf(payload.size()))
                              .arg(3));
        return;
    }
    const int count = readU16(payload, 0);
    const int announced = count * m_width;
    const int held = int(payload.size()) - 2;
    // Whole words only, so that the words of later replies stay aligned.
    const int wholeWords = m_width == 0 ? 0 : held / m_width * m_width;
    // Words that did arrive are kept even when the reply is short. At width 4, a count of 3
    // announces 12 bytes; if 10 are held, 8 are stored and the reply is marked malformed. Bytes
    // beyond the announced ones are dropped.
    m_response.append(payload.constData() + 2, qMin(announced, wholeWords));
    if (held < announced)
        failMalformed(QStringLiteral("%1 holds %2 of the %3 data bytes its count of %4 announces")
                              .arg(replyOf(payload.size()))
                              .arg(held)
                              .arg(announced)
                              .arg(count));
}

QSharedPointer<ProtocolTransfer1> makeProtocolTransfer1(uint32_t bitShift, uint8_t width)
{
    // create allocates the object together with its reference count.
    return QSharedPointer<ProtocolTransfer1>::create(bitShift, width);
}
