// The memory model of the target pages: images per key, loading and saving files by name, and a
// rebuild for a new MCU.

#include "filehandler.h"
#include "fullfilesystem.h"
#include "mcuinfo.h"
#include "memorymanager.h"
#include "suitetestharness.h"
#include "targetmemorymodel.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>

using SuiteTestHarness::pattern;

namespace {


// One data record per 16 bytes at byte address `base`, with the extended address record first.
QByteArray intelHex(const QByteArray &data, quint32 base)
{
    const auto record = SuiteTestHarness::intelHexRecord;
    // The extended address record carries the upper 16 bits as two bytes, hence the padding to
    // four digits: a base of 0x08000000 gives "800", then "0800", then the bytes 08 00.
    QByteArray text = record(4, 0, QByteArray::fromHex(QByteArray::number(base >> 16, 16)
                                                               .rightJustified(4, '0')));
    // The address field holds just the lower 16 bits, and a single extended record is written, so
    // the data must not cross a 64 KB boundary. 300 bytes make 18 full records and one of 12.
    for (int i = 0; i < data.size(); i += 16)
        text += record(0, quint16(base + i), data.mid(i, 16));
    return text + record(1, 0, {});
}

} // namespace

// Works on one simulated part that initTestCase() loads once, before any image for it is built.
// Tests write small files into the shared temporary folder, load them into the source image by
// key, and compare the image's bytes, the change signal or the saved file. Until rebuildForMcu()
// has run, a key has no image, so nearly every test of the model starts with that call. The
// full-disk test brings a small file system of its own, and the hidden-section test calls a static
// function and needs no part.
class TestMemoryModel : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Byte address where the part's code begins, read from the part in initTestCase(); HEX files
    // have to be written for this address to land at the start of the section.
    quint32 codeStart = 0;

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return SuiteTestHarness::writeFile(dir, name, bytes);
    }

    // Cuts the buffer to the length of the data loaded, so whatever follows in the image does not
    // disturb the comparison.
    static QByteArray codeBytes(MemoryManager *image, int length)
    {
        return image->getBufferWithoutEmptyWords(CODE).left(length);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), "STM32F103C8", 0x10000));
        MemoryManager probe(QStringLiteral("STM32F103C8"));
        // Stops here if the part has no code section, before the pointer is used on the next line.
        QVERIFY(probe.getSection(CODE));
        codeStart = probe.getSection(CODE)->getStartByteOffset();
    }

    void keysHoldNoImageBeforeTheFirstMcu()
    {
        TargetMemoryModel model;
        QCOMPARE(model.getMemoryIDs(),
                 (QList<TargetMemoryModel::MemoryID>{TargetMemoryModel::TARGET_MEMORY,
                                                     TargetMemoryModel::SOURCE_MEMORY}));
        QVERIFY(!model.getMemory(TargetMemoryModel::TARGET_MEMORY));
        QSignalSpy changed(&model, &TargetMemoryModel::signalMemoryChanged);
        // There is no image to load into yet, but the signal is still sent once and names the key,
        // so listeners hear of the attempt.
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("early.bin", pattern(64)));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<TargetMemoryModel::MemoryID>(),
                 TargetMemoryModel::SOURCE_MEMORY);
        // Without an image the save returns false and must not leave an empty file behind.
        QVERIFY(!model.saveFile(TargetMemoryModel::SOURCE_MEMORY, dir.filePath("none.bin")));
        QVERIFY(!QFile::exists(dir.filePath("none.bin")));
    }

    void rebuildGivesFreshEmptyImages()
    {
        TargetMemoryModel model;
        model.rebuildForMcu("STM32F103C8");
        MemoryManager *first = model.getMemory(TargetMemoryModel::SOURCE_MEMORY);
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("a.bin", pattern(256)));
        QVERIFY(first->isSourceLoaded());
        QSignalSpy changed(&model, &TargetMemoryModel::signalMemoryChanged);
        // The same MCU name again still gives new images, so the loaded file is gone. `first`
        // belongs to the old ones, which is why the loop asks the model for each image afresh.
        model.rebuildForMcu("STM32F103C8");
        // A rebuild does not send this signal; the spy is set up after the load so that the load's
        // own signal is not counted.
        QVERIFY(changed.isEmpty());
        for (auto id : model.getMemoryIDs()) {
            QVERIFY(model.getMemory(id));
            QVERIFY(!model.getMemory(id)->isSourceLoaded());
        }
    }

    void loadByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hex");
        // The suffix is compared without regard to letter case.
        QTest::newRow("upper-case HEX is Intel HEX") << "image.HEX" << true;
        QTest::newRow("raw binary") << "image.bin" << false;
        // The file holds raw bytes under a name that is neither .hex nor .bin, and they must
        // arrive unchanged.
        QTest::newRow("other name with raw bytes") << "image.ihx" << false;
    }

    void loadByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, hex);
        const QByteArray data = pattern(300);
        TargetMemoryModel model;
        model.rebuildForMcu("STM32F103C8");
        // A raw file carries no address and is placed at the start of the code, so the HEX version
        // is written for codeStart and both must give the same bytes.
        const QString path = writeFile(name, hex ? intelHex(data, codeStart) : data);
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, path);
        QCOMPARE(codeBytes(model.getMemory(TargetMemoryModel::SOURCE_MEMORY), data.size()), data);
    }

    void failedLoadLeavesNothingOfTheEarlierFile()
    {
        TargetMemoryModel model;
        model.rebuildForMcu("STM32F103C8");
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("good.bin", pattern(128)));
        QSignalSpy changed(&model, &TargetMemoryModel::signalMemoryChanged);
        // A failed load also sends the signal once, since the image has changed: the earlier data
        // is no longer in it.
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, dir.filePath("missing.bin"));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!model.getMemory(TargetMemoryModel::SOURCE_MEMORY)->isSourceLoaded());

        // Fills the image again, so the damaged file below has something to clear. Its first
        // record announces 16 bytes (10 in hex) and carries far fewer.
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("good.bin", pattern(128)));
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY,
                       writeFile("damaged.hex", ":10000000FFFF\nnot a record\n"));
        QVERIFY(!model.getMemory(TargetMemoryModel::SOURCE_MEMORY)->isSourceLoaded());
    }

    void saveByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hex");
        QTest::newRow("upper-case BIN is raw") << "dump.BIN" << false;
        // Saving treats just .bin as raw; everything else becomes Intel HEX.
        QTest::newRow("any other name is Intel HEX") << "dump.txt" << true;
        QTest::newRow("hex") << "dump.hex" << true;
    }

    void saveByName()
    {
        QFETCH(QString, name);
        QFETCH(bool, hex);
        // 700 is no multiple of 16 (43 times 16 is 688, 12 remain), so the HEX file also has to
        // get a short last record right.
        const QByteArray data = pattern(700);
        TargetMemoryModel model;
        model.rebuildForMcu("STM32F103C8");
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("in.bin", data));
        const QString path = dir.filePath(name);
        QVERIFY(model.saveFile(TargetMemoryModel::SOURCE_MEMORY, path));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        if (!hex) {
            QCOMPARE(written,
                     model.getMemory(TargetMemoryModel::SOURCE_MEMORY)->getEntireMemoryBuffer());
            return;
        }
        QVERIFY(written.startsWith(':'));
        // This is the fixed end-of-file record of Intel HEX; a file cut short would lack it.
        QVERIFY(written.trimmed().endsWith(":00000001FF"));
        // Read back through the engine's reader, the section's bytes stand at their address.
        const QString copy = writeFile("back.hex", written);
        // A new image takes the file back in, so matching bytes can come from the file alone.
        // Comparing the text would tie the test to one way of splitting records.
        MemoryManager back(QStringLiteral("STM32F103C8"));
        QVERIFY(back.loadSourceFile(copy));
        QCOMPARE(codeBytes(&back, data.size()), data);
    }

    void failedSaveReportsAndKeepsTheOldFile()
    {
        TargetMemoryModel model;
        model.rebuildForMcu("STM32F103C8");
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("in.bin", pattern(64)));
        QVERIFY(!model.saveFile(TargetMemoryModel::SOURCE_MEMORY, QString()));
        // The missing folder is not created on the way; the save just fails.
        QVERIFY(!model.saveFile(TargetMemoryModel::SOURCE_MEMORY,
                                dir.filePath("no-such-folder/dump.bin")));
        // A name that is a folder cannot be replaced by the file.
        QDir(dir.path()).mkpath("folder.hex");
        QVERIFY(!model.saveFile(TargetMemoryModel::SOURCE_MEMORY, dir.filePath("folder.hex")));
        QVERIFY(QFileInfo(dir.filePath("folder.hex")).isDir());
    }

    // A disk that is full when SAVE writes: the save fails, and the file that was there stays
    // whole, with nothing half-written left beside it. Small images stay in the write buffer
    // until the file is committed; large ones are written at once.
    void saveOnAFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::newRow("small binary") << "dump.bin" << 700;
        // 0x8000 is 32768 bytes, enough to be written out before the commit, while 700 bytes wait
        // in the buffer. The failure therefore shows up at two different points of the save.
        QTest::newRow("large binary") << "dump.bin" << 0x8000;
        QTest::newRow("small Intel HEX") << "dump.hex" << 700;
        QTest::newRow("large Intel HEX") << "dump.hex" << 0x8000;
    }

    void saveOnAFullDiskKeepsTheOldFile()
    {
        QFETCH(QString, name);
        QFETCH(int, size);
        // Declared before the disk, so it is destroyed after it: the file system inside has to go
        // before its folder can be removed.
        QTemporaryDir folder;
        FullFileSystem disk(folder.filePath(QStringLiteral("disk")));
        // Where no such file system can be mounted the test is skipped with the reason, not
        // failed.
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QByteArray old = pattern(1000, 3);
        QFile before(disk.filePath(name));
        QVERIFY(before.open(QIODevice::WriteOnly) && before.write(old) == old.size());
        // Closing flushes the old content to the disk. It has to happen before fill(), as there
        // would be no room for it afterwards.
        before.close();
        QVERIFY(disk.fill());
        TargetMemoryModel model;
        model.rebuildForMcu("STM32F103C8");
        model.loadFile(TargetMemoryModel::SOURCE_MEMORY, writeFile("in.bin", pattern(size)));

        const QString path = disk.filePath(name);
        QString why;
        QVERIFY(!model.saveFile(TargetMemoryModel::SOURCE_MEMORY, path, &why));
        // The caller gets the system's own text for a full disk, so the error has to survive the
        // clean-up that follows the failed write.
        QCOMPARE(why, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), old);
        // Besides the old file there is just the one that fills the disk. Hidden files are listed
        // too, so a temporary file left behind would show up.
        QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({name, "filler"}));
    }

    void hiddenSections_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("architecture");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("debug jump") << int(DBG_JUMP) << int(PIC) << true;
        QTest::newRow("debug executive") << int(DBG_EXEC) << int(ARM) << true;
        QTest::newRow("device id") << int(DEVICE_ID) << int(PIC) << true;
        // Boot flash and configuration swap roles between the two architectures: a PIC hides the
        // first and shows the second, a PIC32 the other way round. The type alone therefore does
        // not decide.
        QTest::newRow("boot flash of a PIC") << int(PROG_BOOT) << int(PIC) << true;
        QTest::newRow("boot flash of a PIC32") << int(PROG_BOOT) << int(PIC32) << false;
        QTest::newRow("configuration of a PIC") << int(CONFIG) << int(PIC) << false;
        QTest::newRow("configuration of a PIC32") << int(CONFIG) << int(PIC32) << true;
        QTest::newRow("code") << int(CODE) << int(ARM) << false;
        QTest::newRow("user id") << int(USER_ID) << int(PIC) << false;
    }

    void hiddenSections()
    {
        QFETCH(int, type);
        QFETCH(int, architecture);
        QFETCH(bool, hidden);
        // The rows carry plain ints, which are turned back into the enums just for this call.
        QCOMPARE(FileHandler::isHiddenSection(MemoryTypes(type), TargetArchitecture(architecture)),
                 hidden);
    }
};

SUITE_TEST_MAIN(TestMemoryModel)
#include "tst_memorymodel.moc"
