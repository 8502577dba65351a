/*
 * Tests the conversion between Intel HEX text and flat binary images in both directions. Expected
 * images are built by simple helpers here, from placements of bytes at addresses over a repeating
 * fill word, so they do not depend on the code under test. Reading is checked with fixture files,
 * accepted variants and damaged texts, and the streaming reader is held to the results of the one
 * that takes the text whole. Writing is checked against literal records, by reading the output
 * back, and by handing it to objcopy when that is installed.
 */
#include "binaryconverter.h"
#include "intelhexreader.h"
#include "trickledevice.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

namespace {

// Bytes placed at a byte address.
using Placements = QList<QPair<quint32, QByteArray>>;

// The byte sequence the fixtures' assembly sources lay down: byte i is (i * mul + add) & 0xFF.
QByteArray pattern(int count, int mul, int add)
{
    // The mask makes the sequence wrap: with mul 7 and add 3 it starts 03 0A 11, and byte 36 is FF
    // (255) while byte 37 is 06 (262 - 256).
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = char((i * mul + add) & 0xFF);
    return bytes;
}

// The flat image that holds the placements over the fill word's pattern, built byte by byte.
QByteArray expectedImage(quint32 lowest, int size, const Placements &placements, quint32 fillWord)
{
    QByteArray image(size, Qt::Uninitialized);
    // The address, not the index in the image, picks the byte of the fill word, low byte first.
    // With 0x00003FFF an image that starts at a multiple of four is filled FF 3F 00 00, while one
    // that starts at an address ending in 3 begins with 00 and then FF.
    for (int i = 0; i < size; ++i)
        image[i] = char(fillWord >> (8 * ((lowest + quint32(i)) % 4)));
    // Placements go in list order, so a later one wins where two overlap. Each must lie inside the
    // image, or replace() would change its size and spoil the comparison.
    for (const auto &[address, bytes] : placements)
        image.replace(int(address - lowest), bytes.size(), bytes);
    return image;
}

QString fixturePath(const QString &name)
{
    return QStringLiteral(BRISKTAP_PLATFORM_TEST_DATA "/") + name;
}

QByteArray readFixture(const QString &name)
{
    QFile file(fixturePath(name));
    // qFatal ends the whole run: an unreadable fixture returned as empty text would look like a
    // fault of the converter.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

Placements linearPlacements()
{
    // The second run crosses 0x08010000, and the third ends at 0x08030014, which gives the image
    // size of 0x30014 that the rows below expect.
    return {{0x08000000, pattern(100, 7, 3)},
            {0x0800FFF0, pattern(40, 5, 0x11)},
            {0x08030000, pattern(20, 3, 0x80)}};
}

Placements segmentPlacements()
{
    // The last run ends at 0x0001FFF0 + 32 = 0x00020010, so an image from address 0 has 0x20010
    // bytes.
    return {{0x00000000, pattern(64, 9, 0x21)},
            {0x0001000E, QByteArray::fromHex("123F342F")},
            {0x0001FFF0, pattern(32, 11, 0x40)}};
}

QByteArray writeHex(const Placements &sections)
{
    QByteArray text;
    QTextStream stream(&text);
    BinaryConverter converter;
    // The pair is taken by copy, which gives the writer a pointer to an array of its own and
    // leaves the caller's list untouched.
    for (auto [address, bytes] : sections) {
        if (!converter.AppendBufferToHex(stream, &bytes, address))
            qFatal("writer refused a section");
    }
    // No flush follows before the text is returned; finalizeWritesEndRecord checks that the
    // records are in the array once this call is back.
    converter.FinalizeHexFile(stream);
    return text;
}

QByteArray lines(std::initializer_list<const char *> records)
{
    QByteArray text;
    // The lines end in CR LF, as the writer's own do, so the helper serves both as reader input
    // and as expected writer output.
    for (const char *record : records)
        text += QByteArray(record) + "\r\n";
    return text;
}

} // namespace

class TestBinaryConverter : public QObject
{
    Q_OBJECT
private slots:
    void readsIndependentlyWrittenFiles_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<quint32>("fillWord");
        QTest::addColumn<quint32>("lowest");
        QTest::addColumn<int>("size");
        QTest::addColumn<Placements>("placements");
        // Extended linear addresses, a record pair split at a 64 KiB boundary, a start linear
        // address record.
        QTest::newRow("linear, erased 0xFF")
                << "linear.hex" << 0xFFFFFFFFu << 0x08000000u << 0x30014 << linearPlacements();
        // The same file with a fill word whose bytes differ shows that the gaps are filled in step
        // with the address; with 0xFFFFFFFF a shifted fill would go unnoticed.
        QTest::newRow("linear, word 0x3FFF")
                << "linear.hex" << 0x00003FFFu << 0x08000000u << 0x30014 << linearPlacements();
        // Extended segment addresses and a start segment address record.
        QTest::newRow("segment, erased 0xFF")
                << "segment.hex" << 0xFFFFFFFFu << 0u << 0x20010 << segmentPlacements();
        QTest::newRow("segment, word 0x3FFF")
                << "segment.hex" << 0x00003FFFu << 0u << 0x20010 << segmentPlacements();
    }
    void readsIndependentlyWrittenFiles()
    {
        QFETCH(QString, fixture);
        QFETCH(quint32, fillWord);
        QFETCH(quint32, lowest);
        QFETCH(int, size);
        QFETCH(Placements, placements);

        BinaryConverter converter;
        QByteArray image;
        // The returned address is the lowest one that holds data, and byte 0 of the image belongs
        // to it.
        QCOMPARE(converter.GenerateBinFromHex(readFixture(fixture), nullptr, image, fillWord),
                 lowest);
        QVERIFY2(!converter.hasError(), qPrintable(converter.errorString()));
        QCOMPARE(image.size(), size);
        QCOMPARE(image, expectedImage(lowest, size, placements, fillWord));
    }

    void textAndImageMayBeOneArray()
    {
        QByteArray bytes = readFixture(QStringLiteral("segment.hex"));
        BinaryConverter converter;
        // One array is both input and output, so the text must be used up before the image is
        // stored in it. Clearing the output first would destroy the input.
        QCOMPARE(converter.GenerateBinFromHex(bytes, nullptr, bytes, 0xFFFFFFFF), 0u);
        QCOMPARE(bytes, expectedImage(0, 0x20010, segmentPlacements(), 0xFFFFFFFF));
    }

    void fileFormAppendsImageAndWritesBinFile()
    {
        QFile hex(fixturePath(QStringLiteral("linear.hex")));
        QVERIFY(hex.open(QIODevice::ReadOnly));
        QTemporaryDir dir;
        QFile bin(dir.filePath(QStringLiteral("out.bin")));
        QVERIFY(bin.open(QIODevice::WriteOnly));

        // The fill word the auxiliary-file loader passes: three erased bytes and a zero byte.
        const QByteArray flat = expectedImage(0x08000000, 0x30014, linearPlacements(), 0xFFFFFF);
        // The file form appends to what the array holds, whereas the form that takes text replaces
        // it. The binary file receives the flat image alone, without the earlier bytes.
        QByteArray image("earlier");
        BinaryConverter converter;
        QCOMPARE(converter.GenerateBinFromHex(&hex, &bin, image, 0xFFFFFF), 0x08000000u);
        QCOMPARE(image, QByteArray("earlier") + flat);
        // The file was opened for writing only; closing it also writes out what is still buffered
        // before it is read back.
        bin.close();
        QVERIFY(bin.open(QIODevice::ReadOnly));
        QCOMPARE(bin.readAll(), flat);
    }

    void fileFormNeedsAnOpenFile()
    {
        // The file is named but left closed. The call has to report an error and leave the array
        // alone, not take the file for an empty one.
        QFile hex(fixturePath(QStringLiteral("linear.hex")));
        QByteArray image("kept");
        BinaryConverter converter;
        QCOMPARE(converter.GenerateBinFromHex(&hex, nullptr, image, 0xFFFFFFFF),
                 BinaryConverter::kInvalidAddress);
        QVERIFY(converter.hasError());
        QCOMPARE(image, QByteArray("kept"));
    }

    void acceptsVariants_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<quint32>("lowest");
        QTest::addColumn<QByteArray>("image");
        // The checksum brings the sum of the record's bytes to zero modulo 256: 04 + 01 + 02 + 03
        // + 04 is 0x0E, and 0x100 - 0x0E is 0xF2.
        QTest::newRow("LF only") << QByteArray(":0400000001020304F2\n:00000001FF\n") << 0u
                                 << QByteArray::fromHex("01020304");
        QTest::newRow("lower-case digits, no final line end")
                << QByteArray(":0400000001020304f2\n:00000001ff") << 0u
                << QByteArray::fromHex("01020304");
        QTest::newRow("blank lines and trailing blanks")
                << QByteArray("\r\n:0400000001020304F2  \r\n\r\n\t:00000001FF\r\n\r\n") << 0u
                << QByteArray::fromHex("01020304");
        // The length is given because the text holds NUL bytes, at which a plain C string would
        // end. The 40 bytes are 31 up to the end record's last digit and 9 of padding.
        QTest::newRow("padding after the end record")
                << QByteArray(":0400000001020304F2\n:00000001FF\r\n\r\n\x1a\0\0 \n", 40) << 0u
                << QByteArray::fromHex("01020304");
        // The second record starts at address 2, so B0 B1 takes the place of 03 04 and the image
        // stays four bytes long.
        QTest::newRow("later record overwrites")
                << lines({":0400000001020304F2", ":02000200B0B19B", ":00000001FF"}) << 0u
                << QByteArray::fromHex("0102B0B1");
        // In a segment the offset wraps to the segment's start instead of carrying on.
        QByteArray wrapped(0x10000, char(0xFF));
        // Segment 0x1000 starts at 0x10000. The eight bytes begin at offset 0xFFFC, so A0 to A3
        // fill the last four places and A4 to A7 land at offset 0. That makes 0x10000 the lowest
        // address, and the image spans the full segment.
        wrapped.replace(0, 4, QByteArray::fromHex("A4A5A6A7"));
        wrapped.replace(0xFFFC, 4, QByteArray::fromHex("A0A1A2A3"));
        QTest::newRow("segment offset wraps")
                << lines({":020000021000EC", ":08FFFC00A0A1A2A3A4A5A6A7E1", ":00000001FF"})
                << 0x10000u << wrapped;
        // A file without data records is no error: the address is 0 and the image is empty, unlike
        // a refusal, which returns kInvalidAddress.
        QTest::newRow("start records only")
                << lines({":0400000500000100F6", ":0400000300000100F8", ":00000001FF"}) << 0u
                << QByteArray();
    }
    void acceptsVariants()
    {
        QFETCH(QByteArray, text);
        QFETCH(quint32, lowest);
        QFETCH(QByteArray, image);
        BinaryConverter converter;
        QByteArray out;
        QCOMPARE(converter.GenerateBinFromHex(text, nullptr, out, 0xFFFFFFFF), lowest);
        QVERIFY2(!converter.hasError(), qPrintable(converter.errorString()));
        QCOMPARE(out, image);
    }

    void refusesDamagedText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        // The bytes sum to 0x0E, which calls for 0xF2, so F1 is off by one.
        QTest::newRow("bad checksum") << lines({":0400000001020304F1", ":00000001FF"})
                                      << "line 1: checksum 0xF1, expected 0xF2";
        // The checksum is right for a count of 5 (0x05 + 0x0A = 0x0F, giving F1), so only the
        // comparison of the count with the line's length can refuse this record.
        QTest::newRow("byte count too large")
                << lines({":0500000001020304F1", ":00000001FF"}) << "line 1: byte count 5";
        // Here too the checksum fits the false count: 0x03 + 0x0A = 0x0D gives F3.
        QTest::newRow("byte count too small")
                << lines({":0300000001020304F3", ":00000001FF"}) << "line 1: byte count 3";
        // FA is the right checksum for type 06, so the type itself has to be refused.
        QTest::newRow("unknown record type")
                << lines({":0400000001020304F2", ":00000006FA", ":00000001FF"})
                << "line 2: unknown record type 0x06";
        QTest::newRow("no end record") << lines({":0400000001020304F2"}) << "no end-of-file record";
        QTest::newRow("empty text") << QByteArray() << "no end-of-file record";
        // A count of 4 needs nine bytes with header and checksum, but the line holds seven.
        QTest::newRow("truncated line")
                << lines({":0400000001020304F2", ":04000400010203", ":00000001FF"})
                << "line 2: byte count 4";
        QTest::newRow("line cut inside the header")
                << lines({":04000", ":00000001FF"})
                << "line 1: record of 5 hex digits is truncated";
        QTest::newRow("odd digit count")
                << lines({":0400000001020304F2F", ":00000001FF"}) << "truncated";
        // Characters are counted from 1 with the ':' included: the start code is 1, the header
        // takes 2 to 9, "01" is 10 and 11, "0" is 12 and "G" is 13.
        QTest::newRow("not a hex digit")
                << lines({":04000000010G0304F2", ":00000001FF"}) << "line 1: character 13";
        QTest::newRow("no start code")
                << lines({"0400000001020304F2", ":00000001FF"}) << "does not start with ':'";
        // Two files joined: the second file's data would be lost behind the first end record.
        QTest::newRow("records after the end record")
                << lines({":0400000001020304F2", ":00000001FF", "", ":0400100005060708CE",
                          ":00000001FF"})
                << "line 4: content after the end-of-file record";
        // The 0x1A byte is accepted as padding in acceptsVariants; the letters behind it are not.
        QTest::newRow("text after the end record")
                << QByteArray(":0400000001020304F2\n:00000001FF\n\x1a garbage")
                << "line 3: content after the end-of-file record";
        // The checksum holds (01 + 01 + FE = 0x100), so the row tests the fixed byte count of an
        // end record.
        QTest::newRow("end record with data")
                << lines({":0100000100FE"}) << "record type 0x01 with byte count 1, expected 0";
        QTest::newRow("short linear address record")
                << lines({":0100000410EB", ":00000001FF"}) << "record type 0x04 with byte count 1";
        // A NUL follows the ':', so the length has to be given for the reader to see the bytes
        // after it.
        QTest::newRow("binary that starts with ':'")
                << QByteArray(":\x00\x01\xFF\xFE\r\n", 6) << "not a hex digit";
        // 0 and 0x10000000: one byte more than the 256 MiB an image may span.
        QTest::newRow("span over the cap")
                << lines({":0100000000FF", ":020000041000EA", ":0100000000FF", ":00000001FF"})
                << "line 3: data span from 0x00000000 to 0x10000001 exceeds 256 MiB";
        // The address record sets the upper half to 0xFFFF. Sixteen bytes from 0xFFFFFFF8 would
        // end at 0x100000008, eight beyond the last 32-bit address.
        QTest::newRow("past the address space") << lines(
                {":02000004FFFFFC", ":10FFF800000102030405060708090A0B0C0D0E0F81", ":00000001FF"})
                                                << "line 2: data run past the 32-bit address space";
    }
    void refusesDamagedText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        BinaryConverter converter;
        // The old content shows that a refusal leaves the caller's array as it was, even when
        // earlier lines of the text were good.
        QByteArray image("kept");
        QCOMPARE(converter.GenerateBinFromHex(text, nullptr, image, 0xFFFFFFFF),
                 BinaryConverter::kInvalidAddress);
        QVERIFY(converter.hasError());
        QVERIFY2(converter.errorString().contains(reason), qPrintable(converter.errorString()));
        QCOMPARE(image, QByteArray("kept"));

        // The file form refuses the same text and appends nothing.
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("damaged.hex")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes the text out, and the file is then opened again for reading, as the file
        // form expects an open file.
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Saved now because the next call on the same converter sets its error text anew.
        const QString textReason = converter.errorString();
        QCOMPARE(converter.GenerateBinFromHex(&file, nullptr, image, 0xFFFFFFFF),
                 BinaryConverter::kInvalidAddress);
        QCOMPARE(converter.errorString(), textReason);
        QCOMPARE(image, QByteArray("kept"));
    }

    void streamReadsAsTextHeldWhole_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("linear fixture") << readFixture(QStringLiteral("linear.hex"));
        QTest::newRow("segment fixture") << readFixture(QStringLiteral("segment.hex"));
        // The records go to 0x20, 0x10 and 0x00, so the image has to grow downwards twice, with
        // fill put in the gaps.
        QTest::newRow("falling addresses with gaps")
                << lines({":020020001122AB", ":0300100033445521", ":010000006699",
                          ":00000001FF"});
        // After 0x20 and 0x10 the third record goes to 0x30, so the image grows first at its front
        // and then at its end.
        QTest::newRow("falling, then above")
                << lines({":02002000A1A29B", ":01000000B04F", ":04003000C1C2C3C4C2",
                          ":00000001FF"});
        QTest::newRow("no final line end") << QByteArray(":0400000001020304f2\n:00000001ff");
        QTest::newRow("padding after the end record")
                << QByteArray(":0400000001020304F2\n:00000001FF\r\n\r\n\x1a\0\0 \n", 40);
        // The first line is good and the second is off by one (EF where EE is due), so the stream
        // fails when it has already taken data in.
        QTest::newRow("bad checksum on the second line")
                << lines({":0400000001020304F2", ":0400040001020304EF", ":00000001FF"});
        QTest::newRow("no end record") << lines({":0400000001020304F2"});
        QTest::newRow("empty text") << QByteArray();
        QTest::newRow("text after the end record")
                << QByteArray(":0400000001020304F2\n:00000001FF\n\x1a garbage");
        QTest::newRow("span over the cap")
                << lines({":0100000000FF", ":020000041000EA", ":0100000000FF", ":00000001FF"});
    }
    void streamReadsAsTextHeldWhole()
    {
        QFETCH(QByteArray, text);
        IntelHexReader whole;
        const bool accepted = whole.read(text);
        // The reader given the whole text sets the standard. When it refuses, the streamed call
        // has to leave "kept" in place, so a partly built image must not reach the caller.
        const QByteArray expected = accepted ? whole.image(0x00003FFF) : QByteArray("kept");
        // The pieces are one byte, seven bytes, which does not match the record lengths, and more
        // than the text. The added 1 keeps the size above zero for the empty text.
        for (const qint64 piece : {qint64(1), qint64(7), qint64(text.size() + 1)}) {
            TrickleDevice device(text, piece);
            IntelHexReader streamed;
            QByteArray image("kept");
            QCOMPARE(streamed.readDevice(device, 0x00003FFF, image), accepted);
            QCOMPARE(streamed.errorString(), whole.errorString());
            // Compared for refused texts too, so both readers must also end in the same state
            // after an error.
            QCOMPARE(streamed.lowestAddress(), whole.lowestAddress());
            QCOMPARE(image, expected);
            QCOMPARE(streamed.dataRanges(), whole.dataRanges());
        }
    }

    // Where the data begin (the first data record's line and address, and the address record in
    // force for it) and the first start address record, read whole or as a stream alike: a
    // reader of the image tells from them why none of it could be used.
    void whereTheDataBegin_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("line");
        QTest::addColumn<quint64>("address");
        QTest::addColumn<int>("addressRecordLine");
        QTest::addColumn<bool>("segmentAddress");
        QTest::addColumn<int>("startRecordLine");
        QTest::newRow("segment address")
                << lines({":0400000508000041AE", ":020000021000EC", ":0400000001020304F2",
                          ":00000001FF"})
                << 3 << quint64(0x10000) << 2 << true << 1;
        QTest::newRow("linear address, then another")
                << lines({":020000040700F3", ":0400100001020304E2", ":020000040800F2",
                          ":0400000001020304F2", ":00000001FF"})
                << 2 << quint64(0x07000010) << 1 << false << 0;
        // Lines count from 1, so 0 stands for no such record. Address 0 is a real address here,
        // and only the line number sets this row apart from one without data.
        QTest::newRow("no address record")
                << lines({":0400000001020304F2", ":00000001FF"}) << 1 << quint64(0) << 0 << false
                << 0;
        // Record types 03 and 05 both count as start address records, and the first of them is the
        // one reported.
        QTest::newRow("start address records only")
                << lines({":0400000300001000E9", ":0400000508000041AE", ":00000001FF"}) << 0
                << quint64(0) << 0 << false << 1;
        QTest::newRow("end record only") << lines({":00000001FF"}) << 0 << quint64(0) << 0 << false
                                         << 0;
    }
    void whereTheDataBegin()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, line);
        QFETCH(quint64, address);
        QFETCH(int, addressRecordLine);
        QFETCH(bool, segmentAddress);
        QFETCH(int, startRecordLine);
        IntelHexReader whole;
        QVERIFY(whole.read(text));
        TrickleDevice device(text, 7);
        IntelHexReader streamed;
        QByteArray image;
        QVERIFY(streamed.readDevice(device, 0xFFFFFFFF, image));
        // Both readers face the same expected values, so a difference between them fails even if
        // one of them is right.
        for (const IntelHexReader *reader : {&whole, &streamed}) {
            const IntelHexReader::FirstData first = reader->firstData();
            QCOMPARE(first.line, line);
            QCOMPARE(first.address, address);
            QCOMPARE(first.addressRecordLine, addressRecordLine);
            QCOMPARE(first.segmentAddress, segmentAddress);
            QCOMPARE(reader->startRecordLine(), startRecordLine);
        }
        BinaryConverter converter;
        // The converter has to pass on what its reader noted; the line of the first data and of
        // the start record stand for the rest.
        converter.GenerateBinFromHex(text, nullptr, image, 0xFFFFFFFF);
        QCOMPARE(converter.firstData().line, line);
        QCOMPARE(converter.startRecordLine(), startRecordLine);
    }

    // The addresses the records give, apart from the fill between them: in address order,
    // adjoining and overlapping runs joined.
    void dataRangesAreTheRecordsOwn_data()
    {
        using Ranges = QList<QPair<quint64, quint64>>;
        QTest::addColumn<QByteArray>("text");
        // A range is its first address and the address after its last byte. The 64-bit type leaves
        // room for an end of 0x100000000, when data reach the top of the address space.
        QTest::addColumn<Ranges>("ranges");
        // Three bytes from 0x10 give 0x10 to 0x13. The records come in falling order and the
        // ranges in rising order, and the fill between them belongs to none.
        QTest::newRow("falling addresses with gaps")
                << lines({":020020001122AB", ":0300100033445521", ":010000006699", ":00000001FF"})
                << Ranges{{0x00, 0x01}, {0x10, 0x13}, {0x20, 0x22}};
        // The records cover 4 to 8, 0 to 4 and 2 to 6. The first two only touch at 4, yet all
        // three become the single range 0 to 8.
        QTest::newRow("adjoining and overlapping records")
                << lines({":0400040001020304EE", ":0400000001020304F2", ":0400020001020304F0",
                          ":00000001FF"})
                << Ranges{{0x00, 0x08}};
        QTest::newRow("no data") << lines({":00000001FF"}) << Ranges{};
    }
    void dataRangesAreTheRecordsOwn()
    {
        using Ranges = QList<QPair<quint64, quint64>>;
        QFETCH(QByteArray, text);
        QFETCH(Ranges, ranges);
        BinaryConverter converter;
        QByteArray image;
        converter.GenerateBinFromHex(text, nullptr, image, 0xFFFFFFFF);
        QVERIFY(!converter.hasError());
        QCOMPARE(converter.dataRanges(), ranges);
    }

    void writesRecords_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<QByteArray>("text");
        // Eight bytes fit below 0x08010000, so a record of 8 is written, then a new address record
        // for 0x0801, then the other 12 at offset 0.
        QTest::newRow("split at a 64 KiB boundary")
                << pattern(20, 1, 0) << 0x0800FFF8u
                << lines({":020000040800F2", ":08FFF8000001020304050607E5", ":020000040801F1",
                          ":0C00000008090A0B0C0D0E0F1011121352"});
        // Seventeen bytes make one full record and one of a single byte at 0x20. The address
        // record is written even when the upper half is 0.
        QTest::newRow("16 bytes a record")
                << pattern(17, 1, 0x10) << 0x10u
                << lines({":020000040000FA", ":10001000101112131415161718191A1B1C1D1E1F68",
                          ":0100200020BF"});
        // No data gives no text at all, not even an address record, and still counts as success.
        QTest::newRow("empty section") << QByteArray() << 0x08000000u << QByteArray();
    }
    void writesRecords()
    {
        QFETCH(QByteArray, data);
        QFETCH(quint32, address);
        QFETCH(QByteArray, text);
        QByteArray written;
        QTextStream stream(&written);
        BinaryConverter converter;
        QVERIFY(converter.AppendBufferToHex(stream, &data, address));
        // The stream buffers what it is given, so the array may be compared only after a flush.
        stream.flush();
        QCOMPARE(written, text);
    }

    void finalizeWritesEndRecord()
    {
        QByteArray written;
        QTextStream stream(&written);
        BinaryConverter converter;
        // Unlike in writesRecords, no flush follows: the record must be in the array when the call
        // returns.
        QVERIFY(converter.FinalizeHexFile(stream));
        QCOMPARE(written, QByteArray(":00000001FF\r\n"));
    }

    void refusesSectionPastAddressSpace()
    {
        QByteArray written;
        QTextStream stream(&written);
        QByteArray data = pattern(16, 1, 0);
        BinaryConverter converter;
        // Sixteen bytes from 0xFFFFFFF8 run eight past the end. The empty text checked below shows
        // that the section is refused before its first record is written, so no half section stays
        // behind.
        QVERIFY(!converter.AppendBufferToHex(stream, &data, 0xFFFFFFF8));
        QVERIFY(converter.hasError());
        stream.flush();
        QCOMPARE(written, QByteArray());
    }

    void roundTrip_data()
    {
        QTest::addColumn<Placements>("sections");
        QTest::addColumn<quint32>("lowest");
        QTest::addColumn<int>("size");
        QTest::newRow("one section at 0") << Placements{{0, pattern(300, 13, 1)}} << 0u << 300;
        // The run ends at 0x08020013 and crosses 0x08010000 and 0x08020000: 13 bytes lie before
        // the first boundary, 0x10000 between the two and 19 after the second.
        QTest::newRow("across two 64 KiB boundaries")
                << Placements{{0x0800FFF3, pattern(0x10020, 3, 7)}} << 0x0800FFF3u << 0x10020;
        // The higher section is written first, so the lowest address comes from the second. The
        // size is 0x1FC03020 - 0x1FC00000 = 0x3020, most of it fill.
        QTest::newRow("sections out of address order, with a gap")
                << Placements{{0x1FC02FF0, pattern(48, 5, 9)}, {0x1FC00000, pattern(33, 7, 2)}}
                << 0x1FC00000u << 0x3020;
        // The end of this run is 0x100000000, which 32 bits cannot hold: an end computed in
        // quint32 would wrap to 0 and make the span wrong.
        QTest::newRow("last byte of the address space")
                << Placements{{0xFFFFFFFF, QByteArray(1, char(0x5A))}} << 0xFFFFFFFFu << 1;
    }
    void roundTrip()
    {
        QFETCH(Placements, sections);
        QFETCH(quint32, lowest);
        QFETCH(int, size);
        BinaryConverter converter;
        QByteArray image;
        // The writer's output goes straight into the reader, so an error that both share would
        // cancel out here; the literal records in writesRecords and the objcopy test cover that.
        QCOMPARE(converter.GenerateBinFromHex(writeHex(sections), nullptr, image, 0xFFFFFFFF),
                 lowest);
        QVERIFY2(!converter.hasError(), qPrintable(converter.errorString()));
        QCOMPARE(image, expectedImage(lowest, size, sections, 0xFFFFFFFF));
    }

    // objcopy is an implementation of the format independent of ours.
    void objcopyAcceptsWrittenFile_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("linear") << "linear.hex";
        QTest::newRow("segment") << "segment.hex";
    }
    void objcopyAcceptsWrittenFile()
    {
        QFETCH(QString, fixture);
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        // A machine without the tool skips the test instead of failing it.
        if (objcopy.isEmpty())
            QSKIP("objcopy is not installed");

        // Read the tool's file, write the image back with our writer, and let the tool turn both
        // files into raw binary: the two must agree.
        BinaryConverter converter;
        QByteArray image;
        const quint32 lowest
                = converter.GenerateBinFromHex(readFixture(fixture), nullptr, image, 0xFFFFFFFF);
        QVERIFY(!converter.hasError());
        // The image goes out as one section with its gaps already filled, so our file has no holes
        // although the fixture has them.
        const QByteArray ours = writeHex({{lowest, image}});

        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("ours.hex")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(ours);
        // Closed before the tool starts, as buffered bytes would otherwise be missing from the
        // file it reads.
        file.close();

        auto toBinary = [&](const QString &hexPath, const QString &binName) {
            const QString binPath = dir.filePath(binName);
            QProcess process;
            // The gap fill has to match the 0xFFFFFFFF passed to the converter above, or the holes
            // of the fixture would differ from the filled bytes in our file.
            process.start(objcopy,
                          {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                           QStringLiteral("binary"), QStringLiteral("--gap-fill"),
                           QStringLiteral("0xFF"), hexPath, binPath});
            // A timeout of 30 seconds or a non-zero exit code returns the tool's message in place
            // of the image, so the comparison below fails and shows it.
            if (!process.waitForFinished(30000) || process.exitCode() != 0)
                return QByteArray("objcopy failed: ") + process.readAllStandardError();
            QFile bin(binPath);
            bin.open(QIODevice::ReadOnly);
            return bin.readAll();
        };
        const QByteArray fromOurs = toBinary(file.fileName(), QStringLiteral("ours.bin"));
        // This comparison checks the writer, since the tool must get our image back from our text.
        // The next one checks the reader too, as the tool there reads the fixture by itself.
        QCOMPARE(fromOurs, image);
        QCOMPARE(fromOurs, toBinary(fixturePath(fixture), QStringLiteral("theirs.bin")));
    }
};

// Runs the tests with a QCoreApplication and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(TestBinaryConverter)
#include "tst_binaryconverter.moc"
