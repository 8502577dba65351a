#pragma once

#include "binaryconverter_global.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QtGlobal>

class QIODevice;


// Reads Intel HEX text into a flat image. Every record is checked (start code, hex digits, byte
// count against the line's length, checksum, record type, the byte count each type requires) and
// the end-of-file record must be present; the first fault stops the reading with a message that
// names the line.
//
// Text held whole (read) is read twice: once to check it and find the span of its data, then,
// when the image is asked for, to decode the data into place. So a refused text costs no image
// allocation, and nothing but the image is kept per record. A device (readDevice) is read once
// as it streams in: the data are decoded as they come into an image that grows with them, and
// only the image and the line in hand are held; a fault drops the image.
class BRISKTAP_BINARY_CONVERTER_EXPORT IntelHexReader
{
public:
    // The largest distance between the lowest and the highest data byte that is accepted. A text
    // with one record at 0 and one at 0xFFFFFFF0 would otherwise ask for a 4 GiB image; the
    // largest real images (PIC32 physical maps) span about 46 MB.
    static constexpr quint64 kMaxSpan = quint64(256) * 1024 * 1024;

    // Returns false, with errorString() set, when the text is not a complete valid Intel HEX file.
    bool read(const QByteArray &text);

    // Reads the device to its end in one pass. On success image becomes the flat image (as
    // image(fillWord) gives it); on a fault it is left as it was and errorString() is set.
    bool readDevice(QIODevice &device, quint32 fillWord, QByteArray &image);

    QString errorString() const { return m_error; }

    // Byte address of the lowest data byte; 0 when the file holds no data.
    quint32 lowestAddress() const { return m_lowest; }

    // Number of bytes from the lowest to one past the highest data byte.
    quint64 span() const { return m_end - m_lowest; }

    // The byte addresses the records give data for, as [first, past the last) runs in address
    // order, overlapping and adjoining runs joined; the gaps between them are the fill. Empty
    // when the file holds no data.
    QList<QPair<quint64, quint64>> dataRanges() const { return m_ranges; }

    // Where the text's data begin, for telling why none of them could be used: the line of the
    // first data record and the byte address of its first byte, and the line of the extended
    // address record (type 02 or 04) in force for it, with the kind of that record. Lines count
    // from 1; 0 when there is no such record.
    struct FirstData
    {
        int line = 0;
        quint64 address = 0;
        int addressRecordLine = 0;
        bool segmentAddress = false;
        quint64 base = 0;
    };
    FirstData firstData() const { return m_firstData; }
    // The line of the first start address record (type 03 or 05); 0 when there is none.
    int startRecordLine() const { return m_startRecordLine; }

    // The flat image of the text last read successfully, from the lowest address on. Bytes that no
    // record gives take the fill word's pattern aligned to their address: the byte at address a
    // is (fillWord >> 8 * (a % 4)) & 0xFF. Where records overlap, the later one wins.
    QByteArray image(quint32 fillWord);

private:
    // One pass over the text: checks it when image is null, else decodes the data into image,
    // which holds the span from the lowest address.
    bool walk(char *image);
    // One line of a stream, blanks around it included.
    bool streamLine(const char *line, qsizetype length);
    // Past the end-of-file record of a stream: only padding may follow.
    bool streamTail(const char *data, qsizetype length);
    // The streamed image grows to hold [address, end), the bytes it gains taking the fill pattern.
    void growStreamImage(quint64 address, quint64 end);
    bool readRecord(const char *line, qsizetype length, int lineNumber, bool &endSeen);
    bool addData(quint64 address, const char *digits, int length, int lineNumber);
    bool fail(int lineNumber, const QString &what);
    // Adds [address, end) to the data ranges; joined into order once the text has been read.
    void addRange(quint64 address, quint64 end);
    void joinRanges();

    QByteArray m_text;
    QString m_error;
    quint32 m_lowest = 0;
    quint64 m_end = 0;
    bool m_hasData = false;
    QList<QPair<quint64, quint64>> m_ranges;
    char *m_image = nullptr;
    // Reading a stream: the image so far (m_streamBase is the address of its first byte, which
    // may lie below m_lowest), the fill word, the line count and whether the end was seen.
    bool m_streaming = false;
    QByteArray m_streamImage;
    quint64 m_streamBase = 0;
    quint32 m_fillWord = 0;
    int m_lineNumber = 0;
    bool m_endSeen = false;
    // Extended segment address (type 02) or extended linear address (type 04) in force; only one
    // of them applies at a time, the one set last.
    quint64 m_base = 0;
    bool m_segmentMode = false;
    // The line of the address record that set m_base; 0 before any.
    int m_baseLine = 0;
    FirstData m_firstData;
    int m_startRecordLine = 0;
};
