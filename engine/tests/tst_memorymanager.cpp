#include "logcapture.h"
#include "memorymanager.h"
#include "target/flashalgo/flashsectorlayout.h"
#include "testbytes.h"
#include "testmaps.h"

#include <QtTest>

namespace {

QByteArray repeated(const char *digits, int times)
{
    return hex(digits).repeated(times);
}

// A mid-range PIC with one byte per address and its sections close together, for the flat image.
QJsonObject compactPic(const char *emptyWord)
{
    return {{"Architecture", "PIC"},           {"Number of Bytes on Address", "1"},
            {"Flash Start Address", "0"},      {"Flash Size", "100"},
            {"User ID Address", "200"},        {"User Id Size (Bytes)", "8"},
            {"Config. Words Address", "300"},  {"Config. Words Size (Bytes)", "4"},
            {"Device ID Address", "400"},      {"Device Id Size (Bytes)", "2"},
            {"ICD Executive Address", "1000"}, {"Flash Memory Mask", emptyWord},
            {"EEPROM Memory Mask", "FFFFFFFF"}};
}

// The mid-range PIC with a data EEPROM of one byte per two-byte address at 0xF400.
QJsonObject pic16WithEeprom()
{
    QJsonObject information = TestMaps::pic16();
    information.insert(QStringLiteral("EEPROM Start Address"), QStringLiteral("F400"));
    information.insert(QStringLiteral("EEPROM Size (Bytes)"), QStringLiteral("100"));
    return information;
}

} // namespace

class TestMemoryManager : public QObject
{
    Q_OBJECT

    QTemporaryDir m_packs;

    QSharedPointer<MemoryDescriptor> map(const QJsonObject &information)
    {
        auto descriptor = TestMaps::build(m_packs, information);
        if (!descriptor)
            qFatal("test pack not loaded");
        return descriptor;
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(m_packs.isValid());
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    }

    // What a sector erase, and the write and verify after it, cover: the whole sectors that hold
    // a byte the file gives (an erased one too), and nothing of the fill between its records.
    // An image that holds every byte of its buffer is taken as it is.
    void runsOfTheSectorsThatHoldData_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("type");
        // Address and length of each run.
        QTest::addColumn<QList<QPair<uint32_t, int>>>("runs");
        using Runs = QList<QPair<uint32_t, int>>;
        const QByteArray base = ":020000040800F2\n";
        const QByteArray end = ":00000001FF\n";
        QTest::newRow("16 bytes high")
                << base + ":10800000000102030405060708090A0B0C0D0E0FF8\n" + end
                << int(MemoryManager::IntelHex) << Runs{{0x08008000, 0x8000}};
        QTest::newRow("a byte each side of a sector border, adjacent sectors made one")
                << base + ":017FFF005A27\n:01800000A5DA\n" + end << int(MemoryManager::IntelHex)
                << Runs{{0x08004000, 0xC000}};
        QTest::newRow("two sectors apart")
                << base + ":0410040011111111A4\n:043FFC002222222239\n" + end
                << int(MemoryManager::IntelHex) << Runs{{0x08001000, 0x1000}, {0x08003000, 0x1000}};
        QTest::newRow("erased bytes the file gives are data")
                << base + ":04200000FFFFFFFFE0\n" + end << int(MemoryManager::IntelHex)
                << Runs{{0x08002000, 0x1000}};
        QTest::newRow("a raw binary holds its whole length")
                << QByteArray("\x01\x02\x03\x04", 4) << int(MemoryManager::RawBinary)
                << Runs{{0x08000000, 4}};
    }
    void runsOfTheSectorsThatHoldData()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, type);
        using Runs = QList<QPair<uint32_t, int>>;
        QFETCH(Runs, runs);
        MemoryManager image(map(TestMaps::arm("08000000", "10000")));
        QVERIFY(image.loadSourceFile(file, MemoryManager::InputType(type)));
        const FlashSectorLayout layout(QStringList{"1000[4]", "4000", "8000"});
        Runs found;
        QByteArray data;
        for (const FlashSectorLayout::ImageRun &run : layout.imageRuns(image, 0x08000000)) {
            found.append({run.address, int(run.bytes.size())});
            data += run.bytes;
        }
        QCOMPARE(found, runs);
        // The runs hold the file's bytes, the rest of them erased.
        QByteArray expected;
        for (const auto &[address, length] : std::as_const(runs)) {
            QByteArray bytes(length, char(0xFF));
            image.getFromMemory(&bytes, address);
            expected += bytes;
        }
        QCOMPARE(data, expected);
        // A buffer set whole holds every byte.
        MemoryBuffer *code = image.getBuffer(CODE);
        image.setBuffer(CODE, new MemoryBuffer(code->getData(), code->getStartAddress()));
        QVERIFY(image.holdsWholeBuffer(CODE));
    }

    void newImageHasOneEmptyBufferPerSection()
    {
        MemoryManager image(map(TestMaps::pic16()));
        const QList<MemoryTypes> types = image.getDescriptor()->getSectors();
        QCOMPARE(types, (QList<MemoryTypes>{CODE, CONFIG, DBG_EXEC, USER_ID}));
        for (MemoryTypes type : types) {
            QVERIFY(image.getBuffer(type));
            QCOMPARE(image.getBuffer(type)->getData(), QByteArray());
            QCOMPARE(image.getBuffer(type)->getStartAddress(),
                     image.getSection(type)->getStartAddress());
        }
        QVERIFY(!image.isSourceLoaded());
        QVERIFY(!image.getBuffer(DATA));
    }

    void rawBinaryLandsAtCodeStartTrimmedInWholeWords_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("three erased bytes kept")
                << hex("010203FFFFFFFFFFFFFF") << hex("010203FFFFFF");
        QTest::newRow("whole erased words dropped")
                << hex("01020304FFFFFFFFFFFFFFFF") << hex("01020304");
        QTest::newRow("erased bytes inside kept")
                << hex("FFFFFFFF01020304") << hex("FFFFFFFF01020304");
    }
    void rawBinaryLandsAtCodeStartTrimmedInWholeWords()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, code);
        MemoryManager image(map(TestMaps::arm("08000000", "1000")));
        QByteArray bytes = file;
        QVERIFY(image.loadSourceFile(bytes, MemoryManager::RawBinary));
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0x08000000u);
        QCOMPARE(image.getBuffer(CODE)->getData(), code);
    }

    void gapBeforeAddedBytesIsErased()
    {
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        image.getBuffer(CODE)->setData(QByteArray(0x80, char(0x11)));
        const QByteArray bytes = repeated("A5", 16);
        image.addToMemory(&bytes, 0x100);
        QCOMPARE(image.getBuffer(CODE)->getData(),
                 QByteArray(0x80, char(0x11)) + QByteArray(0x80, char(0xFF)) + bytes);
    }

    void bytesOutsideEverySectionAreDropped()
    {
        MemoryManager image(map(TestMaps::arm("08000000", "100")));
        const QByteArray bytes = repeated("5A", 0x20);
        image.addToMemory(&bytes, 0x080000F0);
        // Only the 0x10 bytes up to the section's end are kept.
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0x08000000u);
        QCOMPARE(image.getBuffer(CODE)->getData(),
                 QByteArray(0xF0, char(0xFF)) + repeated("5A", 0x10));
        image.addToMemory(&bytes, 0x09000000);
        QCOMPARE(image.getBuffer(CODE)->getData().size(), 0x100);
    }

    // Loading goes on when a file holds data the part has no room for, but says how much it left
    // out; erased bytes beyond the sections are no loss. Data left out past the end of the
    // program memory makes the image unfit to write.
    void loadReportsDataLeftOut_data()
    {
        QTest::addColumn<QJsonObject>("information");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("leftOut");
        QTest::addColumn<bool>("valid");
        const QJsonObject arm = TestMaps::arm("08000000", "100");
        QTest::newRow("binary past the end of flash")
                << arm << repeated("5A", 0x110) << int(MemoryManager::RawBinary) << 0x10 << false;
        QTest::newRow("one byte past the end of flash")
                << arm << repeated("5A", 0x101) << int(MemoryManager::RawBinary) << 1 << false;
        QTest::newRow("erased bytes past the end of flash")
                << arm << repeated("5A", 0x100) + repeated("FF", 0x10)
                << int(MemoryManager::RawBinary) << 0 << true;
        // Once data is lost, every byte of the file left out is counted, erased ones too.
        QTest::newRow("data and erased bytes past the end of flash")
                << arm << repeated("5A", 0x100) + repeated("FF5A", 0x8) + repeated("FF", 0x8)
                << int(MemoryManager::RawBinary) << 0x18 << false;
        QTest::newRow("HEX data and erased bytes past the end of flash")
                << arm
                << QByteArray(":020000040800F2\n:0400FC005A5A5A5A98\n:020000040801F1\n"
                              ":04000000FF5AFFFFA5\n:00000001FF\n")
                << int(MemoryManager::IntelHex) << 4 << false;
        // Bytes 0x8000 to 0x8003 lie between program flash (words up to 0x3FFF) and the user
        // identity (word 0x8000); the erased gaps around them are no data.
        QTest::newRow("HEX between sections, two bytes per address")
                << TestMaps::pic16()
                << QByteArray(":0400000001020304F2\n:048000000102030472\n:020000040001F9\n"
                              ":040000000A0B0C0DCE\n:00000001FF\n")
                << int(MemoryManager::IntelHex) << 4 << false;
        QTest::newRow("HEX in the debug executive area")
                << TestMaps::pic16()
                << QByteArray(":0400000001020304F2\n:020000040001F9\n:04E000001122334472\n"
                              ":00000001FF\n")
                << int(MemoryManager::IntelHex) << 4 << false;
    }
    void loadReportsDataLeftOut()
    {
        QFETCH(QJsonObject, information);
        QFETCH(QByteArray, file);
        QFETCH(int, type);
        QFETCH(int, leftOut);
        QFETCH(bool, valid);
        MemoryManager image(map(information));
        // The image only counts them: whoever loads it says, once, whether it goes on without
        // them or refuses the file.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("of the file")));
        QVERIFY(image.loadSourceFile(file, MemoryManager::InputType(type)));
        QVERIFY(image.isSourceLoaded());
        QCOMPARE(image.isBufferValid(), valid);
        const MemoryManager::LeftOut left = image.getLeftOutBytes();
        QCOMPARE(left.count, uint64_t(leftOut));
        // One byte is said in the singular.
        const QString bytes = leftOut == 1
                ? QStringLiteral("1 byte of the file lies")
                : QStringLiteral("%1 bytes of the file lie").arg(leftOut);
        if (leftOut != 0) {
            const QString told = MemoryManager::describeLeftOut(left);
            QVERIFY2(told.startsWith(bytes + QStringLiteral(" outside every memory section of "
                                                            "the part, ")),
                     qPrintable(told));
        }
        if (!valid) {
            QCOMPARE(image.getLoadProblem(), bytes + QStringLiteral(" past the end of the program "
                                                                    "memory"));
        }
        image.unloadMemoryBuffer();
        QVERIFY(image.isBufferValid());
    }

    // A file is loaded when it brings bytes for the part: the default configuration words the
    // image gives itself are not the file's.
    void loadedOnlyWithTheFilesOwnBytes_data()
    {
        QTest::addColumn<QJsonObject>("information");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("loaded");
        const QByteArray end(":00000001FF\n");
        const QByteArray code(":0400000001020304F2\n");
        for (const auto &[name, information, base] :
             {std::tuple{"PIC16", TestMaps::pic16(), ""},
              {"PIC32", TestMaps::pic32(), ":020000041D00DD\n"},
              {"ARM", TestMaps::arm("0", "1000"), ""}}) {
            QTest::addRow("%s, no records", name) << information << end << false;
            QTest::addRow("%s, code", name) << information << base + code + end << true;
        }
        // Configuration words only, erased ones among them: they are the file's all the same.
        QTest::newRow("PIC16, configuration words only")
                << TestMaps::pic16() << QByteArray(":020000040001F9\n:04000E00FF3FFF3F72\n") + end
                << true;
    }
    void loadedOnlyWithTheFilesOwnBytes()
    {
        QFETCH(QJsonObject, information);
        QFETCH(QByteArray, file);
        QFETCH(bool, loaded);
        MemoryManager image(map(information));
        QVERIFY(image.loadSourceFile(file, MemoryManager::IntelHex));
        QCOMPARE(image.isSourceLoaded(), loaded);
    }

    void emptyWordPatternCountsFromFirstNewByte()
    {
        MemoryManager image(map(compactPic("3FFF")));
        QByteArray bytes = hex("AA");
        image.appendEmptyWords(bytes, 7, CODE);
        QCOMPARE(bytes, hex("AAFF3F0000FF3F"));
        // Nothing is cut from an array that is long enough already.
        image.appendEmptyWords(bytes, 3, CODE);
        QCOMPARE(bytes.size(), 7);
    }

    // Gaps between added bytes read as erased words at every address: the masks of maps narrower
    // than 4 bytes an address repeat the erased word across 32 bits, and data EEPROM takes its
    // own empty word.
    void gapsReadErased_data()
    {
        QTest::addColumn<QJsonObject>("information");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("first");
        QTest::addColumn<quint32>("second");
        QTest::addColumn<QByteArray>("buffer");
        QTest::newRow("two bytes an address: 0x3FFF")
                << TestMaps::pic16() << int(CODE) << 0u << 4u << hex("1234 FF3FFF3FFF3F 5678");
        QTest::newRow("one byte an address: 0xFF")
                << compactPic("FFFFFFFF") << int(CODE) << 0u << 6u << hex("1234 FFFFFFFF 5678");
        QTest::newRow("EEPROM: its own empty word 0x00FF")
                << pic16WithEeprom() << int(DATA) << 0xF400u << 0xF403u
                << hex("1234 FF00FF00 5678");
    }
    void gapsReadErased()
    {
        QFETCH(QJsonObject, information);
        QFETCH(int, type);
        QFETCH(quint32, first);
        QFETCH(quint32, second);
        QFETCH(QByteArray, buffer);
        MemoryManager image(map(information));
        const QByteArray a = hex("1234");
        const QByteArray b = hex("5678");
        image.addToMemory(&a, first);
        image.addToMemory(&b, second);
        QCOMPARE(image.getBuffer(MemoryTypes(type))->getData(), buffer);
        // Padding up to the section's size follows the same pattern.
        image.fillBufferWithEmptyWords(MemoryTypes(type));
        QCOMPARE(image.getBuffer(MemoryTypes(type))->getData().size(),
                 int(image.getSection(MemoryTypes(type))->getSize()));
        QCOMPARE(image.getBuffer(MemoryTypes(type))->getData().right(4), buffer.mid(2, 4));
    }

    // A mask with zero upper bytes on a map narrower than 4 bytes an address pads every other
    // erased word with zeros; the pack is wrong, and it is said once.
    void halfMaskIsWarnedOnce()
    {
        QJsonObject information = compactPic("3FFF");
        information.insert(QStringLiteral("Name"), QStringLiteral("HALFMASK"));
        QVERIFY(TestPacks::loadInformation(m_packs.path(), information));
        QLoggingCategory::setFilterRules(QString());
        QStringList warnings;
        {
            LogCapture capture;
            MemoryDescriptor first;
            MemoryDescriptor second;
            QCOMPARE(second.getEmptyWord(), 0x3FFFu);
            for (const LogCapture::Line &line : capture.lines()) {
                // Keys the pack leaves out are warned about as well.
                if (line.type == QtWarningMsg && line.category == QLatin1String("coreWarning")
                    && line.text.contains(QLatin1String("upper bytes")))
                    warnings << line.text;
            }
        }
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains(QLatin1String("\"Flash Memory Mask\" is 0x3FFF")),
                 qPrintable(warnings.first()));
    }

    void fillPadsBufferToSectionSize()
    {
        MemoryManager image(map(compactPic("3FFF3FFF")));
        image.getBuffer(USER_ID)->setData(repeated("01", 6));
        image.fillBufferWithEmptyWords(USER_ID);
        QCOMPARE(image.getBuffer(USER_ID)->getData(), repeated("01", 6) + hex("FF3F"));
    }

    void fillBuffersCreatesMissingAndMovesToSectionStart()
    {
        MemoryManager image(map(compactPic("FFFFFFFF")));
        image.setBuffer(CONFIG, nullptr);
        image.getBuffer(CODE)->setStartAddress(0x40);
        image.fillBuffersWithEmptyWords(true);
        QVERIFY(image.getBuffer(CONFIG));
        QCOMPARE(image.getBuffer(CONFIG)->getData(), QByteArray());
        QCOMPARE(image.getBuffer(CONFIG)->getStartAddress(), 0x300u);
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0u);
        image.fillBuffersWithEmptyWords(false);
        QCOMPARE(image.getBuffer(CODE)->getData(), repeated("FF", 0x100));
    }

    void configurationMasks_data()
    {
        QTest::addColumn<QJsonArray>("unused");
        QTest::addColumn<QJsonArray>("defaults");
        QTest::addColumn<QByteArray>("loaded");
        QTest::addColumn<QByteArray>("config");
        QTest::newRow("unused bits take the default")
                << QJsonArray{"F0"} << QJsonArray{"A5"} << hex("12") << hex("A2");
        QTest::newRow("bytes beyond a short mask kept")
                << QJsonArray{"F0"} << QJsonArray{"A5"} << hex("12345678") << hex("A2345678");
        QTest::newRow("no masks: all kept")
                << QJsonArray{} << QJsonArray{} << hex("12345678") << hex("12345678");
        QTest::newRow("default mask shorter than unused mask")
                << QJsonArray{"F0", "FF"} << QJsonArray{"A5"} << hex("1234") << hex("A234");
    }
    void configurationMasks()
    {
        QFETCH(QJsonArray, unused);
        QFETCH(QJsonArray, defaults);
        QFETCH(QByteArray, loaded);
        QFETCH(QByteArray, config);
        QJsonObject information = compactPic("FFFFFFFF");
        information.insert(QStringLiteral("Configuration Word Unused Mask"), unused);
        information.insert(QStringLiteral("Configuration Word Default Mask"), defaults);
        MemoryManager image(map(information));
        image.addToMemory(&loaded, 0x300);
        QCOMPARE(image.getBuffer(CONFIG)->getData(), config);
    }

    void configurationInBootFlashIsCopiedThere()
    {
        MemoryManager image(map(TestMaps::pic32()));
        const QByteArray boot = repeated("B0", 0x10);
        const QByteArray config = hex("00112233445566778899AABBCCDDEEFF");
        image.addToMemory(&boot, 0x1FC00000);
        image.addToMemory(&config, 0x1FC02FF0);

        QByteArray expected = boot + QByteArray(0x2FF0 - 0x10, char(0xFF)) + config;
        expected.replace(0x1FF0, 0x10, config);
        QCOMPARE(image.getBuffer(PROG_BOOT)->getData(), expected);
        QCOMPARE(image.getBuffer(CONFIG)->getData(), QByteArray());
        QCOMPARE(image.getBuffer(CONFIG)->getStartAddress(), 0x1FC02FF0u);
    }

    void getFromMemoryReadsAcrossSections()
    {
        MemoryManager image(map(compactPic("FFFFFFFF")));
        const QByteArray code = repeated("C0", 0x100);
        const QByteArray user = hex("0102030405060708");
        image.addToMemory(&code, 0);
        image.addToMemory(&user, 0x200);
        // From 0xF8 to 0x210: the last 8 code bytes, nothing between, then the user identity.
        QByteArray out(0x18 + 0x100, char(0x77));
        image.getFromMemory(&out, 0xF8);
        QByteArray expected(out.size(), char(0x77));
        expected.replace(0, 8, repeated("C0", 8));
        expected.replace(0x108, 8, user);
        QCOMPARE(out, expected);
    }

    void getFromMemoryStopsAtBufferEnd()
    {
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        const QByteArray code = hex("0102");
        image.addToMemory(&code, 0);
        QByteArray out(4, char(0x77));
        image.getFromMemory(&out, 0);
        QCOMPARE(out, hex("01027777"));
    }

    void bufferWithoutEmptyWords_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("result");
        QTest::newRow("CODE trimmed") << int(CODE) << hex("01FFFFFFFFFF") << hex("01FF");
        QTest::newRow("CONFIG untrimmed") << int(CONFIG) << hex("01FFFFFFFF") << hex("01FFFFFFFF");
        QTest::newRow("USER ID untrimmed") << int(USER_ID) << hex("FFFFFFFF") << hex("FFFFFFFF");
        QTest::newRow("DEVICE ID never") << int(DEVICE_ID) << hex("1234") << QByteArray();
    }
    void bufferWithoutEmptyWords()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, result);
        MemoryManager image(map(compactPic("FFFFFFFF")));
        image.getBuffer(MemoryTypes(type))->setData(stored);
        QCOMPARE(image.getBufferWithoutEmptyWords(MemoryTypes(type)), result);
    }

    void flatImagePadsGapsAndLeavesSeparateOut()
    {
        MemoryManager image(map(compactPic("3FFF3FFF")));
        image.getBuffer(CODE)->setData(hex("0102"));
        image.getBuffer(USER_ID)->setData(hex("0304"));
        image.getBuffer(DEVICE_ID)->setData(hex("0506"));
        // Up to USER ID at 0x200: the code bytes, then the pattern from its first new byte.
        const QByteArray expected
                = hex("0102") + repeated("FF3FFF3F", (0x200 - 4) / 4) + hex("FF3F") + hex("0304");
        QCOMPARE(image.getEntireMemoryBuffer(), expected);
    }

    void flatImageTrimsWhenItReachesConfiguration()
    {
        MemoryManager image(map(compactPic("FFFFFFFF")));
        image.getBuffer(CODE)->setData(hex("01FFFFFFFF"));
        // Ends before CONFIG: returned as it stands.
        QCOMPARE(image.getEntireMemoryBuffer(), hex("01FFFFFFFF"));
        image.getBuffer(CONFIG)->setData(hex("12FFFFFFFF"));
        const QByteArray flat = image.getEntireMemoryBuffer();
        QCOMPARE(flat.size(), 0x301);
        QCOMPARE(flat.right(1), hex("12"));
    }

    void unloadKeepsDebugExecutive()
    {
        MemoryManager image(map(compactPic("FFFFFFFF")));
        image.getBuffer(CODE)->setData(hex("01"));
        image.getBuffer(CODE)->setStartAddress(0x10);
        image.getBuffer(DBG_EXEC)->setData(hex("02"));
        image.unloadMemoryBuffer();
        QCOMPARE(image.getBuffer(CODE)->getData(), QByteArray());
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0u);
        QCOMPARE(image.getBuffer(DBG_EXEC)->getData(), hex("02"));
    }

    void defaultConfigBufferAndCopies()
    {
        MemoryManager image(map(TestMaps::pic16()));
        image.createDefaultConfigBuffer();
        QCOMPARE(image.getBuffer(CONFIG)->getData(), hex("FF3F"));
        QVERIFY(image.isSourceLoaded());

        // Copies share the map and the buffers.
        MemoryManager copy = image;
        QCOMPARE(copy.getDescriptor(), image.getDescriptor());
        copy.getBuffer(CODE)->setData(hex("AA"));
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("AA"));
    }

    void setBufferWithABufferItHolds()
    {
        MemoryManager image(map(compactPic("FFFFFFFF")));
        image.getBuffer(CODE)->setData(hex("0102"));
        MemoryBuffer *code = image.getBuffer(CODE);
        // Its own buffer again, and the same buffer for another type: one owner, freed once.
        image.setBuffer(CODE, code);
        image.setBuffer(USER_ID, code);
        QCOMPARE(image.getBuffer(CODE), code);
        QCOMPARE(image.getBuffer(USER_ID), code);
        MemoryManager copy = image;
        copy.setBuffer(CODE, copy.getBuffer(CODE));
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("0102"));
    }

    // A copy whose buffers were detached changes its bytes alone; two types that shared one
    // buffer still share one, and what the file load held stays held.
    void detachedCopyChangesItsBytesAlone()
    {
        MemoryManager image(map(compactPic("FFFFFFFF")));
        const QByteArray bytes = hex("0102");
        image.addToMemory(&bytes, 0);
        image.setBuffer(USER_ID, image.getBuffer(CONFIG));
        image.getBuffer(CONFIG)->setData(hex("3F"));
        MemoryManager copy = image;
        copy.detachBuffers();
        copy.getBuffer(CODE)->getData()[0] = char(0xAA);
        copy.getBuffer(CONFIG)->setData(hex("3E"));
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("0102"));
        QCOMPARE(image.getBuffer(CONFIG)->getData(), hex("3F"));
        QCOMPARE(copy.getBuffer(USER_ID), copy.getBuffer(CONFIG));
        const QList<MemoryManager::Span> held = copy.getHeldSpans(CODE);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().end - held.first().start, 2u);
    }

    // A buffer that starts after the bytes added to it moves back to them, erased in between.
    void bufferMovesBackToBytesBeforeIt()
    {
        MemoryManager image(map(TestMaps::arm("0", "1000")));
        image.setBuffer(CODE, new MemoryBuffer(hex("AABB"), 0x10));
        const QByteArray bytes = hex("01");
        image.addToMemory(&bytes, 0x08);
        QCOMPARE(image.getBuffer(CODE)->getStartAddress(), 0x08u);
        QCOMPARE(image.getBuffer(CODE)->getData(), hex("01") + repeated("FF", 7) + hex("AABB"));
    }

    void imageWithoutMapLoadsNothing()
    {
        MemoryManager image;
        QByteArray bytes = hex("0102");
        QVERIFY(!image.loadSourceFile(bytes, MemoryManager::RawBinary));
        QVERIFY(!image.isSourceLoaded());
        QCOMPARE(image.getEntireMemoryBuffer(), QByteArray());
        QVERIFY(!image.getBuffer(CODE));
    }
};

QTEST_GUILESS_MAIN(TestMemoryManager)
#include "tst_memorymanager.moc"
