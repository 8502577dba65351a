#include "intelhexreader.h"

#include <QIODevice>

#include <algorithm>
#include <cstring>

namespace {

// Record types of the Intel HEX format.
enum RecordType : quint8 {
    kData = 0x00,
    kEndOfFile = 0x01,
    kExtendedSegmentAddress = 0x02,
    kStartSegmentAddress = 0x03,
    kExtendedLinearAddress = 0x04,
    kStartLinearAddress = 0x05,
};

// Byte count, two address bytes, record type and checksum frame the data of every record.
constexpr int kRecordOverheadBytes = 5;
constexpr quint64 kAddressSpace = quint64(1) << 32;
constexpr quint64 kSegmentSize = 0x10000;
// The piece of a stream read at a time.
constexpr qsizetype kStreamChunkBytes = 64 * 1024;

// Value of each character as a hex digit, -1 for every other character.
struct HexDigits
{
    qint8 value[256];
    constexpr HexDigits()
        : value()
    {
        for (int c = 0; c < 256; ++c)
            value[c] = -1;
        for (int c = '0'; c <= '9'; ++c)
            value[c] = qint8(c - '0');
        for (int c = 'A'; c <= 'F'; ++c)
            value[c] = qint8(c - 'A' + 10);
        for (int c = 'a'; c <= 'f'; ++c)
            value[c] = qint8(c - 'a' + 10);
    }
};
constexpr HexDigits kHexDigits;

int hexDigit(char c)
{
    return kHexDigits.value[quint8(c)];
}

// Two hex digits known to be valid.
quint8 hexByte(const char *p)
{
    return quint8(hexDigit(p[0]) << 4 | hexDigit(p[1]));
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Bytes that may follow the end-of-file record: blanks, NUL bytes, the DOS end-of-file character.
bool isPadding(char c)
{
    return isBlank(c) || c == '\0' || c == '\x1A';
}

// `count` bytes of the fill word's pattern aligned to their addresses, the first at `address`.
void fillPattern(char *to, quint64 address, quint64 count, quint32 fillWord)
{
    char pattern[4];
    for (int i = 0; i < 4; ++i)
        pattern[i] = char((fillWord >> (8 * ((address + i) % 4))) & 0xFF);
    for (quint64 i = 0; i < count; ++i)
        to[i] = pattern[i % 4];
}

QString hex2(int value)
{
    return QStringLiteral("0x")
            + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

bool IntelHexReader::fail(int lineNumber, const QString &what)
{
    m_error = QStringLiteral("line %1: %2").arg(lineNumber).arg(what);
    m_lowest = 0;
    m_end = 0;
    m_hasData = false;
    m_ranges.clear();
    return false;
}

void IntelHexReader::addRange(quint64 address, quint64 end)
{
    // Records mostly follow one another: the run in hand grows, and the list stays short.
    if (!m_ranges.isEmpty() && address <= m_ranges.last().second
        && end >= m_ranges.last().first) {
        m_ranges.last().first = std::min(m_ranges.last().first, address);
        m_ranges.last().second = std::max(m_ranges.last().second, end);
        return;
    }
    m_ranges.append({address, end});
}

void IntelHexReader::joinRanges()
{
    std::sort(m_ranges.begin(), m_ranges.end());
    QList<QPair<quint64, quint64>> joined;
    for (const auto &range : std::as_const(m_ranges)) {
        if (!joined.isEmpty() && range.first <= joined.last().second)
            joined.last().second = std::max(joined.last().second, range.second);
        else
            joined.append(range);
    }
    m_ranges = joined;
}

bool IntelHexReader::read(const QByteArray &text)
{
    m_text = text;
    m_error.clear();
    m_lowest = 0;
    m_end = 0;
    m_hasData = false;
    m_ranges.clear();
    m_firstData = {};
    m_startRecordLine = 0;
    if (!walk(nullptr))
        return false;
    joinRanges();
    return true;
}

bool IntelHexReader::walk(char *image)
{
    m_image = image;
    m_base = 0;
    m_segmentMode = false;
    m_baseLine = 0;

    const char *data = m_text.constData();
    const qsizetype size = m_text.size();
    qsizetype pos = 0;
    int lineNumber = 0;
    bool endSeen = false;
    while (pos < size && !endSeen) {
        const char *newline = static_cast<const char *>(std::memchr(data + pos, '\n', size - pos));
        const qsizetype lineEnd = newline ? newline - data : size;
        ++lineNumber;
        qsizetype first = pos;
        qsizetype last = lineEnd;
        while (first < last && isBlank(data[first]))
            ++first;
        while (last > first && isBlank(data[last - 1]))
            --last;
        if (last > first && !readRecord(data + first, last - first, lineNumber, endSeen))
            return false;
        pos = lineEnd + 1;
    }
    if (!endSeen)
        return fail(lineNumber, QStringLiteral("no end-of-file record; the file is truncated"));
    if (image)
        return true;
    // Readers stop at the end-of-file record, so records behind it (two files joined into one,
    // say) would be dropped without a word. Only the padding that transfers and old editors
    // leave (blanks, NUL bytes, the DOS end-of-file character) may follow it.
    for (++lineNumber; pos < size; ++pos) {
        const char c = data[pos];
        if (c == '\n')
            ++lineNumber;
        else if (!isPadding(c))
            return fail(lineNumber, QStringLiteral("content after the end-of-file record"));
    }
    return true;
}

bool IntelHexReader::readRecord(const char *line, qsizetype length, int lineNumber, bool &endSeen)
{
    if (line[0] != ':')
        return fail(lineNumber, QStringLiteral("record does not start with ':'"));
    const qsizetype digits = length - 1;
    // One pass checks every digit and sums the record's bytes for the checksum.
    quint8 sum = 0;
    for (qsizetype i = 1; i < length; i += 2) {
        const int high = hexDigit(line[i]);
        const int low = i + 1 < length ? hexDigit(line[i + 1]) : 0;
        if ((high | low) < 0) {
            const qsizetype bad = high < 0 ? i : i + 1;
            return fail(lineNumber, QStringLiteral("character %1 is not a hex digit").arg(bad + 1));
        }
        sum = quint8(sum + (high << 4 | low));
    }
    if (digits < 2 * kRecordOverheadBytes || digits % 2 != 0)
        return fail(lineNumber, QStringLiteral("record of %1 hex digits is truncated").arg(digits));

    const int count = hexByte(line + 1);
    const qsizetype expectedDigits = 2 * (kRecordOverheadBytes + count);
    if (digits != expectedDigits) {
        return fail(lineNumber,
                    QStringLiteral("byte count %1 needs %2 hex digits, the record holds %3")
                            .arg(count)
                            .arg(expectedDigits)
                            .arg(digits));
    }

    if (sum != 0) {
        const int given = hexByte(line + length - 2);
        return fail(lineNumber,
                    QStringLiteral("checksum %1, expected %2")
                            .arg(hex2(given), hex2(quint8(given - sum))));
    }

    const quint32 offset = quint32(hexByte(line + 3)) << 8 | hexByte(line + 5);
    const int type = hexByte(line + 7);
    const char *payload = line + 9;

    auto requireCount = [&](int required) {
        if (count == required)
            return true;
        return fail(lineNumber,
                    QStringLiteral("record type %1 with byte count %2, expected %3")
                            .arg(hex2(type))
                            .arg(count)
                            .arg(required));
    };

    switch (type) {
    case kData:
        if (m_segmentMode && offset + count > kSegmentSize) {
            // Within a segment the offset wraps at 64 KiB, it does not carry into the segment.
            const int head = int(kSegmentSize - offset);
            return addData(m_base + offset, payload, head, lineNumber)
                    && addData(m_base, payload + 2 * head, count - head, lineNumber);
        }
        return addData(m_base + offset, payload, count, lineNumber);
    case kEndOfFile:
        if (!requireCount(0))
            return false;
        endSeen = true;
        return true;
    case kExtendedSegmentAddress:
        if (!requireCount(2))
            return false;
        m_base = quint64(hexByte(payload) << 8 | hexByte(payload + 2)) << 4;
        m_segmentMode = true;
        m_baseLine = lineNumber;
        return true;
    case kExtendedLinearAddress:
        if (!requireCount(2))
            return false;
        m_base = quint64(hexByte(payload) << 8 | hexByte(payload + 2)) << 16;
        m_segmentMode = false;
        m_baseLine = lineNumber;
        return true;
    case kStartSegmentAddress:
    case kStartLinearAddress:
        // The start address concerns a loader that runs the program, not the image.
        if (!requireCount(4))
            return false;
        if (m_startRecordLine == 0)
            m_startRecordLine = lineNumber;
        return true;
    default:
        return fail(lineNumber, QStringLiteral("unknown record type %1").arg(hex2(type)));
    }
}

bool IntelHexReader::addData(quint64 address, const char *digits, int length, int lineNumber)
{
    if (length == 0)
        return true;
    if (m_image) {
        // Second pass over a text already checked: decode the bytes into place.
        char *to = m_image + (address - m_lowest);
        for (int i = 0; i < length; ++i, digits += 2)
            to[i] = char(hexByte(digits));
        return true;
    }
    const quint64 end = address + quint64(length);
    if (end > kAddressSpace)
        return fail(lineNumber, QStringLiteral("data run past the 32-bit address space"));
    const quint64 lowest = m_hasData ? std::min<quint64>(m_lowest, address) : address;
    const quint64 highest = m_hasData ? std::max(m_end, end) : end;
    if (highest - lowest > kMaxSpan) {
        return fail(lineNumber,
                    QStringLiteral("data span from 0x%1 to 0x%2 exceeds %3 MiB")
                            .arg(lowest, 8, 16, QLatin1Char('0'))
                            .arg(highest, 8, 16, QLatin1Char('0'))
                            .arg(kMaxSpan >> 20));
    }
    if (!m_hasData)
        m_firstData = {lineNumber, address, m_baseLine, m_segmentMode, m_base};
    m_lowest = quint32(lowest);
    m_end = highest;
    m_hasData = true;
    addRange(address, end);
    if (m_streaming) {
        growStreamImage(address, end);
        char *to = m_streamImage.data() + (address - m_streamBase);
        for (int i = 0; i < length; ++i, digits += 2)
            to[i] = char(hexByte(digits));
    }
    return true;
}

void IntelHexReader::growStreamImage(quint64 address, quint64 end)
{
    if (m_streamImage.isEmpty())
        m_streamBase = address;
    if (address < m_streamBase) {
        // Data below the image: it moves up once, with room below for more records that come
        // in falling order, as far as the span cap allows.
        const quint64 size = quint64(m_streamImage.size());
        const quint64 room = std::min({address, size, kMaxSpan - (m_end - address)});
        const quint64 base = address - room;
        const quint64 shift = m_streamBase - base;
        m_streamImage.resize(qsizetype(size + shift));
        char *data = m_streamImage.data();
        std::memmove(data + shift, data, size_t(size));
        fillPattern(data, base, shift, m_fillWord);
        m_streamBase = base;
    }
    const quint64 top = m_streamBase + quint64(m_streamImage.size());
    if (end <= top)
        return;
    // Grown by doubling its room: the reallocation then moves (or remaps) the image only a few
    // times, and room not yet written costs no memory.
    const qsizetype size = m_streamImage.size();
    const qsizetype needed = qsizetype(end - m_streamBase);
    if (needed > m_streamImage.capacity()) {
        const qsizetype doubled = std::max(needed, 2 * m_streamImage.capacity());
        m_streamImage.reserve(std::min(doubled, qsizetype(kMaxSpan)));
    }
    m_streamImage.resize(needed);
    fillPattern(m_streamImage.data() + size, top, quint64(needed - size), m_fillWord);
}

bool IntelHexReader::streamLine(const char *line, qsizetype length)
{
    ++m_lineNumber;
    qsizetype first = 0;
    qsizetype last = length;
    while (first < last && isBlank(line[first]))
        ++first;
    while (last > first && isBlank(line[last - 1]))
        --last;
    if (last > first && !readRecord(line + first, last - first, m_lineNumber, m_endSeen))
        return false;
    if (m_endSeen)
        ++m_lineNumber; // the line that follows the end-of-file record's
    return true;
}

bool IntelHexReader::streamTail(const char *data, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        if (data[i] == '\n')
            ++m_lineNumber;
        else if (!isPadding(data[i]))
            return fail(m_lineNumber, QStringLiteral("content after the end-of-file record"));
    }
    return true;
}

bool IntelHexReader::readDevice(QIODevice &device, quint32 fillWord, QByteArray &image)
{
    m_text.clear();
    m_error.clear();
    m_lowest = 0;
    m_end = 0;
    m_hasData = false;
    m_ranges.clear();
    m_firstData = {};
    m_startRecordLine = 0;
    m_image = nullptr;
    m_base = 0;
    m_segmentMode = false;
    m_baseLine = 0;
    m_streaming = true;
    m_streamImage.clear();
    m_streamBase = 0;
    m_fillWord = fillWord;
    m_lineNumber = 0;
    m_endSeen = false;

    QByteArray chunk(kStreamChunkBytes, Qt::Uninitialized);
    QByteArray partial; // a line begun in an earlier chunk
    bool ok = true;
    while (ok) {
        const qint64 got = device.read(chunk.data(), chunk.size());
        if (got < 0) {
            ok = fail(m_lineNumber + 1, QStringLiteral("the text cannot be read: %1")
                                                .arg(device.errorString()));
            break;
        }
        if (got == 0)
            break;
        const char *p = chunk.constData();
        const char *end = p + got;
        while (ok && p < end) {
            if (m_endSeen) {
                ok = streamTail(p, end - p);
                break;
            }
            const char *newline = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
            if (!newline) {
                partial.append(p, end - p);
                break;
            }
            if (partial.isEmpty()) {
                ok = streamLine(p, newline - p);
            } else {
                partial.append(p, newline - p);
                ok = streamLine(partial.constData(), partial.size());
                partial.clear();
            }
            p = newline + 1;
        }
    }
    // The last line, when no line break ends it.
    if (ok && !m_endSeen && !partial.isEmpty())
        ok = streamLine(partial.constData(), partial.size());
    if (ok && !m_endSeen)
        ok = fail(m_lineNumber, QStringLiteral("no end-of-file record; the file is truncated"));
    m_streaming = false;
    if (!ok) {
        m_streamImage = QByteArray();
        return false;
    }
    // The image starts at the lowest data byte; room kept below it goes.
    if (m_hasData && m_streamBase < m_lowest)
        m_streamImage.remove(0, qsizetype(m_lowest - m_streamBase));
    m_streamImage.squeeze();
    joinRanges();
    image = std::move(m_streamImage);
    m_streamImage = QByteArray();
    return true;
}

QByteArray IntelHexReader::image(quint32 fillWord)
{
    QByteArray out(qsizetype(span()), Qt::Uninitialized);
    char *dst = out.data();
    fillPattern(dst, m_lowest, quint64(out.size()), fillWord);
    if (!out.isEmpty())
        walk(dst);
    m_image = nullptr;
    return out;
}
