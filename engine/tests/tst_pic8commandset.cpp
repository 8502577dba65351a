// PIC10/12/16/18 programming through the command-set algorithms, end to end: each algorithm
// class drives the simulated PIC of its fixture pack over the network transport, and the part's
// memories show what landed. One table runs the main road (erase, blank, write, verify, read
// back, identity) over the packs of every command-set type.

#include "link/protocol/dapexception.h"
#include "logcapture.h"
#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "pic/entry/progentryinterfacelow.h"
#include "pic/entry/progentryinterfacelow_1.h"
#include "pic/entry/progentryinterfacelow_3.h"
#include "pic/entry/progentryinterfacelow_5.h"
#include "pic/entry/progentryinterfacevppfirst.h"
#include "pic/entry/progentryinterfacevppfirst_2.h"
#include "pic/prog/proginterfacecommand.h"
#include "pic/prog/proginterfacecommand_1.h"
#include "pic/prog/proginterfacecommand_2.h"
#include "pic/prog/proginterfacecommand_3.h"
#include "pic/prog/proginterfacecommand_4.h"
#include "pic/prog/proginterfacecommand_6.h"
#include "pic/prog/proginterfacecommand_7.h"
#include "picsimpart.h"
#include "progressupdater.h"
#include "statustable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>
#include <functional>

using Kind = SimPicPartConfig::RegionKind;
using Operation = std::function<int(ProgrammingInterfacePic8 &)>;
// The macro lets QVariant hold the std::function type, which addColumn and QFETCH need for the
// operation column of edgeCasesOnTheWire. It has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(Operation)

using namespace PicTest;

namespace {

// Pattern words inside the cell mask, never erased.
QByteArray patternWords(int count, int seed, quint16 mask)
{
    // The words come out low byte first, the order that cellsOf reads back.
    QByteArray bytes;
    for (int i = 0; i < count; ++i) {
        // Seed 1 under the mask 0x3FFF gives 0x0F32 for word 0 and 0x1055 for word 1, so
        // neighbouring words differ and a shifted write shows.
        quint16 word = quint16((seed * 0x0F31 + i * 0x0123 + 1) & mask);
        // A word equal to the mask would look like an erased cell, which a write may skip, so its
        // lowest bit is cleared.
        if (word == mask)
            word ^= 1;
        bytes.append(char(word & 0xFF));
        bytes.append(char(word >> 8));
    }
    return bytes;
}

// The cells an image's bytes fill: two bytes or one per cell, erased words as the cell's mask.
QVector<quint32> cellsOf(const QByteArray &bytes, int cellBytes, quint32 mask)
{
    QVector<quint32> cells;
    // Trailing bytes that do not fill a whole cell are dropped.
    for (int i = 0; i + cellBytes <= bytes.size(); i += cellBytes) {
        // The cast to quint8 stops a byte such as 0xFF from being sign-extended into the upper
        // bits of the cell.
        quint32 cell = quint8(bytes.at(i));
        if (cellBytes == 2)
            cell |= quint32(quint8(bytes.at(i + 1))) << 8;
        // The mask turns the image bytes FF FF into 0x3FFF on a 14-bit part, the value its erased
        // cell holds.
        cells.append(cell & mask);
    }
    return cells;
}

} // namespace

// Runs the algorithms against a simulated part and checks them at two levels: the cells and events
// of the part, and the exact requests that reached the probe. Each test builds its own PicSimPart
// and interface, mostly through prepare, so no part state passes from one test to the next. The
// logging filter rules are the exception, since they hold for the whole process. Tests that
// compare requests or events clear the records after the entry, so that only the operation itself
// is left in them.
class TestPic8CommandSet : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. A test that changes the filter rules has to
    // put these back, as missingSizeFailsAtOnce does.
    void initTestCase()
    {
        // The fixture packs leave out keys the PIC8 roads do not read; their warnings stay off.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }
    void mainRoad_data()
    {
        // Column names and types must match the QFETCH lines of mainRoad exactly. The type number
        // in a row name is not the suffix of the class: type 2 runs ProgInterfaceCommand_1 and
        // type 9 runs ProgInterfaceCommand_6.
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<InterfaceFactory>("algorithm");
        QTest::addColumn<EntryFactory>("entry");
        QTest::newRow("type 1") << QStringLiteral("PIC16SIM1") << algorithm<ProgInterfaceCommand>()
                                << entry<ProgEntryInterfaceLow>();
        QTest::newRow("type 2") << QStringLiteral("PIC16SIM2")
                                << algorithm<ProgInterfaceCommand_1>()
                                << entry<ProgEntryInterfaceVppFirst_2>();
        QTest::newRow("type 3") << QStringLiteral("PIC16SIM3")
                                << algorithm<ProgInterfaceCommand_2>()
                                << entry<ProgEntryInterfaceLow_1>();
        QTest::newRow("type 5") << QStringLiteral("PIC16SIM5")
                                << algorithm<ProgInterfaceCommand_3>()
                                << entry<ProgEntryInterfaceVppFirst>();
        QTest::newRow("type 8") << QStringLiteral("PIC18SIM8")
                                << algorithm<ProgInterfaceCommand_4>()
                                << entry<ProgEntryInterfaceLow_3>();
        QTest::newRow("type 9") << QStringLiteral("PIC18SIM9")
                                << algorithm<ProgInterfaceCommand_6>()
                                << entry<ProgEntryInterfaceLow_5>();
        QTest::newRow("type 10") << QStringLiteral("PIC16SIM10")
                                 << algorithm<ProgInterfaceCommand_7>()
                                 << entry<ProgEntryInterfaceLow>();
    }
    void mainRoad()
    {
        QFETCH(QString, mcu);
        QFETCH(InterfaceFactory, algorithm);
        QFETCH(EntryFactory, entry);
        PicSimPart part;
        // With false as the last argument the test calls enterProgrammingMode itself, after the
        // cells have been filled.
        const auto pic = prepare(part, mcu, algorithm, entry, false);
        QVERIFY(pic);
        ProgressUpdater progress(8);
        pic->setProgressUpdater(&progress);
        MemoryDescriptor &map = *part.device().getMemoryDescriptor();
        // The width is the number of image bytes per address. At width 1 a program word takes two
        // addresses, at width 2 it takes one, and the images and the flipped address below depend
        // on that.
        const int width = int(map.getMemoryWordWidth());
        const quint16 wordMask = quint16(map.getEmptyWord() & 0xFFFF);

        // Everything programmed, so that the erase has work to do.
        part.port().withModel([](SimIcspModel &model) {
            // The cast is unchecked and holds only because every row names a part with a
            // command-set model. Each region keeps its cell count; a kind the part lacks just gets
            // an empty vector.
            auto &m = static_cast<SimPic8CommandModel &>(model);
            for (const Kind kind :
                 {Kind::Program, Kind::Config, Kind::UserId, Kind::Data, Kind::DebugExecutive})
                m.setCells(kind, QVector<quint32>(m.cells(kind).size(), 0));
        });
        QCOMPARE(pic->enterProgrammingMode(3), 0);

        // Every cell holds zero at this point, so an erase that skipped a memory makes one of the
        // following blank checks fail.
        QCOMPARE(pic->eraseChip(), 0);
        QVERIFY(pic->blankCheckSection(map.getSector(CODE)));
        QVERIFY(pic->isConfigBlank(map.getSector(CONFIG)));
        QVERIFY(pic->blankCheckSection(map.getSector(USER_ID)));
        QVERIFY(pic->blankCheckEeprom(map.getSector(DATA)->getSize()));
        // The debug executive's area above the user IDs was erased behind its access request.
        for (const SimPicPartConfig::Region &region : part.config().regions) {
            // None of the blank checks above covers this area, so its cells are read straight from
            // the model. A part without such a region passes the loop with nothing to compare.
            if (region.kind == Kind::DebugExecutive)
                QCOMPARE(part.cells(region.kind), QVector<quint32>(int(region.cells), region.mask));
        }

        // Program memory: a block, an erased block (the gap), then one and a half blocks.
        const int blockWords = int(part.device().getProgrammingParameters().writeBufferSize / 2);
        // With a write buffer of 32 bytes a block is 16 words, and the image is 32 + 32 + 48 = 112
        // bytes. The middle block is all FF, and the last 16 bytes leave a write buffer half
        // filled. patternWords gives no erased words, so the gap is the only erased stretch.
        const QByteArray codeBytes = patternWords(blockWords, 1, wordMask)
                + QByteArray(2 * blockWords, char(0xFF))
                + patternWords(blockWords + blockWords / 2, 2, wordMask);
        MemoryBuffer code(codeBytes, map.getSector(CODE)->getStartAddress());
        const int configSize = int(map.getSector(CONFIG)->getSize());
        // At width 1 the configuration is made of single bytes, otherwise of words that must stay
        // inside the cell mask. The user IDs below are words at either width.
        MemoryBuffer config(width == 1 ? patternBytes(configSize, 3)
                                       : patternWords(configSize / 2, 3, wordMask),
                            map.getSector(CONFIG)->getStartAddress());
        MemoryBuffer userId(patternWords(int(map.getSector(USER_ID)->getSize()) / 2, 4, wordMask),
                            map.getSector(USER_ID)->getStartAddress());
        QByteArray eeprom = patternBytes(16, 5);
        // With two bytes per address the data value sits in the low byte and the high byte is
        // zero, so the 16 bytes cover 8 addresses instead of 16.
        if (width == 2) {
            for (int i = 0; i < 16; i += 2)
                eeprom[i + 1] = '\0';
        }
        // writeEeprom takes bare bytes while verifyEeprom takes a buffer with an address, hence
        // the second form of the same data.
        MemoryBuffer data(eeprom, map.getSector(DATA)->getStartAddress());

        // All four memories are written before the first check, so a write that disturbs a memory
        // written earlier is noticed.
        QCOMPARE(pic->writeCode(&code), 0);
        QCOMPARE(pic->writeConfig(&config), 0);
        QCOMPARE(pic->writeUserId(&userId), 0);
        QCOMPARE(pic->writeEeprom(eeprom), 0);

        // These checks read through the algorithm under test, where a mistake made alike in
        // writing and reading would cancel out. The loop after them compares the cells of the part
        // itself.
        QVERIFY(pic->verifySection(&code));
        QVERIFY(pic->verifySection(&config));
        QVERIFY(pic->verifySection(&userId));
        QVERIFY(pic->verifyEeprom(&data));
        for (const SimPicPartConfig::Region &region : part.config().regions) {
            const QByteArray *image = region.kind == Kind::Program ? &code.getData()
                    : region.kind == Kind::Config                  ? &config.getData()
                    : region.kind == Kind::UserId                  ? &userId.getData()
                    : region.kind == Kind::Data                    ? &eeprom
                                                                   : nullptr;
            // Regions this test wrote no image for, such as the debug executive, are left out.
            if (!image)
                continue;
            // Width times step is the number of image bytes per cell: width 1 with step 2, or
            // width 2 with step 1, gives two bytes, and width 1 with step 1 gives one.
            const QVector<quint32> expected
                    = cellsOf(*image, width * int(region.step), region.mask);
            // Only as many cells as the image fills are compared; what lies behind them is not
            // looked at.
            QCOMPARE(part.cells(region.kind).mid(0, expected.size()), expected);
        }

        const QByteArray readBack
                = pic->readRange(code.getStartAddress(), quint32(codeBytes.size()));
        // Both sides go through bytesToWords, so the FF FF bytes of the gap are converted in the
        // same way as the words read from the part.
        QCOMPARE(pic->bytesToWords(readBack), pic->bytesToWords(codeBytes));

        MemoryBuffer deviceId(*map.getSector(DEVICE_ID));
        QCOMPARE(pic->readSection(&deviceId), 0);
        // The identity arrives low byte first. Bits outside the device ID mask do not take part in
        // the comparison.
        const quint32 id = quint8(deviceId.getData().at(0)) | quint8(deviceId.getData().at(1)) << 8;
        QCOMPARE(id & part.device().getDeviceIdMask(), part.device().getMcuId());

        // One bit of an odd program word changes on the part: verify sees it.
        QVERIFY(part.flipBit(code.getStartAddress() + quint32(width == 1 ? 2 : 1), 3));
        QVERIFY(!pic->verifySection(&code));

        QCOMPARE(pic->exitProgrammingMode(), 0);
        QVERIFY(part.port().mode() != SimPicIcspPort::Mode::Program);
        // The records are not cleared in this test, so an error event from any step since the
        // entry would show here.
        QVERIFY2(part.port().events().filter(QStringLiteral("error")).isEmpty(),
                 qPrintable(part.port().events().filter(QStringLiteral("error")).join('\n')));
    }

    // The bytes of one block write of type 1: the address set-up (reset address, 16 steps) and
    // the block: fifteen loads each followed by a step, the last load, begin programming with
    // its wait, and the step to the next block.
    void typeOneBlockWriteOnTheWire()
    {
        // The requests of the entry are dropped by clearRecords before the write, so the list
        // compared below starts with the address set-up.
        PicSimPart part;
        const auto pic = prepare(part, QStringLiteral("PIC16SIM1"),
                                 algorithm<ProgInterfaceCommand>(), entry<ProgEntryInterfaceLow>());
        QVERIFY(pic);
        part.clearRecords();

        // The bytes are the words 0x1234 and 0x0678, low byte first. Address 0x10 is what makes
        // the set-up take 16 steps.
        MemoryBuffer block(QByteArray::fromHex("34127806"), 0x10);
        QCOMPARE(pic->writeCode(&block), 0);

        // Codes of the fixture: load 0x02, increment 0x06, begin programming 0x08 (2500 us),
        // reset address 0x16. Data words travel behind the start bit.
        QByteArray units = QByteArray::fromHex("0c026824 0806 0c02f00c 0806");
        // Words 2 to 14 are filled up with the erased word 0x3FFF, which shifted is 0x7FFE, sent
        // as fe 7f. The sixteenth load stands apart because begin programming follows it instead
        // of a step.
        for (int i = 2; i < 15; ++i)
            units += QByteArray::fromHex("0c02fe7f 0806");
        // The wait travels as a 32-bit number, low byte first: c4 09 00 00 is 0x09C4, or 2500.
        units += QByteArray::fromHex("0c02fe7f 0808 1d00c4090000 0806");
        // The count behind 05 is the number of units: 15 loads with 15 steps, the last load, begin
        // programming, the wait and the final step make 34, which is 0x22. Behind 06, 0x10 is the
        // number of times the step is repeated.
        const QList<QByteArray> expected = {
                QByteArray::fromHex("a1 05 0100 02 00 00000000 0816"),
                QByteArray::fromHex("a1 06 1000 03 01 00000000 0806"),
                QByteArray::fromHex("05 2200 02 00 00000000") + units,
        };
        // The third cell shows that the erased filler words leave the part's cells as they were.
        QCOMPARE(part.adapterRequests(), expected);
        QCOMPARE(part.cells(Kind::Program).mid(0x10, 3),
                 (QVector<quint32>{0x1234, 0x0678, 0x3FFF}));
    }

    // Edge cases of the command-set algorithms, as the probe receives them. Codes of the
    // fixtures: 6-bit part load configuration 0x20, reset address 0x16, increment 0x06, load PC
    // 0x1D; PIC18-like part begin programming 0xE2, bulk erase 0x19, load PC 0x83.
    void edgeCasesOnTheWire_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<InterfaceFactory>("algorithm");
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QList<QByteArray>>("requests");
        // Load configuration alone reaches 0x8000, so neither reset address nor increments appear.
        // Its data word is 0x3FFF behind the start bit, fe 7f.
        QTest::newRow("type 1, address of the first user ID: no steps")
                << QStringLiteral("PIC16SIM1") << algorithm<ProgInterfaceCommand>()
                << Operation([](ProgrammingInterfacePic8 &p) {
                       p.setAddress(0x8000);
                       return p.flushQueue();
                   })
                << QList<QByteArray>{QByteArray::fromHex("05 0100 02 00 00000000 0c20fe7f")};
        QTest::newRow("type 1, program address 5: reset address and a block of 5 steps")
                << QStringLiteral("PIC16SIM1") << algorithm<ProgInterfaceCommand>()
                << Operation([](ProgrammingInterfacePic8 &p) {
                       p.setAddress(5);
                       return p.flushQueue();
                   })
                << QList<QByteArray>{QByteArray::fromHex("a1 05 0100 02 00 00000000 0816"),
                                     QByteArray::fromHex("06 0500 03 01 00000000 0806")};
        // After the address set-up the word FF FF yields a single increment and no load or
        // programming command. The step is still needed, or the next word would land one address
        // too low.
        QTest::newRow("type 1, an erased word is only stepped over")
                << QStringLiteral("PIC16SIM1") << algorithm<ProgInterfaceCommand>()
                << Operation([](ProgrammingInterfacePic8 &p) {
                       MemoryBuffer erased(QByteArray::fromHex("ffff"), 0x8000);
                       return p.writeWords(&erased);
                   })
                << QList<QByteArray>{QByteArray::fromHex("a1 05 0100 02 00 00000000 0c20fe7f"),
                                     QByteArray::fromHex("05 0100 02 00 00000000 0806")};
        // No flushQueue is called here, yet the requests must already have gone out. The first
        // sets 24 bits (0x18) and the last goes back to 16 (0x10), so the load between them has to
        // be sent before the length changes again. Address 0xF000 shifted by the start bit is
        // 0x1E000, sent as 00 e0 01.
        QTest::newRow("type 2, a data address is loaded at once under 24 bits")
                << QStringLiteral("PIC16SIM2") << algorithm<ProgInterfaceCommand_1>()
                << Operation([](ProgrammingInterfacePic8 &p) { return p.setAddress(0xF000); })
                << QList<QByteArray>{QByteArray::fromHex("13 06 18 000000000000 0400 0700 00 00"),
                                     QByteArray::fromHex("05 0100 03 00 00000000 0c1d 00e001"),
                                     QByteArray::fromHex("13 06 10 000000000000 0400 0700 00 00")};
        // 0xFF shifted by one is 0x1FE, which needs a ninth bit and is sent as fe 01 00. The wait
        // f8 2a 00 00 is 11000.
        QTest::newRow("type 8, the byte FF behind the start bit")
                << QStringLiteral("PIC18SIM8") << algorithm<ProgInterfaceCommand_4>()
                << Operation([](ProgrammingInterfacePic8 &p) {
                       // writeBytes is called on the concrete class, so the algorithm of this row
                       // must be ProgInterfaceCommand_4 for the cast to hold.
                       return static_cast<ProgInterfaceCommand_4 &>(p).writeBytes(
                               QByteArray(1, char(0xFF)));
                   })
                << QList<QByteArray>{
                           QByteArray::fromHex("05 0200 03 00 00000000 0ce2 fe0100 1d00 f82a0000")};
        // The addresses carry the start bit too: 0x600000 is 0x300000 shifted by one, and 0x620000
        // is 0x310000. Each erase is followed by its own wait of 75000 (f8 24 01 00), and the six
        // units travel in one request.
        QTest::newRow("type 9, bulk erase of configuration and data spaces")
                << QStringLiteral("PIC18SIM9") << algorithm<ProgInterfaceCommand_6>()
                << Operation([](ProgrammingInterfacePic8 &p) { return p.bulkErase(); })
                << QList<QByteArray>{QByteArray::fromHex(
                           "05 0600 03 00 00000000 0c83 000060 0819 1d00 f8240100"
                           " 0c83 000062 0819 1d00 f8240100")};
    }
    void edgeCasesOnTheWire()
    {
        QFETCH(QString, mcu);
        QFETCH(InterfaceFactory, algorithm);
        QFETCH(Operation, operation);
        QFETCH(QList<QByteArray>, requests);
        PicSimPart part;
        // The key-then-release part of types 8 and 9 enters by low-voltage type 3, the others by
        // the key while held.
        const EntryFactory entering = mcu.startsWith(QLatin1String("PIC18"))
                ? entry<ProgEntryInterfaceLow_3>()
                : entry<ProgEntryInterfaceLow_1>();
        const auto pic = prepare(part, mcu, algorithm, entering);
        QVERIFY(pic);
        // Without this the requests of the entry would stand in front of the expected ones.
        part.clearRecords();
        QCOMPARE(operation(*pic), 0);
        QCOMPARE(part.adapterRequests(), requests);
    }

    void missingCommandFailsTheEntry()
    {
        PicSimPart part;
        QString error;
        // The part is started directly instead of through prepare, since here the entry is
        // expected to fail.
        QVERIFY2(part.start(QStringLiteral("PIC16SIM1"), &error), qPrintable(error));
        checkMissingCommandRefused(part, algorithm<ProgInterfaceCommand>(),
                                   entry<ProgEntryInterfaceLow>(), 9);
    }

    void missingSizeFailsAtOnce_data()
    {
        QTest::addColumn<QString>("writeBufferSize");
        QTest::addColumn<QString>("eraseRowSize");
        QTest::addColumn<QString>("missing");
        // Each row sets one size to zero and leaves the other usable, so the warning can name only
        // the missing one. The sizes are strings because the pack stores them that way.
        QTest::newRow("write buffer, block write") << "0"
                                                   << "64"
                                                   << "Write Buffer Size";
        QTest::newRow("erase row, row merge") << "32"
                                              << "0"
                                              << "Erase Row Size";
    }
    void missingSizeFailsAtOnce()
    {
        QFETCH(QString, writeBufferSize);
        QFETCH(QString, eraseRowSize);
        QFETCH(QString, missing);
        // Declared before the part, the directory is removed only after the part is gone.
        QTemporaryDir directory;
        QFile templateFile(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s8-6a.json"));
        QVERIFY(templateFile.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(templateFile.readAll()).object();
        // insert replaces the packs of the template, so the fixture holds just this one part and
        // the rest of the template stays as it was.
        fixture.insert(QStringLiteral("packs"),
                       QJsonArray{QJsonObject{{"pack",
                                               QJsonObject{{"Name", "PIC16SIMSIZES"},
                                                           {"Programming Interface Type", "1"},
                                                           {"Low-Voltage Programming Type", "2"},
                                                           {"Write Buffer Size", writeBufferSize},
                                                           {"Erase Row Size", eraseRowSize}}}}});
        QString error;
        QVERIFY2(SimFixtureWriter::writeTemplate(fixture, directory.path(), TestPacks::kPassPhrase,
                                                 nullptr, &error),
                 qPrintable(error));
        PicSimPart part;
        QVERIFY2(part.start(QStringLiteral("PIC16SIMSIZES"), &error, directory.path()),
                 qPrintable(error));
        // The interface is built by hand and programming mode is not entered, so the probe should
        // receive nothing at all.
        ProgInterfaceCommand pic(&part.device());
        pic.setProtocol(&part.channel());

        // The warnings have to be switched on before the calls under test, or the capture would
        // have nothing to collect.
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=true"));
        LogCapture capture;
        MemoryBuffer code(QByteArray::fromHex("34127806"), 0);
        // writeCode is called only in the row without a write buffer size. writeIntoRow has to
        // fail in both rows, as either missing size stops it.
        if (writeBufferSize == QLatin1String("0"))
            QCOMPARE(pic.writeCode(&code), int(Status::WriteFailed));
        QCOMPARE(pic.writeIntoRow(code.getData(), 0x10), int(Status::WriteFailed));
        // The rules go back before the captured lines are checked, because a failing QVERIFY2
        // leaves the function at once.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        for (const QString &line : capture.texts(QStringLiteral("coreWarning"), QtWarningMsg))
            QVERIFY2(line.contains(missing), qPrintable(line));
        // The loop above passes when nothing was captured, so this line makes sure that at least
        // one warning was logged.
        QVERIFY(!capture.texts(QStringLiteral("coreWarning"), QtWarningMsg).isEmpty());
        QCOMPARE(part.adapterRequests(), QList<QByteArray>());
    }

    void failedExchangeLeavesNothingQueued_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<InterfaceFactory>("algorithm");
        QTest::addColumn<EntryFactory>("entry");
        // The last column picks the operation: true writes EEPROM, false erases the chip.
        QTest::addColumn<bool>("eeprom");
        QTest::newRow("type 1 EEPROM write")
                << QStringLiteral("PIC16SIM1") << algorithm<ProgInterfaceCommand>()
                << entry<ProgEntryInterfaceLow>() << true;
        QTest::newRow("type 3 EEPROM write")
                << QStringLiteral("PIC16SIM3") << algorithm<ProgInterfaceCommand_2>()
                << entry<ProgEntryInterfaceLow_1>() << true;
        QTest::newRow("type 8 chip erase")
                << QStringLiteral("PIC18SIM8") << algorithm<ProgInterfaceCommand_4>()
                << entry<ProgEntryInterfaceLow_3>() << false;
        QTest::newRow("type 10 chip erase")
                << QStringLiteral("PIC16SIM10") << algorithm<ProgInterfaceCommand_7>()
                << entry<ProgEntryInterfaceLow>() << false;
    }
    void failedExchangeLeavesNothingQueued()
    {
        QFETCH(QString, mcu);
        QFETCH(InterfaceFactory, algorithm);
        QFETCH(EntryFactory, entry);
        QFETCH(bool, eeprom);
        PicSimPart part;
        const auto pic = prepare(part, mcu, algorithm, entry);
        QVERIFY(pic);
        // The records are cleared and the fault set only after prepare, so the entry runs
        // undisturbed and the fault strikes the operation under test.
        part.clearRecords();

        // The probe answers the operation's first extended transfer with a wrong echo.
        part.sim().probe().core().injectFault(
                {SimFault::Kind::WrongEcho, 0, SimRequestFilter::adapterCommand(0x05), 1});
        // The eight bytes are four data values, 12, 34, 56 and 78, each with a zero high byte, as
        // the two EEPROM rows use parts with two bytes per address.
        const int status = eeprom ? pic->writeEeprom(QByteArray::fromHex("1200340056007800"))
                                  : pic->eraseChip();
        QVERIFY(status != 0);
        // Commands left in the queue would go out with the next flush and act on the part during
        // an unrelated operation.
        QCOMPARE(part.channel().queuedCommands(), 0);

        // The next operation carries nothing of the failed one.
        part.clearRecords();
        // A plain EEPROM read serves as the next operation. It also shows that the link still
        // works after the wrong echo.
        const MemorySection *data = part.device().getMemoryDescriptor()->getSector(DATA);
        QCOMPARE(pic->readBytes(data->getStartAddress(), 4).size(), 4);
        const QStringList events = part.port().events();
        // A read causes no event starting with load, program or erase, so one found here would
        // come from the failed operation.
        QVERIFY2(events.filter(QRegularExpression(QStringLiteral("^(load|program|erase)")))
                         .isEmpty(),
                 qPrintable(events.join('\n')));
    }

    void shortReadKeepsWhatCame()
    {
        PicSimPart part;
        const auto pic = prepare(part, QStringLiteral("PIC16SIM1"),
                                 algorithm<ProgInterfaceCommand>(), entry<ProgEntryInterfaceLow>());
        QVERIFY(pic);
        // Every word is 0x0123, which is easily told from the FF that marks buffer bytes not yet
        // read.
        part.port().withModel([](SimIcspModel &model) {
            auto &m = static_cast<SimPic8CommandModel &>(model);
            m.setCells(Kind::Program, QVector<quint32>(m.cells(Kind::Program).size(), 0x0123));
        });

        // The reply that would carry the 8203rd word of the read holds fewer words than it
        // announces: the first 16384-byte chunk has come whole, the second has not.
        part.port().cutReadsAfter(8192 + 10);
        // Words 1 to 8202 arrive whole. The first chunk is 16384 bytes, or 8192 words, so the cut
        // falls ten words into the second.
        MemoryBuffer code(*part.device().getMemoryDescriptor()->getSector(CODE));
        QCOMPARE(pic->readSection(&code), int(Status::ReadFailed));
        QByteArray first;
        for (int i = 0; i < 8192; ++i)
            first += QByteArray::fromHex("2301");
        QCOMPARE(code.getData().left(16384), first);
        // The rest of the buffer keeps its initial FF. That includes the ten words of the second
        // chunk that did arrive, because an incomplete chunk is not stored.
        QCOMPARE(code.getData().mid(16384), QByteArray(code.getData().size() - 16384, char(0xFF)));
    }

    void linkClosedDuringExit()
    {
        PicSimPart part;
        const auto pic = prepare(part, QStringLiteral("PIC16SIM1"),
                                 algorithm<ProgInterfaceCommand>(), entry<ProgEntryInterfaceLow>());
        QVERIFY(pic);
        // The fault closes the connection at the first adapter command 0x03, the disconnect at the
        // end of the exit.
        part.sim().probe().core().injectFault(
                {SimFault::Kind::CloseConnection, 0, SimRequestFilter::adapterCommand(0x03), 1});
        QCOMPARE(pic->exitProgrammingMode(), int(Status::TargetDisconnectFailed));
        // The entry's exit ran before the disconnect.
        QCOMPARE(part.port().resetLevel(), quint8(0));
        // The part has left programming mode although the call as a whole reports a failure.
        QVERIFY(part.port().mode() != SimPicIcspPort::Mode::Program);
    }

private:
};

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestPic8CommandSet)
#include "tst_pic8commandset.moc"
