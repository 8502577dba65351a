/*
 * Writes small image files into a temporary directory and checks what the loader reads back: CRC,
 * version text, image bytes, padded write blocks, erase sectors and start address. The layout
 * under test is an eight-byte header, then the text, then the image. A loader takes its path in
 * the constructor but reads the file in openFile(), so the tests call that before they look at
 * file contents. The slots ending in _data supply the rows for the slot of the same name.
 */
#include "utilsbootloader.h"

#include <QTemporaryDir>
#include <QtTest>

#include "testfiles.h"

namespace {
// Puts the CRC in bytes 0 to 3 and the text length in bytes 4 to 7, both little-endian whatever
// the host: header(1, 4) gives 01 00 00 00 04 00 00 00.
QByteArray header(quint32 crc, quint32 textLength)
{
    QByteArray bytes(8, '\0');
    qToLittleEndian(crc, bytes.data());
    qToLittleEndian(textLength, bytes.data() + 4);
    return bytes;
}
} // namespace

class TestBootloader : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // Names the file after a hash of its bytes, so rows with different contents normally get files
    // of their own in the shared directory.
    QString write(const QByteArray &bytes)
    {
        return writeTestFile(dir.filePath(QString::number(qHash(bytes)) + ".img"), bytes);
    }

private slots:
    void readsTheContainer()
    {
        QByteArray image(2000, '\0');
        // The pattern repeats every 256 bytes, and 992 is no multiple of that: block 0 starts with
        // 0, block 1 with 32, so a block cut at a wrong offset shows up.
        for (int i = 0; i < image.size(); ++i)
            image[i] = char(i * 7);
        const QByteArray file = QByteArray::fromHex("7856341205000000") + "1.6.7" + image;
        UtilsBootloader loader(write(file), UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, 0x1001,
                               2048);
        QVERIFY(loader.openFile());
        QCOMPARE(loader.getCrc(), 0x12345678u);
        QCOMPARE(loader.getFirmwareVersion(), QString("1.6.7"));
        QCOMPARE(loader.getImageBufferSize(), 2000);
        QCOMPARE(loader.getImageBuffer(), image);
        QCOMPARE(loader.getImageStartAddress(), 0x8000u);
        QCOMPARE(loader.getWriteBlockSize(), 992);

        QList<QByteArray> blocks;
        for (int offset = 0; offset < loader.getImageBufferSize();
             offset += loader.getWriteBlockSize())
            blocks << loader.getDataBlock(offset, loader.getWriteBlockSize());
        // 2000 bytes make two full blocks of 992 and a rest of 16, which is filled up with 976
        // bytes of 0xFF.
        QCOMPARE(blocks.size(), 3);
        QCOMPARE(blocks.at(0), image.left(992));
        QCOMPARE(blocks.at(1), image.mid(992, 992));
        QCOMPARE(blocks.at(2), image.mid(1984) + QByteArray(976, char(0xFF)));
        QCOMPARE(loader.getDataBlock(5000, 4), QByteArray(4, char(0xFF)));
    }

    void boundedReads_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("imageSize");

        QTest::newRow("empty file") << QByteArray() << false << QString() << 0;
        QTest::newRow("seven bytes")
                << QByteArray::fromHex("78563412050000") << false << QString() << 0;
        QTest::newRow("header only") << header(1, 0) << true << QString() << 0;
        // Read as a signed 32-bit number this length is -16. The text still has to end with the
        // file, after three bytes, leaving no image.
        QTest::newRow("text length past the end")
                << header(1, 0xFFFFFFF0) + "1.2" << true << QString("1.2") << 0;
        QTest::newRow("text length one past the end")
                << header(1, 4) + "1.2" << true << QString("1.2") << 0;
    }
    void boundedReads()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, opens);
        QFETCH(QString, version);
        QFETCH(int, imageSize);

        UtilsBootloader loader(write(file), UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, 0, 4096);
        QCOMPARE(loader.openFile(), opens);
        QCOMPARE(loader.getFirmwareVersion(), version);
        QCOMPARE(loader.getImageBufferSize(), imageSize);
    }

    void missingFileDoesNotOpen()
    {
        UtilsBootloader loader(dir.filePath("absent"),
                               UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, 0, 4096);
        QVERIFY(!loader.openFile());
    }

    void sectors_data()
    {
        QTest::addColumn<unsigned>("deviceId");
        QTest::addColumn<int>("sectorSize");
        QTest::addColumn<int>("imageSize");
        QTest::addColumn<int>("eraseSectorSize");
        QTest::addColumn<int>("sectors");

        // The counts follow whole division plus one: 8192 / 4096 + 1 and 8193 / 4096 + 1 both give
        // 3, and 100 / 4096 + 1 gives 1.
        QTest::newRow("exactly two sectors still erases three") << 1u << 4096 << 8192 << 4096 << 3;
        QTest::newRow("one byte more") << 1u << 4096 << 8193 << 4096 << 3;
        QTest::newRow("device 0x1002 erases 4096-byte sectors")
                << 0x1002u << 2048 << 100 << 4096 << 1;
        QTest::newRow("other devices keep the given size") << 0x1003u << 2048 << 4096 << 2048 << 3;
    }
    void sectors()
    {
        QFETCH(unsigned, deviceId);
        QFETCH(int, sectorSize);
        QFETCH(int, imageSize);
        QFETCH(int, eraseSectorSize);
        QFETCH(int, sectors);

        UtilsBootloader loader(write(header(0, 0) + QByteArray(imageSize, 'x')),
                               UtilsBootloader::BOOTLOADER_IMAGE_APPLICATION, deviceId,
                               ushort(sectorSize));
        QVERIFY(loader.openFile());
        QCOMPARE(loader.getEraseSectorSize(), eraseSectorSize);
        QCOMPARE(loader.getNumberOfSectorsToErase(), sectors);
    }

    void secondaryImageStartAddress()
    {
        // No file is opened here: the start address follows from the image type alone.
        UtilsBootloader loader(QString(), UtilsBootloader::BOOTLOADER_IMAGE_SECONDARY, 0, 4096);
        QCOMPARE(loader.getImageStartAddress(), 0x10008000u);
    }
};

QTEST_GUILESS_MAIN(TestBootloader)
#include "tst_bootloader.moc"
