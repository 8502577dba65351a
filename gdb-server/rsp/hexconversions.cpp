/*
 * Converts between the protocol's hex text and 32-bit values or bytes. The readers check every
 * character before Qt parses, since Qt would also take a prefix such as 0x or skip stray
 * characters.
 */
#include "rsp/hexconversions.h"

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool allHexDigits(const QByteArray &text)
{
    for (char c : text) {
        if (!isHexDigit(c))
            return false;
    }
    return true;
}

uint32_t byteSwapped(uint32_t value)
{
    return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u)
            | (value >> 24);
}

} // namespace

QByteArray checksum(const QByteArray &data)
{
    uint8_t sum = 0;
    for (char c : data)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    // "OK" sums to 0x4F + 0x4B = 0x9A, giving "9a"; a sum of 5 is padded to "05".
    return QByteArray::number(sum, 16).rightJustified(2, '0');
}

uint32_t hexToUInt(const QByteArray &text, bool *ok)
{
    bool read = !text.isEmpty() && allHexDigits(text);
    const qulonglong value = read ? text.toULongLong(&read, 16) : 0;
    read = read && value <= 0xFFFFFFFFull;
    if (ok)
        *ok = read;
    return read ? static_cast<uint32_t>(value) : 0;
}

uint32_t hexToAddress(const QByteArray &text, bool *ok)
{
    bool read = !text.isEmpty() && text.size() <= 16 && allHexDigits(text);
    const qulonglong value = read ? text.toULongLong(&read, 16) : 0;
    // The upper 33 bits must all be set: ffffffff80001000 gives 0x80001000, while ffffffff00001000
    // is refused.
    constexpr qulonglong kSignExtension = 0xFFFFFFFF80000000ull;
    read = read && (value <= 0xFFFFFFFFull || (value & kSignExtension) == kSignExtension);
    if (ok)
        *ok = read;
    return read ? static_cast<uint32_t>(value) : 0;
}

uint32_t hexToUIntSwapped(const QByteArray &text, bool *ok)
{
    return byteSwapped(hexToUInt(text, ok));
}

QByteArray toHexLittleEndian(uint32_t value, int digits)
{
    // Padding comes before the cut: 0x100 swaps to 0x10000, becomes "00010000", and four digits
    // give "0001".
    return QByteArray::number(byteSwapped(value), 16).rightJustified(8, '0').left(digits);
}

bool hexToBytes(const QByteArray &text, QByteArray *bytes)
{
    // A refused text leaves the output untouched; an empty one succeeds with no bytes.
    if (text.size() % 2 != 0 || !allHexDigits(text))
        return false;
    *bytes = QByteArray::fromHex(text);
    return true;
}
