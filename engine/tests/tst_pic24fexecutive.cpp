// The PIC24F and PIC24F-K algorithms against the simulated parts over the network transport
// (their main roads stand with the other PIC24 parts'): the executive frames on the wire byte
// for byte, the download and its application-ID check, the flash controller's polls, and what
// each algorithm does with a part or an executive that answers wrong.

#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorysection.h"
#include "logcapture.h"
#include "pic/prog/proginterfacecoreinstruction_16.h"
#include "pic/prog/proginterfacecoreinstruction_9.h"
#include "pic24images.h"
#include "picsimpart.h"
#include "testbytes.h"

#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;
using namespace Pic24Test;

Q_DECLARE_METATYPE(SimPic24Executive::Fault)

namespace {

constexpr quint32 kConfigStart = 0xF80000;

// An executive frame word as the transfer carries it: request 4, argument 0, the word as a
// 4-byte value.
QByteArray frameWord(quint16 word)
{
    return hex("0400") + QByteArray(1, char(word & 0xFF)) + QByteArray(1, char(word >> 8))
            + QByteArray(2, '\0');
}

QByteArray frame(const QList<quint16> &words, quint32 wait, int reads)
{
    QByteArray bytes;
    for (const quint16 word : words)
        bytes += frameWord(word);
    bytes += hex("0500") + QByteArray(1, char(wait & 0xFF)) + QByteArray(1, char(wait >> 8))
            + QByteArray(2, '\0');
    for (int i = 0; i < reads; ++i)
        bytes += hex("0200");
    return bytes;
}

ProgInterfaceExecutiveBase *family(const std::unique_ptr<ProgrammingInterfacePic16> &pic)
{
    return qobject_cast<ProgInterfaceExecutiveBase *>(pic.get());
}

} // namespace

class TestPic24FExecutive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    // A write block of 64 instructions goes out as one PROGP: 0x5063, the address, the 96
    // packed words, the wait 5 and two reply reads.
    void progpFrame()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM13");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        const QByteArray code = instructions(64, 4);
        MemoryBuffer buffer(code, 0x400);
        QCOMPARE(pic->writeCode(&buffer), 0);
        const QList<quint16> packed
                = ProgrammingInterfacePic16::packInstructionPairs(pic->bytesToWords(code));
        QCOMPARE(packed.size(), 96);
        QCOMPARE(requestsWith(part, frame(QList<quint16>{0x5063, 0x0000, 0x0400} + packed, 5, 2)),
                 1);
        QCOMPARE(part.cells(Kind::Program).mid(0x200, 64), cellsOf(code));
    }

    // READC of 4 configuration words (a read of 8 words): 0x1003, 0x04nn, the low address, the
    // wait 40 and six reply reads; the words come back each followed by two zero bytes.
    void readcFrame()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM13");
        QVERIFY(pic);
        const QByteArray config = dataWords(4, 5);
        setCells(part, Kind::Config, cellsOf(config + dataWords(4, 6)));
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        QCOMPARE(pic->readRange(kConfigStart, 16), config);
        QCOMPARE(requestsWith(part, frame({0x1003, 0x04F8, 0x0000}, 40, 6)), 1);
    }

    void shortRead_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("length");
        QTest::newRow("type 13, 2 bytes") << "PIC24SIM13" << 2;
        QTest::newRow("type 13, 15 bytes") << "PIC24SIM13" << 15;
        QTest::newRow("type 14, 10 bytes") << "PIC24SIM14" << 10;
        QTest::newRow("type 15, 6 bytes") << "PIC24SIM15" << 6;
    }
    // A read of 2 to 15 bytes makes chunks of at least one instruction pair and ends.
    void shortRead()
    {
        QFETCH(QString, mcu);
        QFETCH(int, length);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        const QByteArray code = instructions(4, 7);
        setCells(part, Kind::Program, cellsOf(code + erasedInstructions(8188)));
        QCOMPARE(pic->loadExecutive(0), 0);
        const QByteArray read = pic->readRange(0, quint32(length));
        QCOMPARE(read, code.left(read.size()));
        QCOMPARE(read.size(), length / 4 * 4);
    }

    // Mode 0 with the application ID in place writes nothing into executive memory; the
    // executive is started all the same.
    void matchingApplicationId()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM13");
        QVERIFY(pic);
        setCells(part, Kind::DebugExecutive,
                 executiveCells(part, fileBytes(part.device().getProgrammingExecutivePath())));
        part.clearRecords();
        QCOMPARE(pic->loadExecutive(0), 0);
        QVERIFY(part.port().events().filter("nvm").isEmpty());
        QCOMPARE(part.port().mode(), SimPicIcspPort::Mode::Executive);
        QVERIFY(family(pic)->executiveRunning());
    }

    void readpRefused_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<SimPic24Executive::Fault>("fault");
        QTest::addColumn<bool>("empty");
        const auto length = SimPic24Executive::Fault::WrongLength;
        const auto reject = SimPic24Executive::Fault::Reject;
        QTest::newRow("type 13, wrong length") << "PIC24SIM13" << length << true;
        QTest::newRow("type 14, wrong length") << "PIC24SIM14" << length << true;
        QTest::newRow("type 15, wrong length") << "PIC24SIM15" << length << false;
        QTest::newRow("type 15, rejected") << "PIC24SIM15" << reject << true;
    }
    // A READP whose reply announces another length: 56 and an empty read where the length is
    // tested, the words that came where it is not; a reply without its code fails everywhere.
    void readpRefused()
    {
        QFETCH(QString, mcu);
        QFETCH(SimPic24Executive::Fault, fault);
        QFETCH(bool, empty);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        const QByteArray code = instructions(16, 13);
        setCells(part, Kind::Program, cellsOf(code + erasedInstructions(8176)));
        QCOMPARE(pic->loadExecutive(0), 0);
        part.port().setExecutiveFault(fault);
        QByteArray out;
        QCOMPARE(family(pic)->readProgram(0, 8, out), empty ? int(Status::ReadFailed) : 0);
        QCOMPARE(out.isEmpty(), empty);
        part.port().setExecutiveFault(fault);
        QCOMPARE(pic->readRange(0, 64), empty ? QByteArray() : code);
    }

    void progpNotAnswered_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::newRow("type 13") << "PIC24SIM13";
        QTest::newRow("type 14") << "PIC24SIM14";
        QTest::newRow("type 15") << "PIC24SIM15";
    }
    // A PROGP that gets no reply words: 59.
    void progpNotAnswered()
    {
        QFETCH(QString, mcu);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.port().setExecutiveFault(SimPic24Executive::Fault::Silent);
        MemoryBuffer code(instructions(4, 9), 0);
        QCOMPARE(pic->writeCode(&code), int(Status::WriteFailed));
    }

    // QBLANK of a 4096-byte section sends the count 1024 as 0x0000, 0x0400 and the start; the
    // wait is 10000.
    void qblankFrame()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM14");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        MemorySection section(CODE, QStringLiteral("CODE"), 0x1000, 4096, 2, false);
        QVERIFY(pic->blankCheckSection(&section));
        QCOMPARE(requestsWith(part, frame({0xE005, 0x0000, 0x0400, 0x0000, 0x1000}, 10000, 2)),
                 1);
        setCells(part, Kind::Program, cellsOf(erasedInstructions(2049) + instructions(1, 3)));
        QVERIFY(!pic->blankCheckSection(&section));
    }

    // PROG2W per pair of configuration words; a pair of two erased values sends nothing and the
    // next pair goes to the address 4 on.
    void prog2wPairs()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM14");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        const QByteArray second = hex("34120000 78560000");
        MemoryBuffer config(QByteArray(8, char(0xFF)) + second, kConfigStart);
        QCOMPARE(pic->writeConfig(&config), 0);
        QCOMPARE(part.port().events().filter("executive PROG2W").size(), 1);
        QCOMPARE(requestsWith(part, frame({0x3006, 0x00F8, 0x0004, 0x1234, 0x0000, 0x5678}, 40, 2)),
                 1);
        QCOMPARE(part.cells(Kind::Config).mid(2, 2), cellsOf(second));
    }

    // The eight diagnostic words of executive memory survive the download of type 14, which
    // keeps them; the executive goes in around them.
    void diagnosticWordsKept()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM14");
        QVERIFY(pic);
        auto *styleB = qobject_cast<ProgInterfaceCoreInstruction_15 *>(pic.get());
        QVERIFY(styleB && styleB->preservesDiagnostic());
        QVector<quint32> cells = part.cells(Kind::DebugExecutive);
        // Words of 16 bits in instruction cells: their high bytes read erased.
        const QVector<quint32> diagnostic{0xFF3456, 0xFFABCD, 0xFF0001, 0xFF00FE,
                                          0xFF1111, 0xFF2222, 0xFF3333, 0xFF4444};
        std::copy(diagnostic.cbegin(), diagnostic.cend(), cells.begin() + 0x3F8);
        setCells(part, Kind::DebugExecutive, cells);
        QCOMPARE(pic->loadExecutive(0), 0);
        QVector<quint32> expected = executiveCells(
                part, fileBytes(part.device().getProgrammingExecutivePath()));
        std::copy(diagnostic.cbegin(), diagnostic.cend(), expected.begin() + 0x3F8);
        QCOMPARE(part.cells(Kind::DebugExecutive), expected);
        QVERIFY2(errors(part).isEmpty(), qPrintable(errors(part).join('\n')));
    }

    void corruptedExecutive_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<quint32>("applicationIdAt");
        QTest::newRow("type 13") << "PIC24SIM13" << 0x8007F0u;
        QTest::newRow("type 14") << "PIC24SIM14" << 0x800FF0u;
    }
    // A word of the executive written wrong shows in the application ID read back: 103, and the
    // executive is not started.
    void corruptedExecutive()
    {
        QFETCH(QString, mcu);
        QFETCH(quint32, applicationIdAt);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        part.port().withModel([applicationIdAt](SimIcspModel &model) {
            static_cast<SimPic24CoreModel &>(model).corruptNextWriteAt(applicationIdAt);
        });
        QCOMPARE(pic->loadExecutive(0), int(Status::DebugExecutiveProgramFailed));
        QCOMPARE(part.port().events().filter("fault corrupted").size(), 1);
        QVERIFY(!family(pic)->executiveRunning());
    }

    void pollWaitsForWrClear_data()
    {
        QTest::addColumn<int>("busyReads");
        QTest::newRow("done at the first read") << 0;
        QTest::newRow("0xC002 three times") << 3;
    }
    // NVMCON read back as 0xC002 while 0x4002 is expected keeps the poll going; the row write
    // ends with the first read that shows WR clear, and no watchdog is left.
    void pollWaitsForWrClear()
    {
        QFETCH(int, busyReads);
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM14");
        QVERIFY(pic);
        auto *styleB = qobject_cast<ProgInterfaceCoreInstruction_15 *>(pic.get());
        QVERIFY(styleB);
        setBusyPolls(part, busyReads);
        part.clearRecords();
        QCOMPARE(pic->prepareWrite(), 0);
        QCOMPARE(pic->setAddress(0x400), 0);
        const QByteArray code = instructions(4, 11);
        // The row write of the flash controller, not the executive's.
        QCOMPARE(styleB->ProgInterfaceCoreInstruction_15::writeBlock(
                         ProgrammingInterfacePic16::packInstructionPairs(
                                 pic->bytesToWords(code + erasedInstructions(60)))),
                 0);
        // MOV NVMCON, W2 in each poll: those with WR set, then the one that ends it.
        QCOMPARE(requestsWith(part, hex("0c 00 023b8000")), busyReads + 1);
        QCOMPARE(part.cells(Kind::Program).mid(0x200, 4), cellsOf(code));
        QCOMPARE(styleB->watchdog().thread(), nullptr);
    }

    // NVMCON that never clears WR ends a style B operation with 71 when the watchdog fires,
    // with one "TIMEOUT!!" line.
    void nvmconStuck()
    {
        PicSimPart part;
        QString error;
        QVERIFY2(part.start("PIC24SIM14", &error), qPrintable(error));
        ProgInterfaceCoreInstruction_16 pic(&part.device(), nullptr, 100);
        pic.setProtocol(&part.channel());
        pic.setProgrammingEntry(createProgrammingEntry(PicEntryVddFirst, &part.device(), nullptr));
        QCOMPARE(pic.enterProgrammingMode(3), 0);
        setBusyPolls(part, -1);
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
        LogCapture capture;
        const int status = pic.eraseRow(0x1000);
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        QCOMPARE(status, int(Status::TargetCommunicationFailed));
        QCOMPARE(capture.texts().filter(QStringLiteral("TIMEOUT!!")).size(), 1);
        QCOMPARE(pic.watchdog().thread(), nullptr);
    }

    // An executive of type 14 that fails the sanity check after its start: the load still
    // answers 0, the part is back in ICSP mode and program memory is read by core instructions.
    void failedSanityCheckReadsByCoreInstructions()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM14");
        QVERIFY(pic);
        setCells(part, Kind::DebugExecutive,
                 executiveCells(part, fileBytes(part.device().getProgrammingExecutivePath())));
        const QByteArray code = instructions(8, 12);
        setCells(part, Kind::Program, cellsOf(code + erasedInstructions(8184)));
        part.port().setExecutiveFault(SimPic24Executive::Fault::Reject);
        QCOMPARE(pic->loadExecutive(0), 0);
        QVERIFY(!family(pic)->executiveRunning());
        QCOMPARE(part.port().mode(), SimPicIcspPort::Mode::Program);
        part.clearRecords();
        QCOMPARE(pic->readRange(0, 32), code);
        QVERIFY(part.port().events().filter("executive").isEmpty());
    }

    // The core-instruction read of type 11 goes in chunks of 2064 image bytes, each from its own
    // table pointer (MOV #address, W6 at 0, 0x408 and 0x810), and gives exactly the length.
    void readChunksOfType11()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM11");
        QVERIFY(pic);
        const QByteArray code = instructions(1300, 14);
        setCells(part, Kind::Program, cellsOf(code + erasedInstructions(8192 - 1300)));
        auto *type11 = qobject_cast<ProgInterfaceCoreInstruction_9 *>(pic.get());
        QVERIFY(type11);
        part.clearRecords();
        QCOMPARE(type11->ProgInterfaceCoreInstruction_9::readRange(0, 5000), code.left(5000));
        for (const char *pointer : {"0c00 06002000", "0c00 86402000", "0c00 06812000"})
            QCOMPARE(requestsWith(part, hex(pointer)), 1);
    }

    void nvmconStuckCounted_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QByteArray>("poll");
        QTest::addColumn<int>("polls");
        // MOV NVMCON, W0 in each poll of type 11.
        QTest::addColumn<int>("pages"); // of executive memory, each erased with its own polls
        QTest::newRow("type 11") << "PIC24SIM11" << hex("0c00 003b8000") << 100 << 2;
        // MOV NVMCON, W2.
        QTest::newRow("type 12") << "PIC24SIM12" << hex("0c00 023b8000") << 10 << 8;
    }
    // NVMCON that never clears WR: the operation gives 71 after a fixed number of polls.
    void nvmconStuckCounted()
    {
        QFETCH(QString, mcu);
        QFETCH(QByteArray, poll);
        QFETCH(int, polls);
        QFETCH(int, pages);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        setBusyPolls(part, -1);
        part.clearRecords();
        QCOMPARE(pic->eraseSection(DBG_EXEC), int(Status::TargetCommunicationFailed));
        QCOMPARE(requestsWith(part, poll), pages * polls);
    }

    // Type 11's PROGP always announces 64 instructions: a block of another size is refused with
    // 59 and a warning, and nothing reaches the executive.
    void progpOfAnotherSize()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM11");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=true"));
        LogCapture capture;
        const int status = pic->writeBlock(ProgrammingInterfacePic16::packInstructionPairs(
                pic->bytesToWords(instructions(32, 15))));
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        QCOMPARE(status, int(Status::WriteFailed));
        QCOMPARE(capture.texts(QStringLiteral("coreWarning"), QtWarningMsg),
                 QStringList{QStringLiteral("A PROGP block holds 48 packed words; this "
                                            "algorithm writes blocks of 96")});
        QVERIFY(part.port().events().filter("executive PROGP").isEmpty());
    }

    // Type 11 sends PROGC only for the configuration words that differ from the part's.
    void progcForChangedWords()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM11");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        const QByteArray config = dataWords(4, 16);
        MemoryBuffer buffer(config, kConfigStart);
        QCOMPARE(pic->writeConfig(&buffer), 0);
        QCOMPARE(part.port().events().filter("executive PROGC").size(), 4);
        QCOMPARE(part.cells(Kind::Config), cellsOf(config));
        part.clearRecords();
        QCOMPARE(pic->writeConfig(&buffer), 0);
        QVERIFY(part.port().events().filter("executive PROGC").isEmpty());
    }

    // Type 12 has no programming executive: a mode 0 load sends nothing.
    void type12LoadsNoProgrammingExecutive()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM12");
        QVERIFY(pic);
        part.clearRecords();
        QCOMPARE(pic->loadExecutive(0), 0);
        QCOMPARE(part.adapterRequests(), QList<QByteArray>());
    }

    // Type 12's debug executive goes into executive memory around its six diagnostic words at
    // 0x8007F4, which come back unchanged.
    void type12DebugExecutiveKeepsDiagnosticWords()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM12");
        QVERIFY(pic);
        QVector<quint32> cells = part.cells(Kind::DebugExecutive);
        const QVector<quint32> diagnostic{0x123456, 0x00ABCD, 0x000001, 0x0000FE, 0x111111,
                                          0x222222};
        std::copy(diagnostic.cbegin(), diagnostic.cend(), cells.begin() + 0x3FA);
        setCells(part, Kind::DebugExecutive, cells);
        QCOMPARE(pic->loadExecutive(1), 0);
        QVector<quint32> expected
                = executiveCells(part, fileBytes(part.device().getIcdExecutivePath()));
        std::copy(diagnostic.cbegin(), diagnostic.cend(), expected.begin() + 0x3FA);
        QCOMPARE(part.cells(Kind::DebugExecutive), expected);
        QVERIFY2(errors(part).isEmpty(), qPrintable(errors(part).join('\n')));
    }

    // Type 12's data EEPROM read of 8 bytes: two words, each followed by two zero bytes.
    void type12EepromRead()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM12");
        QVERIFY(pic);
        QVector<quint32> cells = part.cells(Kind::Data);
        QVERIFY(cells.size() >= 4);
        cells[2] = 0x1234;
        cells[3] = 0xABCD;
        setCells(part, Kind::Data, cells);
        QCOMPARE(pic->readBytes(0x7FFE04, 8), hex("34120000 cdab0000"));
    }

    // READP of 3 instructions: 0x2004, the count, the address, the wait 40 and 7 reply reads (two
    // header words, five data words); 12 image bytes.
    void readpOfThreeInstructions()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM13");
        QVERIFY(pic);
        const QByteArray code = instructions(3, 17);
        setCells(part, Kind::Program, cellsOf(code + erasedInstructions(8189)));
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        QByteArray out;
        QCOMPARE(family(pic)->readProgram(0, 6, out), 0);
        QCOMPARE(out, code);
        QCOMPARE(requestsWith(part, frame({0x2004, 0x0003, 0x0000, 0x0000}, 40, 7)), 1);
    }

    // Type 11's core-instruction configuration write goes from 0xF80000 up whatever the buffer's
    // address.
    void type11ConfigurationFromItsStart()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM11");
        QVERIFY(pic);
        auto *type11 = qobject_cast<ProgInterfaceCoreInstruction_9 *>(pic.get());
        QVERIFY(type11);
        const QByteArray config = dataWords(4, 18);
        MemoryBuffer buffer(config, 0x1234);
        QCOMPARE(type11->ProgInterfaceCoreInstruction_9::writeConfig(&buffer), 0);
        QCOMPARE(part.cells(Kind::Config), cellsOf(config));
    }
};

QTEST_GUILESS_MAIN(TestPic24FExecutive)
#include "tst_pic24fexecutive.moc"
