// PIC18 programming through core instructions, end to end: each algorithm class feeds the
// simulated PIC18 of its fixture pack the instructions and table writes it executes, over the
// network transport, and the part's memories show what landed.

#include "logcapture.h"
#include "logging.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorysection.h"
#include "pic/entry/progentryinterfacelow.h"
#include "pic/entry/progentryinterfacelow_2.h"
#include "pic/entry/progentryinterfacevddfirst_2.h"
#include "pic/prog/proginterfacecoreinstruction.h"
#include "pic/prog/proginterfacecoreinstruction_1.h"
#include "pic/prog/proginterfacecoreinstruction_2.h"
#include "picsimpart.h"
#include "progressupdater.h"
#include "simpicmemory.h"
#include "statustable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QtTest>
#include <functional>

using Kind = SimPicPartConfig::RegionKind;

using namespace PicTest;

namespace {

// Gives one cell for each byte, the form in which the simulated part hands out its memories, so
// that both can be compared directly.
QVector<quint32> cellsOf(const QByteArray &bytes)
{
    QVector<quint32> cells;
    // The cast to quint8 matters where char is signed: without it a byte of 0xFF would widen to
    // 0xFFFFFFFF and match no cell.
    for (const char byte : bytes)
        cells.append(quint8(byte));
    return cells;
}

// Overwrites a whole region behind the programmer's back and keeps its number of cells. Tests use
// it to give the part a known content, so that what an operation changed, or left alone, can be
// seen.
void setAll(PicSimPart &part, Kind kind, quint32 value)
{
    part.port().withModel([&](SimIcspModel &model) {
        model.memory().setCells(kind, QVector<quint32>(model.memory().cells(kind).size(), value));
    });
}

// Without the template no test that builds a variant can run, so a file that does not open ends
// the program through qFatal().
QJsonObject s18Template()
{
    QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s18.json"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no template");
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Writes one variant pack of a template into `directory`.
bool writeVariant(QJsonObject fixture, const QJsonObject &pack, const QString &directory)
{
    // The insert replaces the template's own list of packs; the rest of the fixture, such as an
    // icdExecutiveBytes set by the caller, stays. The fixture is taken by value, so the caller's
    // object is not changed.
    fixture.insert(QStringLiteral("packs"), QJsonArray{QJsonObject{{"pack", pack}}});
    QString error;
    if (!SimFixtureWriter::writeTemplate(fixture, directory, TestPacks::kPassPhrase, nullptr,
                                         &error)) {
        // QVERIFY cannot be used in a function that returns a value, so the reason is logged here
        // and the caller checks the result.
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// Brings up a type 4 part, by default the stock PIC18SIM4; a test with a variant pack passes its
// directory and its name. Callers check the pointer before they use it and do not enter
// programming mode themselves.
std::unique_ptr<ProgrammingInterfacePic8> prepareType4(PicSimPart &part,
                                                       const QString &directory = QString(),
                                                       const QString &mcu = "PIC18SIM4")
{
    return prepare(part, mcu, algorithm<ProgInterfaceCoreInstruction>(),
                   entry<ProgEntryInterfaceVddFirst_2>(), true, directory);
}

} // namespace

// mainRoad takes the three programming types through a full session; the other tests each pin one
// behaviour, mostly on type 4. The usual course is to prepare a part, fill its cells, clear the
// records, run one operation, and then look at the cells, the adapter requests or the events. Each
// test has a PicSimPart of its own, so nothing carries over from one to the next.
class TestPic18CoreInstruction : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The fixture packs leave out keys the PIC8 roads do not read; their warnings stay off.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    // The algorithm and entry columns hold factories, not objects, because both need the device,
    // which is there only once the part has been started.
    void mainRoad_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<InterfaceFactory>("algorithm");
        QTest::addColumn<EntryFactory>("entry");
        QTest::newRow("type 4") << QStringLiteral("PIC18SIM4")
                                << algorithm<ProgInterfaceCoreInstruction>()
                                << entry<ProgEntryInterfaceVddFirst_2>();
        // The number at the end of a class name is not the type: type 6 runs on the class ending
        // in _2 and type 7 on the one ending in _1.
        QTest::newRow("type 6") << QStringLiteral("PIC18SIM6")
                                << algorithm<ProgInterfaceCoreInstruction_2>()
                                << entry<ProgEntryInterfaceLow>();
        QTest::newRow("type 7") << QStringLiteral("PIC18SIM7")
                                << algorithm<ProgInterfaceCoreInstruction_1>()
                                << entry<ProgEntryInterfaceLow_2>();
    }
    // Erase, blank, write, verify, read back; a bit flipped in an odd word fails the verify.
    void mainRoad()
    {
        QFETCH(QString, mcu);
        QFETCH(InterfaceFactory, algorithm);
        QFETCH(EntryFactory, entry);
        PicSimPart part;
        QString error;
        QVERIFY2(part.start(mcu, &error), qPrintable(error));
        // Everything programmed, so that the erase has work to do.
        for (const Kind kind : {Kind::Program, Kind::Config, Kind::UserId, Kind::Data})
            setAll(part, kind, 0);
        // pic is declared after part, so it is destroyed first, while the device and channel it
        // was given still exist.
        std::unique_ptr<ProgrammingInterfacePic8> pic(algorithm(&part.device()));
        // Channel, entry and progress updater are plugged in before enterProgrammingMode, the
        // first operation that this session asks of the part.
        pic->setProtocol(&part.channel());
        pic->setProgrammingEntry(entry(&part.device()));
        ProgressUpdater progress(8);
        pic->setProgressUpdater(&progress);
        QCOMPARE(pic->enterProgrammingMode(3), 0);
        MemoryDescriptor &map = *part.device().getMemoryDescriptor();
        const MemorySection *dataSection = map.getSector(DATA);
        // A part may have no data section or one of size 0. The pointer is tested first, and the
        // uses of dataSection below stay behind this flag.
        const bool hasEeprom = dataSection && dataSection->getSize() > 0;

        // The cells were all 0, so an erase that did nothing cannot pass. The blank checks go
        // through the programmer; the loop after them looks into the part itself and would catch a
        // blank check that says yes too easily.
        QCOMPARE(pic->eraseChip(), 0);
        QVERIFY(pic->blankCheckSection(map.getSector(CODE)));
        QVERIFY(pic->isConfigBlank(map.getSector(CONFIG)));
        QVERIFY(pic->blankCheckSection(map.getSector(USER_ID)));
        if (hasEeprom)
            QVERIFY(pic->blankCheckEeprom(dataSection->getSize()));
        // A kind without cells compares two empty lists, so the loop needs no case for a part
        // without EEPROM.
        for (const Kind kind : {Kind::Program, Kind::Config, Kind::UserId, Kind::Data}) {
            const QVector<quint32> cells = part.cells(kind);
            QCOMPARE(cells, QVector<quint32>(cells.size(), 0xFF));
        }

        // Program memory: a block, an erased block, then a block and a short one.
        const int block = int(part.device().getProgrammingParameters().writeBufferSize);
        // With a block of 64 bytes the pattern fills 0 to 63, 0xFF fills 64 to 127, and 96 more
        // bytes run to 223: a full block and half of one. The erased block tests that the
        // addresses after it stay right, the half block that a write may end inside a block.
        const QByteArray codeBytes = patternBytes(block, 1) + QByteArray(block, char(0xFF))
                + patternBytes(block + block / 2, 2);
        MemoryBuffer code(codeBytes, map.getSector(CODE)->getStartAddress());
        MemoryBuffer config(patternBytes(int(map.getSector(CONFIG)->getSize()), 3),
                            map.getSector(CONFIG)->getStartAddress());
        MemoryBuffer userId(patternBytes(int(map.getSector(USER_ID)->getSize()), 4),
                            map.getSector(USER_ID)->getStartAddress());
        const QByteArray eeprom = patternBytes(16, 5);
        // Code goes first. Where the configuration lies in program memory, its write comes after
        // and must leave the code in place.
        QCOMPARE(pic->writeCode(&code), 0);
        QCOMPARE(pic->writeConfig(&config), 0);
        QCOMPARE(pic->writeUserId(&userId), 0);
        if (hasEeprom)
            QCOMPARE(pic->writeEeprom(eeprom), 0);

        // The cells are compared after all the writes, so a later write that disturbed an earlier
        // one would show here.
        QCOMPARE(part.cells(Kind::Program).mid(0, codeBytes.size()), cellsOf(codeBytes));
        const quint32 configStart = config.getStartAddress();
        // On some maps the configuration lies inside program memory. Its cells are then cut out of
        // the program region, with the address used as the index; this relies on that region being
        // the first in the list and starting at address 0. Otherwise the configuration has a
        // region of its own.
        const QVector<quint32> configCells
                = part.config().regions.constFirst().contains(configStart)
                ? part.cells(Kind::Program).mid(int(configStart), config.getData().size())
                : part.cells(Kind::Config);
        QCOMPARE(configCells, cellsOf(config.getData()));
        QCOMPARE(part.cells(Kind::UserId), cellsOf(userId.getData()));
        if (hasEeprom)
            QCOMPARE(part.cells(Kind::Data).mid(0, 16), cellsOf(eeprom));

        // The cells were already found right, so a failure from here on lies in reading back and
        // comparing, not in the writes.
        QVERIFY(pic->verifySection(&code));
        QVERIFY(pic->verifySection(&config));
        QVERIFY(pic->verifySection(&userId));
        if (hasEeprom) {
            MemoryBuffer data(eeprom, dataSection->getStartAddress());
            QVERIFY(pic->verifyEeprom(&data));
        }
        QCOMPARE(pic->readRange(code.getStartAddress(), quint32(codeBytes.size())), codeBytes);

        // One bit of an odd program word (bytes 2 and 3) changes on the part.
        QVERIFY(part.flipBit(code.getStartAddress() + 3, 2));
        // The buffer still holds the right bytes and has just been verified, so this fails only if
        // the section is read from the part again.
        QVERIFY(!pic->verifySection(&code));

        QCOMPARE(pic->exitProgrammingMode(), 0);
        // The simulated part may note an error even where the calls returned success, so the
        // events of the whole session are searched as well.
        QVERIFY2(part.port().events().filter(QStringLiteral("error")).isEmpty(),
                 qPrintable(part.port().events().filter(QStringLiteral("error")).join('\n')));
    }

    // With EECON1 at 0xA6: program memory selected, writes enabled, then the table pointer.
    void setAddressOnTheWire()
    {
        PicSimPart part;
        const auto pic = prepareType4(part);
        QVERIFY(pic);
        // Drops the requests of the entry, so that the comparison below sees those of setAddress
        // alone.
        part.clearRecords();
        QCOMPARE(pic->setAddress(0x012345), 0);
        // Command 0's code is 0x00 in the fixture; the words go unshifted, low byte first. The
        // table pointer takes the byte address: upper 0x01, high 0x23, low 0x45.
        QByteArray units;
        // Low byte first, "010e" is the word 0x0E01. The last six words form three pairs, whose
        // first words carry the address bytes 0x01, 0x23 and 0x45.
        for (const char *word :
             {"a68e", "a69c", "a684", "010e", "f86e", "230e", "f76e", "450e", "f66e"})
            units += QByteArray::fromHex("0c00") + QByteArray::fromHex(word);
        // The list has a single element: the nine words must travel together in one request, not
        // one request each.
        QCOMPARE(part.adapterRequests(),
                 QList<QByteArray>{QByteArray::fromHex("05 0900 02 00 00000000") + units});
    }

    // The bulk-erase option 0x0F8F goes to 0x3C0005 as 0x0F0F and to 0x3C0004 as 0x008F; the
    // part erases all the option selects.
    void bulkEraseByOption()
    {
        PicSimPart part;
        const auto pic = prepareType4(part);
        QVERIFY(pic);
        // 0x5A is neither programmed through nor erased, so each region has to change to reach
        // 0xFF.
        for (const Kind kind : {Kind::Program, Kind::Config, Kind::UserId, Kind::Data})
            setAll(part, kind, 0x5A);
        part.clearRecords();
        QCOMPARE(pic->eraseChip(), 0);
        QVERIFY(part.port().events().contains("erase program config user-id data"));
        for (const Kind kind : {Kind::Program, Kind::Config, Kind::UserId, Kind::Data}) {
            const QVector<quint32> cells = part.cells(kind);
            QCOMPARE(cells, QVector<quint32>(cells.size(), 0xFF));
        }
        // value(0) gives an empty array if nothing was sent, so the checks below fail instead of
        // reading past the end of the list.
        const QByteArray wire = part.adapterRequests().value(0);
        // Table pointer 0x3C0005, table write (code 0x0C) 0x0F0F; 0x3C0004, 0x008F.
        QVERIFY(wire.contains(QByteArray::fromHex("0c00050e 0c00f66e 0c0c0f0f")));
        QVERIFY(wire.contains(QByteArray::fromHex("0c00040e 0c00f66e 0c0c8f00")));
    }

    // Bytes 0xFF are skipped: the part keeps what it held there.
    void eepromWriteSkipsErasedBytes()
    {
        PicSimPart part;
        const auto pic = prepareType4(part);
        QVERIFY(pic);
        // The background differs from 0xFF, so an erased byte that was written after all would
        // show in the second cell. The fourth cell shows that the write ends after three bytes.
        setAll(part, Kind::Data, 0x77);
        QCOMPARE(pic->writeEeprom(QByteArray::fromHex("12ff34")), 0);
        QCOMPARE(part.cells(Kind::Data).mid(0, 4), (QVector<quint32>{0x12, 0x77, 0x34, 0x77}));
        // Two reads one after the other: each gets its own bytes only.
        QCOMPARE(
                pic->readBytes(
                        part.device().getMemoryDescriptor()->getSector(DATA)->getStartAddress(), 2),
                QByteArray::fromHex("1277"));
        // This read starts at the third byte. If bytes of the first read were left over, the
        // answer would begin with 12 77 instead of 34.
        QCOMPARE(
                pic->readBytes(
                        part.device().getMemoryDescriptor()->getSector(DATA)->getStartAddress() + 2,
                        3),
                QByteArray::fromHex("347777"));
    }

    // Type 6: the configuration is merged into the last program row; the row's other bytes stay.
    void typeSixConfigurationKeepsTheRow()
    {
        PicSimPart part;
        const auto pic = prepare(part, QStringLiteral("PIC18SIM6"),
                                 algorithm<ProgInterfaceCoreInstruction_2>(),
                                 entry<ProgEntryInterfaceLow>());
        QVERIFY(pic);
        const QByteArray row = patternBytes(64, 7);
        part.port().withModel([&](SimIcspModel &model) {
            // setCells takes the region as a whole, so the cells are read, the row's 64 are
            // changed, and all are put back.
            QVector<quint32> cells = model.memory().cells(Kind::Program);
            for (int i = 0; i < 64; ++i)
                cells[0x3FC0 + i] = quint8(row.at(i));
            model.memory().setCells(Kind::Program, cells);
        });
        // 0x3FF8 is byte 56 of the row that starts at 0x3FC0, so these eight bytes fill it exactly
        // to its end at 0x3FFF. The other 56 are not handed over; the write has to get them from
        // the part.
        MemoryBuffer config(QByteArray::fromHex("0102030405060708"), 0x3FF8);
        QCOMPARE(pic->writeConfig(&config), 0);
        QCOMPARE(part.cells(Kind::Program).mid(0x3FC0, 64),
                 cellsOf(row.left(56) + config.getData()));
    }

    // On a map whose CODE also covers the configuration row, the merge still lands in that row.
    void typeSixConfigurationStaysInFlash()
    {
        QTemporaryDir directory;
        QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s18-j.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        // The template's own pack is taken out and altered, so the variant keeps its other fields.
        // The new name keeps it apart from the original.
        QJsonObject pack
                = fixture.value("packs").toArray().at(0).toObject().value("pack").toObject();
        pack.insert("Name", "PIC18SIM6WIDE");
        // The field is hexadecimal: 0x4000 bytes reach to 0x3FFF and so take in the configuration
        // at 0x3FF8.
        pack.insert("Flash Size", "4000");
        QVERIFY(writeVariant(fixture, pack, directory.path()));
        PicSimPart part;
        const auto pic = prepare(part, QStringLiteral("PIC18SIM6WIDE"),
                                 algorithm<ProgInterfaceCoreInstruction_2>(),
                                 entry<ProgEntryInterfaceLow>(), true, directory.path());
        QVERIFY(pic);
        MemoryBuffer config(QByteArray::fromHex("0102030405060708"), 0x3FF8);
        QCOMPARE(pic->writeConfig(&config), 0);
        // The cells show that the bytes landed, and the events that the part was not asked for
        // anything it objects to on the way.
        QCOMPARE(part.cells(Kind::Program).mid(0x3FF8, 8), cellsOf(config.getData()));
        QVERIFY2(part.port().events().filter(QStringLiteral("error")).isEmpty(),
                 qPrintable(part.port().events().join('\n')));
    }

    // With the executive inside program memory the erase clears its jump area: starting 2
    // bytes past a row boundary and one row long, it spans two rows, and both go.
    void executiveAreaEraseCoversEveryRowItTouches()
    {
        QTemporaryDir directory;
        QJsonObject fixture = s18Template();
        fixture.insert("icdExecutiveBytes", 64);
        // The jump area runs from 0x1002 to 0x1002 + 0x3F = 0x1041. With rows of 64 bytes it
        // touches those at 0x1000 and 0x1040. One row length counted from the start would clear
        // the first and leave the two bytes at 0x1040 and 0x1041.
        QVERIFY(writeVariant(fixture,
                             {{"Name", "PIC18SIMEXEC"},
                              {"Programming Interface Type", "4"},
                              {"Vdd First Entry Programming Type", "2"},
                              {"ICD Executive Address", "3000"},
                              {"ICD Jump Address", "1002"},
                              {"ICD Jump Size", "40"}},
                             directory.path()));
        PicSimPart part;
        const auto pic = prepareType4(part, directory.path(), "PIC18SIMEXEC");
        QVERIFY(pic);
        setAll(part, Kind::Program, 0);
        QCOMPARE(pic->eraseSection(DBG_EXEC), 0);
        // The erase may still wait in the command queue, so it is flushed before the cells are
        // looked at.
        QCOMPARE(pic->flushQueue(), 0);
        const QVector<quint32> program = part.cells(Kind::Program);
        // Both rows are erased, 0x1000 to 0x107F. The rows on either side, from 0xFC0 and from
        // 0x1080, must keep their zeros, so the erase may not reach too far either.
        QCOMPARE(program.mid(0x1000, 0x80), QVector<quint32>(0x80, 0xFF));
        QCOMPARE(program.mid(0xFC0, 0x40), QVector<quint32>(0x40, 0));
        QCOMPARE(program.mid(0x1080, 0x40), QVector<quint32>(0x40, 0));
    }

    // Each row sets one of the two sizes to 0 and leaves the other valid, so the failure can be
    // put down to that size.
    void missingSizeFailsAtOnce_data()
    {
        QTest::addColumn<QString>("writeBufferSize");
        QTest::addColumn<QString>("eraseRowSize");
        QTest::newRow("write buffer") << "0"
                                      << "64";
        QTest::newRow("erase row") << "64"
                                   << "0";
    }
    void missingSizeFailsAtOnce()
    {
        QFETCH(QString, writeBufferSize);
        QFETCH(QString, eraseRowSize);
        QTemporaryDir directory;
        QJsonObject fixture = s18Template();
        fixture.insert("icdExecutiveBytes", 64);
        QVERIFY(writeVariant(fixture,
                             {{"Name", "PIC18SIMSIZES"},
                              {"Programming Interface Type", "4"},
                              {"Vdd First Entry Programming Type", "2"},
                              {"ICD Executive Address", "1000"},
                              {"Write Buffer Size", writeBufferSize},
                              {"Erase Row Size", eraseRowSize}},
                             directory.path()));
        PicSimPart part;
        const auto pic = prepareType4(part, directory.path(), "PIC18SIMSIZES");
        QVERIFY(pic);
        part.clearRecords();
        MemoryBuffer code(patternBytes(8, 1), 0);
        // The size that is 0 picks the operation that needs it, and each reports its own status.
        // The casts are there because QCOMPARE wants both sides of one type.
        if (writeBufferSize == QLatin1String("0"))
            QCOMPARE(pic->writeCode(&code), int(Status::WriteFailed));
        else
            QCOMPARE(pic->eraseChip(), int(Status::MassEraseFailed));
        // No request may have gone out. The size is checked before the part is touched, so a
        // refused operation leaves its memories as they were.
        QCOMPARE(part.adapterRequests(), QList<QByteArray>());
    }

    void missingCommandFailsTheEntry()
    {
        PicSimPart part;
        QString error;
        // The part is started by hand and not through prepareType4, because here the entry itself
        // is what must fail.
        QVERIFY2(part.start(QStringLiteral("PIC18SIM4"), &error), qPrintable(error));
        checkMissingCommandRefused(part, algorithm<ProgInterfaceCoreInstruction>(),
                                   entry<ProgEntryInterfaceVddFirst_2>(), 8);
    }

    // A flush the probe answers with a wrong echo fails, and the next operation carries nothing
    // of it.
    void failedFlushLeavesNothingStale()
    {
        PicSimPart part;
        const auto pic = prepareType4(part);
        QVERIFY(pic);
        part.clearRecords();
        // 0x05 is the adapter command that carries the core instructions, as the request in
        // setAddressOnTheWire shows, so the fault hits the flush of the EEPROM write.
        part.sim().probe().core().injectFault(
                {SimFault::Kind::WrongEcho, 0, SimRequestFilter::adapterCommand(0x05), 1});
        QVERIFY(pic->writeEeprom(QByteArray::fromHex("123456")) != 0);
        // Commands left in the queue would be sent with the next flush and write to the part
        // during what should be a plain read.
        QCOMPARE(part.channel().queuedCommands(), 0);
        part.clearRecords();
        // The length alone is checked, since how much of the failed write reached the EEPROM is
        // not what this test is about. The read has to succeed, and the events after it may show
        // no write or erase.
        QCOMPARE(pic->readBytes(0xF00000, 2).size(), 2);
        QVERIFY2(part.port()
                         .events()
                         .filter(QRegularExpression("^(eeprom|program|erase)"))
                         .isEmpty(),
                 qPrintable(part.port().events().join('\n')));
    }

    // A table-read block that comes back short: 56, and the bytes that came are kept.
    void shortReadKeepsWhatCame()
    {
        PicSimPart part;
        const auto pic = prepareType4(part);
        QVERIFY(pic);
        // 0x23 differs from the 0xFF in the buffer, so bytes that came from the part can be told
        // from those that were there before.
        setAll(part, Kind::Program, 0x23);
        part.port().cutReadsAfter(10);
        MemoryBuffer code(QByteArray(64, char(0xFF)), 0);
        QCOMPARE(pic->readSection(&code), int(Status::ReadFailed));
        // A failed status does not mean that the buffer is untouched: the ten bytes that arrived
        // are stored at its start. Nothing is claimed about the bytes after them.
        QCOMPARE(code.getData().left(10), QByteArray(10, char(0x23)));
    }
};

// The program runs on QCoreApplication and needs no display. The class is declared in this source
// file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestPic18CoreInstruction)
#include "tst_pic18coreinstruction.moc"
