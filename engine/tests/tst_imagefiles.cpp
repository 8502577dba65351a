#include "binaryconverter.h"
#include "memorymanager.h"
#include "testbytes.h"
#include "testmaps.h"

#include <QProcess>
#include <QTextStream>
#include <QtTest>

namespace {

// The byte sequence the fixtures' assembly sources lay down: byte i is (i * mul + add) & 0xFF.

QByteArray readFixture(const QString &name)
{
    QFile file(QStringLiteral(BRISKTAP_HEX_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// The data of linear.hex as one flat run from 0x08000000, gaps erased to `gapByte` words.
QByteArray linearImage(const QByteArray &gapWord)
{
    QByteArray image = gapWord.repeated(0x30014 / 4 + 1).left(0x30014);
    image.replace(0, 100, pattern(100, 7, 3));
    image.replace(0xFFF0, 40, pattern(40, 5, 0x11));
    image.replace(0x30000, 20, pattern(20, 3, 0x80));
    return image;
}

QByteArray withLine(const QByteArray &text, int line, const QByteArray &replacement)
{
    QList<QByteArray> lines = text.split('\n');
    lines[line] = replacement;
    return lines.join('\n');
}

QByteArray withLineInserted(const QByteArray &text, int line, const QByteArray &record)
{
    QList<QByteArray> lines = text.split('\n');
    lines.insert(line, record + "\r");
    return lines.join('\n');
}

} // namespace

class TestImageFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_packs;
    QTemporaryDir m_files;

    QSharedPointer<MemoryDescriptor> map(const QJsonObject &information)
    {
        auto descriptor = TestMaps::build(m_packs, information);
        if (!descriptor)
            qFatal("test pack not loaded");
        return descriptor;
    }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_packs.isValid());
        QVERIFY(m_files.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false\n"
                                                        "coredll.warning=false"));
    }

    void linearAddressesLandInCode()
    {
        MemoryManager image(map(TestMaps::arm("08000000", "40000")));
        QVERIFY(image.loadSourceFile(
                write(QStringLiteral("linear.hex"), readFixture(QStringLiteral("linear.hex")))));
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0x08000000u);
        QCOMPARE(image.getBuffer(CODE)->getData(), linearImage(hex("FFFFFFFF")));
    }

    // Two bytes per address: HEX byte addresses become word addresses.
    void segmentAddressesLandInSectionsOfWidthTwo()
    {
        MemoryManager image(map(TestMaps::pic16()));
        QVERIFY(image.loadSourceFile(
                write(QStringLiteral("segment.HEX"), readFixture(QStringLiteral("segment.hex")))));
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0u);
        // The erased words after the program words are trimmed.
        QCOMPARE(image.getBuffer(CODE)->getData(), pattern(64, 9, 0x21));
        QCOMPARE(image.getBuffer(USER_ID)->getStartAddress(), 0x8000u);
        QCOMPARE(image.getBuffer(USER_ID)->getData(), hex("FF3FFF3FFF3FFF3F"));
        // Byte 0x1000E is word 0x8007. The first word's unused bits take the default; the second
        // word lies beyond the masks and is kept as the file gives it.
        QCOMPARE(image.getBuffer(CONFIG)->getStartAddress(), 0x8007u);
        QCOMPARE(image.getBuffer(CONFIG)->getData(), hex("1F3F342F"));
        QByteArray out(4, 0);
        image.getFromMemory(&out, 0x8007);
        QCOMPARE(out, hex("1F3F342F"));
    }

    void hexStartingAboveZeroAtWidthTwo_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("configuration words only")
                << QByteArray(":020000021000EC\n:04000E00123F342F3A\n:00000001FF\n") << QByteArray()
                << hex("1F3F342F");
        // Byte 0x11 is the high byte of word 8: the word's low byte is erased.
        QTest::newRow("odd byte address")
                << QByteArray(":03001100AABBCCBB\n:00000001FF\n")
                << hex("FF3FFF3FFF3FFF3FFF3FFF3FFF3FFF3FFFAABBCC") << hex("FF3F");
        // Byte 0x13 is the low byte of word 9: the image ends on half a word, which is completed
        // with the erased high byte.
        QTest::newRow("ends on half an address")
                << QByteArray(":03001000AABBCCBC\n:00000001FF\n")
                << hex("FF3FFF3FFF3FFF3FFF3FFF3FFF3FFF3FAABBCC3F") << hex("FF3F");
    }
    void hexStartingAboveZeroAtWidthTwo()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, code);
        QFETCH(QByteArray, config);
        MemoryManager image(map(TestMaps::pic16()));
        QVERIFY(image.loadSourceFile(text, MemoryManager::IntelHex));
        QCOMPARE(image.getBuffer(CODE)->getData(), code);
        QCOMPARE(image.getBuffer(CONFIG)->getData(), config);
    }

    void damagedFileIsRefused_data()
    {
        const QByteArray good = readFixture(QStringLiteral("linear.hex"));
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("bad checksum")
                << withLine(good, 1, ":10000000030A11181F262D343B424950575E656C79\r");
        QTest::newRow("bad length")
                << withLine(good, 1, ":11000000030A11181F262D343B424950575E656C78\r");
        QTest::newRow("unknown record type") << withLineInserted(good, 3, ":00000006FA");
        QTest::newRow("no end record") << good.left(good.lastIndexOf(":00000001FF"));
        QTest::newRow("truncated line") << good.left(good.indexOf(":10001000") + 20);
        // Records at 0x08000000 and 0x18000000: one byte more than an image may span.
        QTest::newRow("span over the cap") << withLineInserted(
                withLineInserted(good, 15, ":0100000000FF"), 15, ":020000041800E2");
    }
    void damagedFileIsRefused()
    {
        QFETCH(QByteArray, text);
        const QString path = write(QStringLiteral("damaged.hex"), text);

        MemoryManager fresh(map(TestMaps::arm("08000000", "40000")));
        QVERIFY(!fresh.loadSourceFile(path));
        QVERIFY(!fresh.isSourceLoaded());

        // An image that holds an earlier file keeps it whole.
        MemoryManager loaded(fresh.getDescriptor());
        QByteArray earlier = hex("0102030405");
        QVERIFY(loaded.loadSourceFile(earlier, MemoryManager::RawBinary));
        QVERIFY(!loaded.loadSourceFile(path));
        QCOMPARE(loaded.getBuffer(CODE)->getData(), hex("0102030405"));

        QByteArray bytes = text;
        QVERIFY(!loaded.loadSourceFile(bytes, MemoryManager::IntelHex));
        QCOMPARE(bytes, text);
        QCOMPARE(loaded.getBuffer(CODE)->getData(), hex("0102030405"));
    }

    void formatByNameOrContent_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("code");
        const QByteArray text = ":0400000001020304F2\r\n:00000001FF\r\n";
        QTest::newRow("HEX saved under another name") << "image.ihx" << text << hex("01020304");
        QTest::newRow("HEX without extension") << "image" << text << hex("01020304");
        QTest::newRow("binary that begins with ':'")
                << "data.bin" << QByteArray(":\x01\x02\x03", 4) << QByteArray(":\x01\x02\x03", 4);
        const QByteArray endThenBinary(":00000001FF\r\n\x01\x02\x03", 16);
        QTest::newRow("binary behind a HEX end record stays binary")
                << "data.bin" << endThenBinary << endThenBinary;
        QTest::newRow("HEX named .bin stays binary") << "image.bin" << text << text;
    }
    void formatByNameOrContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, code);
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        QVERIFY(image.loadSourceFile(write(name, content)));
        QCOMPARE(image.getBuffer(CODE)->getData(), code);
    }

    // A HEX file that leaves nothing for the part says why, naming the line, read from a file or
    // as text; a file of an end record alone has nothing more to say than that it is empty.
    void nothingLandsSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("problem");
        QTest::newRow("segment address outside the flash")
                << QByteArray(":020000021000EC\n:0400000001020304F2\n:00000001FF\n")
                << "line 2: the data at 0x00010000 (segment address 0x1000 of line 1) lie "
                   "outside every memory section of the part";
        QTest::newRow("linear address below the flash")
                << QByteArray(":020000040700F3\n:0400100001020304E2\n:00000001FF\n")
                << "line 2: the data at 0x07000010 (linear address 0x0700 of line 1) lie outside "
                   "every memory section of the part";
        QTest::newRow("no address record")
                << QByteArray(":0400000001020304F2\n:00000001FF\n")
                << "line 1: the data at 0x00000000 lie outside every memory section of the part";
        QTest::newRow("start address records only")
                << QByteArray(":0400000508000041AE\n:0400000300001000E9\n:00000001FF\n")
                << "line 1: a start address record, and the file holds no data records";
        QTest::newRow("end record only") << QByteArray(":00000001FF\n") << QString();
    }
    void nothingLandsSaysWhy()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, problem);
        MemoryManager image(map(TestMaps::arm("08000000", "10000")));
        QVERIFY(image.loadSourceFile(write(QStringLiteral("nothing.hex"), text)));
        QVERIFY(!image.isSourceLoaded());
        QCOMPARE(image.getLoadProblem(), problem);
        QByteArray bytes = text;
        QVERIFY(image.loadSourceFile(bytes, MemoryManager::IntelHex));
        QVERIFY(!image.isSourceLoaded());
        QCOMPARE(image.getLoadProblem(), problem);
        // A file that lands clears the reason.
        QVERIFY(image.loadSourceFile(write(QStringLiteral("lands.hex"),
                                           ":020000040800F2\n:0400000001020304F2\n:00000001FF\n")));
        QVERIFY(image.isSourceLoaded());
        QCOMPARE(image.getLoadProblem(), QString());
    }

    // An ELF file, as the toolchain's objcopy writes one, is no raw image whatever its name: it
    // is refused with the way to convert it, and the image keeps what it held; the same bytes
    // handed over as a raw image are refused alike.
    void elfFileIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("named .elf") << "firmware.elf";
        QTest::newRow("named .bin") << "firmware.bin";
        QTest::newRow("named .ihx") << "firmware.ihx";
        QTest::newRow("no extension") << "firmware";
    }
    void elfFileIsRefused()
    {
        QFETCH(QString, name);
        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        if (objcopy.isEmpty())
            QSKIP("objcopy is not installed");
        const QString hexPath = write(QStringLiteral("elf-source.hex"),
                                      ":0400000001020304F2\n:00000001FF\n");
        const QString path = m_files.filePath(name);
        QFile::remove(path);
        QProcess process;
        process.start(objcopy, {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                                QStringLiteral("elf32-little"), hexPath, path});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("\x7f" "ELF"));

        const QString reason = QStringLiteral("an ELF file, not a raw binary image: convert it, "
                                              "e.g. `objcopy -O ihex firmware.elf firmware.hex`");
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        QByteArray earlier = hex("0A0B0C");
        QVERIFY(image.loadSourceFile(earlier, MemoryManager::RawBinary));
        QVERIFY(!image.loadSourceFile(path));
        QCOMPARE(image.getLoadProblem(), reason);
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("0A0B0C"));
        QVERIFY(!image.loadSourceFile(bytes, MemoryManager::RawBinary));
        QCOMPARE(image.getLoadProblem(), reason);
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("0A0B0C"));
    }

    // A file whose first line is an Intel HEX record is Intel HEX whatever its name (but ".bin"),
    // and must parse whole: damaged, it is refused and the image keeps what it held.
    void damagedHexUnderAnotherName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("second record damaged")
                << "image.ihx" << QByteArray(":0400000001020304F2\n:04000400050607\n:00000001FF\n");
        QTest::newRow("no end record") << "image.txt" << QByteArray(":0400000001020304F2\n");
        QTest::newRow("binary after a first record")
                << "image" << QByteArray(":0400000001020304F2\n\x01\x02\x03\x04", 24);
    }
    void damagedHexUnderAnotherName()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        const QString path = write(name, content);
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        QByteArray earlier = hex("0A0B0C");
        QVERIFY(image.loadSourceFile(earlier, MemoryManager::RawBinary));
        QVERIFY(!image.loadSourceFile(path));
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("0A0B0C"));
        QByteArray out = "head";
        QCOMPARE(image.loadFile(path, out), 160);
        QCOMPARE(out, QByteArray("head"));
    }

    // A file larger than the longest Intel HEX text of the largest image is refused unread (the
    // file is sparse: reading it would take minutes and gigabytes).
    void oversizedFileIsRefusedUnread_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("HEX") << "huge.hex";
        QTest::newRow("binary") << "huge.bin";
    }
    void oversizedFileIsRefusedUnread()
    {
        QFETCH(QString, name);
        const qint64 longestText = 15 * (qint64(256) << 20) + 17 * 4096 + 13;
        QFile file(m_files.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(longestText + 1));
        file.close();
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        QVERIFY(!image.loadSourceFile(file.fileName()));
        QVERIFY(!image.isSourceLoaded());
        QByteArray out;
        QCOMPARE(image.loadFile(file.fileName(), out), 160);
        QVERIFY(out.isEmpty());
        QVERIFY(QFile::remove(file.fileName()));
    }

    void missingFileIsRefused()
    {
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        QVERIFY(!image.loadSourceFile(m_files.filePath(QStringLiteral("none.hex"))));
        QByteArray out;
        QCOMPARE(image.loadFile(m_files.filePath(QStringLiteral("none.bin")), out), 161);
        QCOMPARE(out, QByteArray());
    }

    void auxiliaryFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("appended");
        // Gaps of auxiliary HEX files take three erased bytes and a zero byte per word.
        QTest::newRow("HEX by name") << "exec.hex" << readFixture(QStringLiteral("linear.hex")) << 0
                                     << linearImage(hex("FFFFFF00"));
        QTest::newRow("HEX by content") << "exec.img" << readFixture(QStringLiteral("linear.hex"))
                                        << 0 << linearImage(hex("FFFFFF00"));
        QTest::newRow("binary") << "algorithm.bin" << hex("00010203") << 0 << hex("00010203");
        QTest::newRow("damaged HEX")
                << "exec.hex" << QByteArray(":0400000001020304F1\n:00000001FF\n") << 160
                << QByteArray();
    }
    void auxiliaryFiles()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, status);
        QFETCH(QByteArray, appended);
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        QByteArray out = "head";
        QCOMPARE(image.loadFile(write(name, content), out), status);
        QCOMPARE(out, QByteArray("head") + appended);
    }

    // Saved as the programming page saves an image: each section that is not separate, without
    // its trailing erased words, at its start byte offset; then read back.
    void savedHexReadsBackTheSame()
    {
        MemoryManager image(map(TestMaps::pic16()));
        QVERIFY(image.loadSourceFile(
                write(QStringLiteral("segment.hex"), readFixture(QStringLiteral("segment.hex")))));

        QByteArray saved;
        {
            QTextStream stream(&saved);
            BinaryConverter converter;
            for (const MemorySection *section : image.getDescriptor()->getSortedSectors()) {
                if (section->isSeparate())
                    continue;
                QByteArray data = image.getBufferWithoutEmptyWords(section->getType());
                QVERIFY(converter.AppendBufferToHex(stream, &data, section->getStartByteOffset()));
            }
            QVERIFY(converter.FinalizeHexFile(stream));
        }
        const QString path = write(QStringLiteral("saved.hex"), saved);

        MemoryManager again(image.getDescriptor());
        QVERIFY(again.loadSourceFile(path));
        for (MemoryTypes type : {CODE, USER_ID, CONFIG}) {
            QCOMPARE(again.getBuffer(type)->getStartAddress(),
                     image.getBuffer(type)->getStartAddress());
            QCOMPARE(again.getBuffer(type)->getData(), image.getBuffer(type)->getData());
        }

        const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
        if (objcopy.isEmpty())
            QSKIP("objcopy is not installed");
        const QString binPath = m_files.filePath(QStringLiteral("saved.bin"));
        QProcess process;
        process.start(objcopy,
                      {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                       QStringLiteral("binary"), path, binPath});
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        QFile bin(binPath);
        QVERIFY(bin.open(QIODevice::ReadOnly));
        const QByteArray flat = bin.readAll();
        QCOMPARE(flat.size(), 0x10012);
        QCOMPARE(flat.left(64), pattern(64, 9, 0x21));
        QCOMPARE(flat.mid(0x10000, 8), hex("FF3FFF3FFF3FFF3F"));
        QCOMPARE(flat.mid(0x1000E, 4), hex("1F3F342F"));
    }
};

QTEST_GUILESS_MAIN(TestImageFiles)
#include "tst_imagefiles.moc"
