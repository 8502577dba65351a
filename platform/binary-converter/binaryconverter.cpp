/*
 * Turns Intel HEX text into one flat byte image and turns memory sections back into Intel HEX
 * records. Reading is delegated to a fresh IntelHexReader per call, whose ranges and first data
 * position are copied into members before deliver() hands the image over. Writing goes through
 * writeRecord(), which frames and checksums one record at a time. A caller appends its sections
 * one by one and then finalizes once, because IntelHexReader refuses records behind the
 * end-of-file record.
 */
#include "binaryconverter.h"

#include "intelhexreader.h"

#include <QFile>
#include <QTextStream>

#include <algorithm>

namespace {

constexpr quint8 kDataRecord = 0x00;
constexpr quint8 kEndOfFileRecord = 0x01;
constexpr quint8 kExtendedLinearAddressRecord = 0x04;
// 64 bits wide, since 2^32 itself does not fit the 32-bit addresses it is compared with.
constexpr quint64 kAddressSpace = quint64(1) << 32;
constexpr quint32 kSegmentSize = 0x10000;

// Line ending of the records, as the common tools write them.
constexpr char kLineEnd[] = "\r\n";

// Writes one record: ':', byte count, 16-bit address, type, data, and the checksum that makes the
// sum of all record bytes 0 modulo 256; upper-case hex digits.
void writeRecord(QTextStream &stream, quint8 type, quint16 address, const char *data, int count)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Sized for the largest count, 255: colon, 520 digits and the line ending with its NUL. The
    // NUL is counted but never copied, so the text is streamed by length.
    char line[1 + 2 * (5 + 255) + sizeof(kLineEnd)];
    char *p = line;
    quint8 sum = 0;
    auto put = [&](quint8 byte) {
        *p++ = kDigits[byte >> 4];
        *p++ = kDigits[byte & 0x0F];
        sum = quint8(sum + byte);
    };
    *p++ = ':';
    put(quint8(count));
    put(quint8(address >> 8));
    put(quint8(address & 0xFF));
    put(type);
    for (int i = 0; i < count; ++i)
        put(quint8(data[i]));
    // The two's complement cancels the sum: the end-of-file record's bytes 00 00 00 01 add up to
    // 1, so 0xFF follows, giving :00000001FF.
    put(quint8(-sum));
    for (const char *end = kLineEnd; *end; ++end)
        *p++ = *end;
    stream << QLatin1String(line, p - line);
}

} // namespace

BinaryConverter::BinaryConverter() = default;

unsigned int BinaryConverter::GenerateBinFromHex(const QByteArray &hexText, QFile *binFile,
                                                 QByteArray &image, unsigned int fillWord)
{
    return convert(hexText, binFile, image, fillWord, false);
}

unsigned int BinaryConverter::GenerateBinFromHex(QFile *hexFile, QFile *binFile, QByteArray &image,
                                                 unsigned int fillWord)
{
    if (!hexFile || !hexFile->isOpen() || !hexFile->isReadable()) {
        m_error = QStringLiteral("the Intel HEX file is not open for reading");
        return kInvalidAddress;
    }
    m_error.clear();
    m_dataRanges.clear();
    m_firstData = {};
    m_startRecordLine = 0;
    // Read as it streams in: the text is never held whole.
    IntelHexReader reader;
    QByteArray flat;
    // The fill word goes in with the read, because gaps are filled while the image grows;
    // convert() needs it only once the whole text has been checked.
    if (!reader.readDevice(*hexFile, fillWord, flat)) {
        m_error = reader.errorString();
        return kInvalidAddress;
    }
    m_dataRanges = reader.dataRanges();
    m_firstData = reader.firstData();
    m_startRecordLine = reader.startRecordLine();
    return deliver(reader.lowestAddress(), flat, binFile, image, true);
}

unsigned int BinaryConverter::convert(const QByteArray &hexText, QFile *binFile, QByteArray &image,
                                      unsigned int fillWord, bool append)
{
    m_error.clear();
    m_dataRanges.clear();
    m_firstData = {};
    m_startRecordLine = 0;
    IntelHexReader reader;
    if (!reader.read(hexText)) {
        m_error = reader.errorString();
        return kInvalidAddress;
    }
    m_dataRanges = reader.dataRanges();
    m_firstData = reader.firstData();
    m_startRecordLine = reader.startRecordLine();
    return deliver(reader.lowestAddress(), reader.image(fillWord), binFile, image, append);
}

// The file is written before image is touched, so a short write leaves the caller's array
// unchanged, though some bytes may already be in the file.
unsigned int BinaryConverter::deliver(unsigned int lowest, const QByteArray &flat, QFile *binFile,
                                      QByteArray &image, bool append)
{
    if (binFile && binFile->write(flat) != flat.size()) {
        m_error = QStringLiteral("could not write the binary file: %1").arg(binFile->errorString());
        m_dataRanges.clear();
        return kInvalidAddress;
    }
    if (append)
        image.append(flat);
    else
        image = flat;
    return lowest;
}

bool BinaryConverter::AppendBufferToHex(QTextStream &stream, QByteArray *data, unsigned int address)
{
    m_error.clear();
    if (!data || data->isEmpty())
        return true;
    // Summed in 64 bits so it cannot wrap. Ending exactly at the top is allowed: 16 bytes at
    // 0xFFFFFFF0 pass, 17 do not.
    if (quint64(address) + quint64(data->size()) > kAddressSpace) {
        m_error = QStringLiteral("%1 bytes at 0x%2 run past the 32-bit address space")
                          .arg(data->size())
                          .arg(address, 8, 16, QLatin1Char('0'));
        return false;
    }

    // Every section opens with its own extended linear address record: a reader assumes an upper
    // address of 0 only at the start of a file, and the record before this section may have set
    // any other.
    bool upperWritten = false;
    quint32 upper = 0;
    const char *bytes = data->constData();
    const qsizetype size = data->size();
    for (qsizetype pos = 0; pos < size;) {
        const quint32 at = quint32(address + pos);
        // Without the flag, a section below 64 KiB would match the initial upper of 0 and get no
        // address record.
        if (!upperWritten || at >> 16 != upper) {
            upper = at >> 16;
            const char upperBytes[2] = {char(upper >> 8), char(upper & 0xFF)};
            writeRecord(stream, kExtendedLinearAddressRecord, 0, upperBytes, 2);
            upperWritten = true;
        }
        const quint32 offset = at & 0xFFFF;
        // The smallest of three limits: a full record, the bytes left, the room before the
        // boundary. For 32 bytes at 0x1FFF8 the counts are 8, then 16 and 8 under a new upper
        // address of 2.
        const int count = int(std::min<qsizetype>(
                {qsizetype(kBytesPerRecord), size - pos, qsizetype(kSegmentSize - offset)}));
        writeRecord(stream, kDataRecord, quint16(offset), bytes + pos, count);
        pos += count;
    }
    // One check after the loop is enough, as QTextStream keeps its first error status. Records may
    // still sit in its buffer, so a device error can first surface in FinalizeHexFile().
    if (stream.status() != QTextStream::Ok) {
        m_error = QStringLiteral("could not write the Intel HEX records");
        return false;
    }
    return true;
}

bool BinaryConverter::FinalizeHexFile(QTextStream &stream)
{
    m_error.clear();
    writeRecord(stream, kEndOfFileRecord, 0, nullptr, 0);
    // Flushing has to precede the status check, since it pushes buffered records to the device and
    // reveals a failed write.
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        m_error = QStringLiteral("could not write the end-of-file record");
        return false;
    }
    return true;
}
