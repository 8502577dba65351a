// The dsPIC30F core-instruction algorithm against the simulated PIC24 part over the network
// transport: the image conversions between the 4-byte instruction slots and the packed pairs the
// part takes, the main road (erase by voltage, blank check, write, verify, read back) and the
// configuration clear that only the exact part names get before the erase-all.

#include "logcapture.h"
#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorysection.h"
#include "pic/entry/progentryinterfacevddfirst_3.h"
#include "pic/prog/proginterfacecoreinstruction_3.h"
#include "pic24images.h"
#include "picsimpart.h"
#include "progressupdater.h"
#include "testbytes.h"

#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;
using namespace Pic24Test;

namespace {

// Fills the whole region directly in the simulated memory, with no programming command involved.
// The new vector takes its length from the cells already there, so the region keeps its size.
void setAll(PicSimPart &part, Kind kind, quint32 value)
{
    part.port().withModel([&](SimIcspModel &model) {
        model.memory().setCells(kind, QVector<quint32>(model.memory().cells(kind).size(), value));
    });
}

// Pairs bytes low byte first, so hex 22 11 becomes 0x1122. An odd last byte is dropped, because
// the loop needs a full pair.
QList<quint16> words(const QByteArray &bytes)
{
    QList<quint16> out;
    // The quint8 casts matter where char is signed: without them a byte such as 0xFF would be
    // sign-extended and overwrite the other half of the word.
    for (int i = 0; i + 1 < bytes.size(); i += 2)
        out << quint16(quint8(bytes.at(i)) | quint8(bytes.at(i + 1)) << 8);
    return out;
}

// Returns null when the part does not start or the entry fails, so callers check the pointer
// before use. The result holds pointers to the part's device and channel, so the part must outlive
// it; the tests declare the part first for that reason.
std::unique_ptr<ProgInterfaceCoreInstruction_3> enter(PicSimPart &part, const QString &mcu,
                                                      float volts)
{
    QString error;
    if (!part.start(mcu, &error)) {
        qWarning("%s", qPrintable(error));
        return nullptr;
    }
    // The supply is set before the entry sequence runs, so the part is already at the voltage
    // under test, which later decides how eraseChip erases.
    part.port().setExternalSupply(true, volts);
    auto pic = std::make_unique<ProgInterfaceCoreInstruction_3>(&part.device());
    pic->setProtocol(&part.channel());
    pic->setProgrammingEntry(new ProgEntryInterfaceVddFirst_3(&part.device()));
    if (pic->enterProgrammingMode(3) != 0)
        return nullptr;
    return pic;
}

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data. Tests that need a part start their own, so no memory contents or events carry over
// between rows.
class TestPic24CoreInstruction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    void conversions_data()
    {
        QTest::addColumn<QString>("conversion");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("output");
        // Words 0x1122, 0x0033, 0x4455, 0x0066 become 0x1122, 0x6633, 0x4455: the second
        // instruction's high byte moves above the first one's, and eight bytes shrink to six.
        QTest::newRow("pack two") << "pack" << hex("2211 3300 5544 6600") << hex("2211 3366 5544");
        QTest::newRow("pack one") << "pack" << hex("2211 3300") << hex("2211 3300");
        // The reverse: 33 and 44 are the two high bytes, so 11 22 takes 33 and 55 66 takes 44,
        // each slot closed with a zero byte.
        QTest::newRow("unpack six") << "unpack" << hex("112233445566")
                                    << hex("11223300 55664400");
        QTest::newRow("unpack three") << "unpack" << hex("112233") << hex("11223300");
        // Input shorter than one instruction is filled with zeros to a whole slot.
        QTest::newRow("unpack one") << "unpack" << hex("11") << hex("11000000");
        // With four or five bytes the second instruction lacks part of its low word, so it is left
        // out and only the first slot comes back.
        QTest::newRow("unpack four") << "unpack" << hex("11223344") << hex("11223300");
        QTest::newRow("unpack five") << "unpack" << hex("1122334455") << hex("11223300");
        QTest::newRow("widen") << "widen" << hex("1122 3344") << hex("11220000 33440000");
        // The output is as long as the input, so only the first half of the data words is widened.
        QTest::newRow("widen half") << "half" << hex("1122 3344") << hex("11220000");
        QTest::newRow("drop high words") << "drop" << hex("1122 0000 3344 0000") << hex("1122 3344");
    }
    // Image words and packed pairs: l0, (h1 << 8) | h0, l1; a single instruction packs as l0, h0.
    void conversions()
    {
        QFETCH(QString, conversion);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, output);
        QByteArray result;
        // The last branch takes every name not matched above it, so a row with a new conversion
        // name needs its own branch or it runs dropHighWords.
        if (conversion == "pack")
            result = ProgrammingInterfacePic::wordsToBytes(
                    ProgrammingInterfacePic16::packInstructionPairs(words(input)));
        else if (conversion == "unpack")
            result = ProgrammingInterfacePic16::unpackPackedBytes(input);
        else if (conversion == "widen")
            result = ProgrammingInterfacePic16::widenDataWords(input);
        else if (conversion == "half")
            result = ProgrammingInterfacePic16::widenDataWordsHalf(input);
        else
            result = ProgrammingInterfacePic::wordsToBytes(
                    ProgrammingInterfacePic16::dropHighWords(words(input)));
        QCOMPARE(result, output);
    }

    void blankWords_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<bool>("blank");
        QTest::newRow("erased") << hex("FFFF FF00 FFFF FF00") << true;
        // An erased slot has zero in its unused top byte, giving the words 0xFFFF, 0x00FF. All
        // ones in the second word therefore does not count as blank.
        QTest::newRow("odd word 0xFFFF") << hex("FFFF FFFF") << false;
        QTest::newRow("programmed") << hex("FFFF FF00 FEFF FF00") << false;
    }
    void blankWords()
    {
        QFETCH(QByteArray, image);
        QFETCH(bool, blank);
        QCOMPARE(ProgrammingInterfacePic16::isWordListBlank(
                         words(image), ProgrammingInterfacePic16::kEmptyInstruction),
                 blank);
    }

    void mainRoad_data()
    {
        QTest::addColumn<float>("volts");
        QTest::addColumn<QString>("erase");
        QTest::newRow("5.0 V: erase all") << 5.0f << "nvm 0x407f erase all";
        // Row 0x3c0 lies near the end of program memory (0x200 instructions, two addresses each,
        // end at 0x400), so the event appears only if the row loop runs far past its start.
        QTest::newRow("3.3 V: row by row") << 3.3f << "nvm 0x4071 erase row 0x3c0";
    }
    // Erase, blank, write code (with an erased block between two written ones and a short last
    // block), configuration and EEPROM; the part's memories equal the image; verify and read
    // back; the device ID through its table page.
    void mainRoad()
    {
        QFETCH(float, volts);
        QFETCH(QString, erase);
        PicSimPart part;
        auto pic = enter(part, "DSPIC30SIM8", volts);
        QVERIFY(pic);
        // Zeros everywhere make the blank checks below depend on the erase; a part that was
        // already blank would pass them without it.
        for (const Kind kind : {Kind::Program, Kind::Config, Kind::Data})
            setAll(part, kind, 0);
        ProgressUpdater progress(8);
        pic->setProgressUpdater(&progress);
        MemoryDescriptor &map = *part.device().getMemoryDescriptor();

        QCOMPARE(pic->eraseChip(), 0);
        QVERIFY2(part.port().events().contains(erase), qPrintable(part.port().events().join('\n')));
        QVERIFY(part.port().events().contains("nvm 0x4046 erase data"));
        QVERIFY(pic->blankCheckSection(map.getSector(CODE)));
        QVERIFY(pic->isConfigBlank(map.getSector(CONFIG)));
        QVERIFY(pic->blankCheckEeprom(map.getSector(DATA)->getSize()));
        QCOMPARE(part.cells(Kind::Program), QVector<quint32>(0x200, 0xFFFFFF));

        // The image is 32 + 32 + 37 = 101 instructions, or 404 bytes, so the last 5 instructions
        // do not fill a block.
        const QByteArray codeBytes
                = instructions(32, 1) + erasedInstructions(32) + instructions(32 + 5, 2);
        MemoryBuffer code(codeBytes, 0);
        const QByteArray configBytes = dataWords(8, 3);
        MemoryBuffer config(configBytes, 0xF80000);
        const QByteArray eeprom = dataWords(32, 4);
        QCOMPARE(pic->writeCode(&code), 0);
        QCOMPARE(pic->writeConfig(&config), 0);
        QCOMPARE(pic->writeEeprom(eeprom), 0);

        QCOMPARE(part.cells(Kind::Program).mid(0, codeBytes.size() / 4), cellsOf(codeBytes));
        QCOMPARE(part.cells(Kind::Config), cellsOf(configBytes));
        QCOMPARE(part.cells(Kind::Data).mid(0, 32), cellsOf(eeprom));

        QVERIFY(pic->verifySection(&code));
        QVERIFY(pic->verifySection(&config));
        MemoryBuffer data(eeprom, map.getSector(DATA)->getStartAddress());
        QVERIFY(pic->verifyEeprom(&data));
        // The length counts image bytes, four per instruction, not part addresses.
        QCOMPARE(pic->readRange(0, quint32(codeBytes.size())), codeBytes);
        QCOMPARE(pic->readDeviceRange(0xFF0000, 8), hex("01010000 01010000"));

        // One bit of a high byte changes on the part.
        QVERIFY(part.flipBit(0x0002, 17));
        // Bit 17 sits in the third byte of the instruction, so a verify that compared only the low
        // 16-bit words would miss it.
        QVERIFY(!pic->verifySection(&code));
        QCOMPARE(pic->exitProgrammingMode(), 0);
        // Checked after the exit, so it covers errors logged at any point since the part started.
        QVERIFY2(part.port().events().filter(QStringLiteral("error")).isEmpty(),
                 qPrintable(part.port().events().filter(QStringLiteral("error")).join('\n')));
    }

    void configurationClearByName_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("PIC30F5011") << "PIC30F5011" << true;
        QTest::newRow("DSPIC30SIM8") << "DSPIC30SIM8" << false;
    }
    // The exact name gets zero into the configuration registers at offsets 6 and 8 before the
    // erase-all; the default configuration is written after it either way.
    void configurationClearByName()
    {
        QFETCH(QString, mcu);
        QFETCH(bool, cleared);
        PicSimPart part;
        auto pic = enter(part, mcu, 5.0f);
        QVERIFY(pic);
        QCOMPARE(pic->eraseChip(), 0);
        const QStringList events = part.port().events();
        // Comparing with the flag tests both directions: the write must be present for the exact
        // name and absent for the other.
        QCOMPARE(events.contains("config write 0xf80006 0x0"), cleared);
        QCOMPARE(events.contains("config write 0xf80008 0x0"), cleared);
        QVERIFY(events.contains("config write 0xf8000e 0xffff"));
        // All eight words must read 0xFFFF, which shows that the zeros at offsets 6 and 8 were
        // overwritten afterwards.
        QCOMPARE(part.cells(Kind::Config), QVector<quint32>(8, 0xFFFF));
    }

    // A write block that is all erased sends nothing; the next block sets its address again.
    void blankBlockSendsNothing()
    {
        PicSimPart part;
        auto pic = enter(part, "DSPIC30SIM8", 5.0f);
        QVERIFY(pic);
        MemoryBuffer blank(erasedInstructions(32), 0);
        // Drops what the entry recorded, so the filter below sees only events caused by writeCode.
        part.clearRecords();
        QCOMPARE(pic->writeCode(&blank), 0);
        QVERIFY(part.port().events().filter("nvm").isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPic24CoreInstruction)
#include "tst_pic24coreinstruction.moc"
