#pragma once

#include "binaryconverter_global.h"
#include "intelhexreader.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QFile;
class QTextStream;

// Intel HEX files to flat images and memory sections to Intel HEX records.
//
// Addresses are byte addresses throughout, as the records of the format carry them; a caller whose
// memory map counts in wider units converts them by its width.
//
// A conversion that fails leaves the output array as it was, returns kInvalidAddress and keeps
// the reason in errorString(); hasError() tells whether the last call failed.
class BRISKTAP_BINARY_CONVERTER_EXPORT BinaryConverter
{
public:
    static constexpr unsigned int kInvalidAddress = 0xFFFFFFFF;
    // Data bytes per written record, as most tools write them.
    static constexpr int kBytesPerRecord = 16;

    BinaryConverter();

    // Converts Intel HEX text. On success image becomes the flat image of the file's data from its
    // lowest address on (gaps take the fill word's pattern aligned to the byte address, so the
    // byte at address a is (fillWord >> 8 * (a % 4)) & 0xFF), and the result is that lowest byte
    // address. hexText and image may be the same array. When binFile is given, the flat image is
    // also written to it.
    unsigned int GenerateBinFromHex(const QByteArray &hexText, QFile *binFile, QByteArray &image,
                                    unsigned int fillWord);

    // Reads the rest of the opened hexFile as it streams in (the text is never held whole) and
    // appends its flat image to image; otherwise as the text form.
    unsigned int GenerateBinFromHex(QFile *hexFile, QFile *binFile, QByteArray &image,
                                    unsigned int fillWord);

    // Appends data records for the bytes, at byte addresses counted from address, to the stream:
    // 16 data bytes a record, never across a 64 KiB boundary, each section opened by an extended
    // linear address record and another one written at each 64 KiB boundary. A null or empty array
    // adds nothing. Returns false, writing nothing, when the bytes would run past the 32-bit
    // address space, and false when the stream reports a write error.
    bool AppendBufferToHex(QTextStream &stream, QByteArray *data, unsigned int address);

    // Writes the end-of-file record and flushes the stream. Returns false on a write error.
    bool FinalizeHexFile(QTextStream &stream);

    // The byte addresses the last converted file gave data for, as [first, past the last) runs in
    // address order; every other byte of its image is fill. Empty after a failed conversion.
    QList<QPair<quint64, quint64>> dataRanges() const { return m_dataRanges; }
    // Where the last converted file's data begin, and its first start address record (see
    // IntelHexReader); empty after a failed conversion.
    IntelHexReader::FirstData firstData() const { return m_firstData; }
    int startRecordLine() const { return m_startRecordLine; }

    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }

private:
    unsigned int convert(const QByteArray &hexText, QFile *binFile, QByteArray &image,
                         unsigned int fillWord, bool append);
    // Writes the flat image to binFile, when given, and places it into image.
    unsigned int deliver(unsigned int lowest, const QByteArray &flat, QFile *binFile,
                         QByteArray &image, bool append);

    QString m_error;
    QList<QPair<quint64, quint64>> m_dataRanges;
    IntelHexReader::FirstData m_firstData;
    int m_startRecordLine = 0;
};
