// The PIC24/dsPIC algorithms against the simulated parts over the network transport: the main
// road of every PIC24/dsPIC pack (the dsPIC30F and PIC24F core-instruction parts, the PIC24E
// parts programmed through their programming executive, type 9 with 4-byte frame words, type 10
// with 2-byte ones and a double-word download, and the PIC24F executive parts), the executive's
// download and presence check, the frames on the wire, and what each algorithm does with a part
// or an executive that answers wrong.

#include "link/protocol/protocoltransfer1.h"
#include "memorybuffer.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "memorysection.h"
#include "pic/common/picprogrammingfactories.h"
#include "pic/prog/proginterfacecoreinstruction_5.h"
#include "pic/entry/programmingentryinterface.h"
#include "pic/common/programminginterfacepic16.h"
#include "pic/common/targetaccesspic16.h"
#include "pic24images.h"
#include "picsimpart.h"
#include "simpic24coremodel.h"
#include "targetmemoryselection.h"
#include "targetoptionsconnectionpic.h"
#include "testbytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;
using namespace Pic24Test;

namespace {

constexpr quint32 kExecutiveKey = 0x4D434850;
// The configuration words of the PIC24E parts follow their program memory in flash.
constexpr quint32 kConfigStart = 0x13870;
constexpr int kCodeInstructions = 39992;

// The pack's executive image replaced for one test, and the part loaded again to read it; the
// pack's own comes back afterwards, loaded again too.
class ExecutiveFile
{
public:
    ExecutiveFile(PicSimPart &part, const QByteArray &bytes)
        : m_part(part)
        , m_path(part.device().getProgrammingExecutivePath())
        , m_original(fileBytes(m_path))
    {
        m_written = TestPacks::writeRaw(m_path, bytes) && part.load(part.device().getMcuName());
    }
    ~ExecutiveFile()
    {
        TestPacks::writeRaw(m_path, m_original);
        m_part.load(m_part.device().getMcuName());
    }
    bool written() const { return m_written; }

private:
    PicSimPart &m_part;
    QString m_path;
    QByteArray m_original;
    bool m_written = false;
};

} // namespace

class TestPic24Executive : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }

    void mainRoad_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<float>("externalVolts"); // 0: the probe powers the part
        QTest::addColumn<bool>("executive");
        QTest::addColumn<bool>("configInProgram"); // the configuration words end program flash
        QTest::newRow("type 8") << "DSPIC30SIM8" << 5.0f << false << false;
        QTest::newRow("type 9") << "PIC24SIM9" << 0.0f << true << true;
        QTest::newRow("type 10") << "PIC24SIM10" << 0.0f << true << true;
        QTest::newRow("type 11") << "PIC24SIM11" << 0.0f << true << false;
        QTest::newRow("type 12") << "PIC24SIM12" << 0.0f << false << false;
        QTest::newRow("type 13") << "PIC24SIM13" << 0.0f << true << false;
        QTest::newRow("type 14") << "PIC24SIM14" << 0.0f << true << false;
        QTest::newRow("type 15") << "PIC24SIM15" << 0.0f << true << false;
    }
    // Through the PIC24/dsPIC form: connect, detect, mass erase, blank check, write code (an
    // erased block between two written ones, a short last block), configuration and EEPROM
    // where the part has it; the part's memories equal the image; verify and read back. The
    // executive parts start without an executive: the roads load it, and after the mass erase
    // it is there again.
    void mainRoad()
    {
        QFETCH(QString, mcu);
        QFETCH(float, externalVolts);
        QFETCH(bool, executive);
        QFETCH(bool, configInProgram);
        PicSimPart part;
        QString error;
        QVERIFY2(part.start(mcu, &error), qPrintable(error));
        if (externalVolts > 0)
            part.port().setExternalSupply(true, externalVolts);
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("engine.ini"));
        TargetOptionsConnectionPic options(nullptr, settings);
        options.setValue(TargetOptionsConnection::PROGRAMMING_TYPE, 1);
        TargetMemorySelection selection(nullptr, settings);
        TargetAccessPIC16 target(mcu);
        target.setConnectionOptions(&options);
        target.setCommunication(&part.sim().link());
        target.setMemorySelection(&selection);
        QCOMPARE(target.connectTarget(0, QVersionNumber(1, 6, 7)), 0);
        bool recognized = false;
        QCOMPARE(target.detectTarget(&recognized), 0);
        QVERIFY(recognized);

        QCOMPARE(target.eraseChipMass(), 0);
        const QByteArray executiveImage = fileBytes(part.device().getProgrammingExecutivePath());
        if (executive)
            QCOMPARE(part.cells(Kind::DebugExecutive), executiveCells(part, executiveImage));
        bool blank = false;
        QCOMPARE(target.checkChipBlank(&blank, 0), 0);
        QVERIFY(blank);

        const MemoryDescriptor &map = *part.device().getMemoryDescriptor();
        MemoryManager image(QSharedPointer<MemoryDescriptor>::create(map));
        const QByteArray code
                = instructions(130, 1) + erasedInstructions(256) + instructions(37, 2);
        const uint32_t configStart = map.getSector(CONFIG)->getStartAddress();
        const QByteArray config = dataWords(int(map.getSector(CONFIG)->getSize() / 4), 3);
        image.setBuffer(CODE, new MemoryBuffer(code, 0));
        image.setBuffer(CONFIG, new MemoryBuffer(config, configStart));
        const MemorySection *data = map.getSector(DATA);
        const QByteArray eeprom = data ? dataWords(64, 4) : QByteArray();
        if (data)
            image.setBuffer(DATA, new MemoryBuffer(eeprom, data->getStartAddress()));
        QSignalSpy progress(&target, &TargetAccess::signalProgress);
        QCOMPARE(target.writeChip(&image, 0), 0);
        QCOMPARE(progress.last().at(0).toInt(), 100);

        QCOMPARE(part.cells(Kind::Program).mid(0, code.size() / 4), cellsOf(code));
        if (configInProgram)
            QCOMPARE(part.cells(Kind::Program).mid(int(configStart / 2), config.size() / 4),
                     cellsOf(config));
        else
            QCOMPARE(part.cells(Kind::Config), cellsOf(config));
        QCOMPARE(part.cells(Kind::Data).mid(0, eeprom.size() / 4), cellsOf(eeprom));

        bool equal = false;
        QCOMPARE(target.verifyChip(&image, &equal, 0), 0);
        QVERIFY(equal);
        MemoryManager readBack(QSharedPointer<MemoryDescriptor>::create(map));
        QCOMPARE(target.readChip(&readBack), 0);
        const QByteArray read = readBack.getBuffer(CODE)->getData();
        QCOMPARE(read.size(), int(map.getSector(CODE)->getSize()));
        QCOMPARE(read.left(code.size()), code);
        QCOMPARE(read.mid(code.size()), erasedInstructions(read.size() / 4 - code.size() / 4));
        QCOMPARE(readBack.getBuffer(CONFIG)->getData(), config);
        QCOMPARE(target.disconnectTarget(), 0);
        QVERIFY2(errors(part).isEmpty(), qPrintable(errors(part).join('\n')));
    }

    void executiveNotReady_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("status");
        QTest::newRow("mass erase") << "erase" << int(Status::MassEraseFailed);
        QTest::newRow("read") << "read" << int(Status::ReadFailed);
        QTest::newRow("verify") << "verify" << int(Status::VerifyFailed);
        QTest::newRow("write") << "write" << int(Status::WriteFailed);
        QTest::newRow("blank check") << "blank" << int(Status::BlankCheckFailed);
    }
    // An executive that cannot be loaded ends each whole-chip road with its own status before
    // the road itself sends anything.
    void executiveNotReady()
    {
        QFETCH(QString, operation);
        QFETCH(int, status);
        PicSimPart part;
        QString error;
        QVERIFY2(part.start("PIC24SIM9", &error), qPrintable(error));
        // An image larger than the pages erased for it is never loaded.
        ExecutiveFile file(part, erasedInstructions(4096));
        QVERIFY(file.written());
        QTemporaryDir dir;
        const QString settings = dir.filePath(QStringLiteral("engine.ini"));
        TargetOptionsConnectionPic options(nullptr, settings);
        options.setValue(TargetOptionsConnection::PROGRAMMING_TYPE, 1);
        TargetMemorySelection selection(nullptr, settings);
        TargetAccessPIC16 target(QStringLiteral("PIC24SIM9"));
        target.setConnectionOptions(&options);
        target.setCommunication(&part.sim().link());
        target.setMemorySelection(&selection);
        QCOMPARE(target.connectTarget(0, QVersionNumber(1, 6, 7)), 0);
        const MemoryDescriptor &map = *part.device().getMemoryDescriptor();
        MemoryManager image(QSharedPointer<MemoryDescriptor>::create(map));
        image.setBuffer(CODE, new MemoryBuffer(instructions(8, 11), 0));
        part.clearRecords();
        bool flag = true;
        int result = -1;
        if (operation == "erase")
            result = target.eraseChipMass();
        else if (operation == "read")
            result = target.readChip(&image);
        else if (operation == "verify")
            result = target.verifyChip(&image, &flag, 0);
        else if (operation == "write")
            result = target.writeChip(&image, 0);
        else
            result = target.checkChipBlank(&flag, 0);
        QCOMPARE(result, status);
        // Neither equal nor blank.
        if (operation == "verify" || operation == "blank")
            QVERIFY(!flag);
        // Only the presence check went to the part: no erase, no download, no command.
        QCOMPARE(part.port().keys(), QList<quint32>{kExecutiveKey});
        QVERIFY(part.port()
                        .events()
                        .filter(QRegularExpression("^(nvm|executive [A-Z])"))
                        .isEmpty());
    }

    void progpFrame_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("event");
        // Extended transfer, units and width, then request 4 with the frame word and request 4
        // with the address's upper byte: 4-byte values for type 9, 2-byte ones for type 10.
        QTest::newRow("type 9") << "PIC24SIM9"
                                << hex("05 c400 04 00 00000000 04 00 c3500000 04 00 00000000")
                                << "executive PROGP 0x50c3 (4-byte words)";
        QTest::newRow("type 10") << "PIC24SIM10"
                                 << hex("05 6400 02 00 00000000 04 00 6350 04 00 0000")
                                 << "executive PROGP 0x5063 (2-byte words)";
    }
    // A block written through the executive: the PROGP frame as it leaves for the probe.
    void progpFrame()
    {
        QFETCH(QString, mcu);
        QFETCH(QByteArray, frame);
        QFETCH(QString, event);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        MemoryBuffer code(instructions(3, 5), 0x400);
        QCOMPARE(pic->writeCode(&code), 0);
        QCOMPARE(requestsWith(part, frame), 1);
        QCOMPARE(part.port().events().filter("executive PROGP"), QStringList{event});
        QCOMPARE(part.cells(Kind::Program).mid(0x200, 4),
                 cellsOf(instructions(3, 5) + erasedInstructions(1)));
    }

    // A read of more than 32768 instructions goes out as READP commands at consecutive
    // addresses and gives the part's program memory.
    void readpSplit()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM9");
        QVERIFY(pic);
        QVector<quint32> cells = part.cells(Kind::Program);
        for (int i = 0; i < cells.size(); ++i)
            cells[i] = (quint32(i) * 0x010203) & 0xFFFFFF;
        setCells(part, Kind::Program, cells);
        QCOMPARE(pic->loadExecutive(0), 0);
        part.clearRecords();
        const QByteArray read = pic->readRange(0, kCodeInstructions * 4);
        QCOMPARE(cellsOf(read), cells.mid(0, kCodeInstructions));
        QCOMPARE(part.port().events().filter("executive READP").size(), 2);
        QCOMPARE(requestsWith(part,
                              hex("04 00 04200000 04 00 00800000 04 00 00000000 04 00 00000000")),
                 1);
        QCOMPARE(requestsWith(part,
                              hex("04 00 04200000 04 00 381c0000 04 00 01000000 04 00 00000000")),
                 1);
    }

    void executiveLoad_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<QStringList>("pageErases");
        QTest::newRow("type 9") << "PIC24SIM9"
                                << QStringList{"nvm 0x4003 erase row 0x800000",
                                               "nvm 0x4003 erase row 0x800800"};
        QTest::newRow("type 10") << "PIC24SIM10"
                                 << QStringList{"nvm 0x4003 erase row 0x800000",
                                                "nvm 0x4003 erase row 0x800800",
                                                "nvm 0x4003 erase row 0x801000",
                                                "nvm 0x4003 erase row 0x801800"};
    }
    // Absent: the executive pages are erased, the image goes down, and SCHECK finds it; the
    // executive memory equals the image. Present: only the re-entry and SCHECK go out.
    void executiveLoad()
    {
        QFETCH(QString, mcu);
        QFETCH(QStringList, pageErases);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        const QByteArray image = fileBytes(part.device().getProgrammingExecutivePath());
        QVERIFY(!image.isEmpty());
        QCOMPARE(pic->loadExecutive(0), 0);
        QCOMPARE(part.port().events().filter("erase row"), pageErases);
        QCOMPARE(part.port().events().filter("executive SCHECK").size(), 1);
        QVERIFY(part.port().events().contains("error no accepted executive image to run"));
        QCOMPARE(part.cells(Kind::DebugExecutive), executiveCells(part, image));
        QCOMPARE(part.port().mode(), SimPicIcspPort::Mode::Executive);
        QVERIFY2(errors(part).isEmpty(), qPrintable(errors(part).join('\n')));

        part.clearRecords();
        QCOMPARE(pic->loadExecutive(0), 0);
        QCOMPARE(part.port().keys(), QList<quint32>{kExecutiveKey});
        const QStringList commands
                = part.port().events().filter(QRegularExpression("^executive [A-Z]"));
        QCOMPARE(commands.size(), 1);
        QVERIFY(commands.first().startsWith("executive SCHECK 0x0001"));
        QVERIFY(part.port().events().filter("nvm").isEmpty());
        QVERIFY(part.port().events().filter("error").isEmpty());
    }

    void debugExecutiveLoad_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::newRow("type 9") << "PIC24SIM9";
        QTest::newRow("type 10") << "PIC24SIM10";
    }
    // Mode 1 downloads the debug executive even over a programming executive that answers,
    // and leaves program mode.
    void debugExecutiveLoad()
    {
        QFETCH(QString, mcu);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        const QByteArray image = fileBytes(part.device().getIcdExecutivePath());
        QVERIFY(!image.isEmpty());
        QCOMPARE(pic->loadExecutive(1), 0);
        QCOMPARE(part.cells(Kind::DebugExecutive), executiveCells(part, image));
        QVERIFY(part.port().mode() != SimPicIcspPort::Mode::Executive);
        QVERIFY2(errors(part).isEmpty(), qPrintable(errors(part).join('\n')));
    }

    // The application ID the executive image carries, read by core instructions.
    void applicationId()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM9");
        QVERIFY(pic);
        setCells(part, Kind::DebugExecutive,
                 executiveCells(part, fileBytes(part.device().getProgrammingExecutivePath())));
        auto *executive = qobject_cast<ProgInterfaceCoreInstruction_5 *>(pic.get());
        QVERIFY(executive);
        QVERIFY(executive->readApplicationId());
        setCells(part, Kind::DebugExecutive, executiveCells(part, QByteArray()));
        QVERIFY(!executive->readApplicationId());
    }

    // A short last block that ends where the configuration starts carries the default
    // configuration words, then erased words; one that ends elsewhere only erased words.
    void shortBlockAtConfiguration_data()
    {
        QTest::addColumn<quint32>("start");
        QTest::addColumn<quint32>("configCell");
        QTest::newRow("ends at the configuration") << kConfigStart - 80 << 0x00FFFFu;
        QTest::newRow("ends elsewhere") << kConfigStart - 96 << 0xFFFFFFu;
    }
    void shortBlockAtConfiguration()
    {
        QFETCH(quint32, start);
        QFETCH(quint32, configCell);
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM10");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        const QByteArray code = instructions(40, 6);
        MemoryBuffer buffer(code, start);
        QCOMPARE(pic->writeCode(&buffer), 0);
        const QVector<quint32> cells = part.cells(Kind::Program);
        QCOMPARE(cells.mid(int(start / 2), 40), cellsOf(code));
        QCOMPARE(cells.mid(int(kConfigStart / 2), 8), QVector<quint32>(8, configCell));
        QCOMPARE(cells.mid(int(kConfigStart / 2) + 8, 16), QVector<quint32>(16, 0xFFFFFF));
    }

    // Configuration words of type 10 go through their flash row: read, erased when not blank,
    // merged, written back; the program words of that row stay.
    void configurationRow()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM10");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);
        const QByteArray code = instructions(40, 7);
        MemoryBuffer program(code, kConfigStart - 80);
        QCOMPARE(pic->writeCode(&program), 0);
        const QByteArray config = dataWords(8, 8);
        MemoryBuffer words(config, kConfigStart);
        QCOMPARE(pic->writeConfig(&words), 0);
        QVERIFY(part.port().events().contains("nvm 0x4003 erase row 0x13800"));
        const QVector<quint32> cells = part.cells(Kind::Program);
        QCOMPARE(cells.mid(int(kConfigStart / 2) - 40, 40), cellsOf(code));
        QCOMPARE(cells.mid(int(kConfigStart / 2), 8), cellsOf(config));
        QVERIFY2(errors(part).isEmpty(), qPrintable(errors(part).join('\n')));
    }

    void badExecutiveImage_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("instructions");
        QTest::addColumn<bool>("erased");
        QTest::newRow("type 9: another magic") << "PIC24SIM9" << 1024 << true;
        QTest::newRow("type 10: another magic") << "PIC24SIM10" << 1024 << true;
        QTest::newRow("type 9: beyond its two pages") << "PIC24SIM9" << 2049 << false;
        QTest::newRow("type 10: beyond its four pages") << "PIC24SIM10" << 4097 << false;
    }
    // An image the part does not run, or one larger than the pages erased for it: 103; the
    // larger one before anything is erased.
    void badExecutiveImage()
    {
        QFETCH(QString, mcu);
        QFETCH(int, instructions);
        QFETCH(bool, erased);
        PicSimPart part;
        auto pic = enter(part, mcu);
        QVERIFY(pic);
        QByteArray image = erasedInstructions(instructions);
        image.replace(0, 4, hex("11223300"));
        ExecutiveFile file(part, image);
        QVERIFY(file.written());
        QCOMPARE(pic->loadExecutive(0), int(Status::DebugExecutiveProgramFailed));
        QCOMPARE(!part.port().events().filter("erase row").isEmpty(), erased);
        QCOMPARE(part.port().mode() == SimPicIcspPort::Mode::Executive, false);
    }

    // Executive answers the algorithms refuse: a PROGP reply under 2 bytes (59), a rejected
    // PROGC (59), a rejected ERASEB (60, the configuration still written), a READP without its
    // code (nothing returned, 56 for the section).
    void executiveRefusals()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM9");
        QVERIFY(pic);
        QCOMPARE(pic->loadExecutive(0), 0);

        part.port().cutReadsAfter(0);
        MemoryBuffer code(instructions(4, 9), 0);
        QCOMPARE(pic->writeCode(&code), int(Status::WriteFailed));

        part.port().setExecutiveFault(SimPic24Executive::Fault::Reject);
        MemoryBuffer config(dataWords(8, 10), kConfigStart);
        QCOMPARE(pic->writeConfig(&config), int(Status::WriteFailed));

        part.clearRecords();
        part.port().setExecutiveFault(SimPic24Executive::Fault::Reject);
        QCOMPARE(pic->bulkErase(), int(Status::MassEraseFailed));
        QCOMPARE(part.port().events().filter("executive PROGC").size(), 8);

        part.port().setExecutiveFault(SimPic24Executive::Fault::Silent);
        QCOMPARE(pic->readRange(0, 0x400), QByteArray());
        MemoryBuffer section(*part.device().getMemoryDescriptor()->getSector(CODE));
        const QByteArray before = section.getData();
        part.port().setExecutiveFault(SimPic24Executive::Fault::Silent);
        QCOMPARE(pic->readSection(&section), int(Status::ReadFailed));
        QCOMPARE(section.getData(), before);
    }

    // NVMCON that never clears WR: the operation gives 71 after 10 polls.
    void nvmconStuck()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM10");
        QVERIFY(pic);
        setBusyPolls(part, -1);
        part.clearRecords();
        QCOMPARE(pic->eraseRow(0x1000), int(Status::TargetCommunicationFailed));
        // MOV NVMCON, W0 in each poll.
        QCOMPARE(requestsWith(part, hex("0c 00 40398000")), 10);
    }

    // NVMCON never clears and the link is gone for every poll: the link's failure is the cause
    // given, not a mix of it with the 71 of the unfinished operation.
    void nvmconStuckWithPollsRefused()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM10");
        QVERIFY(pic);
        auto *core = dynamic_cast<ProgInterfaceCoreInstruction_5 *>(pic.get());
        QVERIFY(core);
        setBusyPolls(part, -1);
        part.sim().probe().core().injectFault(
                {SimFault::Kind::CloseConnection, 0, SimRequestFilter::adapterCommand(), -1});
        const int refused = core->exitResetVector();
        QVERIFY(refused != 0);
        QCOMPARE(core->startNvmOperation(0), refused);
    }

    // A pack without an erase-row size: the row-by-row erase fails with 60 before a word goes
    // to the part.
    void eraseRowSizeZero()
    {
        QFile file(QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES "/s24-30.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject pack = fixture.value(QStringLiteral("pack")).toObject();
        pack.insert(QStringLiteral("Erase Row Size"), QStringLiteral("0"));
        fixture.insert(QStringLiteral("pack"), pack);
        fixture.insert(QStringLiteral("packs"),
                       QJsonArray{QJsonObject{{"pack", QJsonObject{{"Name", "DSPIC30SIM8"}}}}});
        QTemporaryDir dir;
        QString error;
        TestPacks::useTestPassPhrase();
        QVERIFY2(SimFixtureWriter::writeTemplate(fixture, dir.path(), TestPacks::kPassPhrase,
                                                 nullptr, &error),
                 qPrintable(error));
        PicSimPart part;
        QVERIFY2(part.start("DSPIC30SIM8", &error, dir.path()), qPrintable(error));
        part.port().setExternalSupply(true, 3.3f);
        std::unique_ptr<ProgrammingInterfacePic16> pic(
                createProgrammingInterfacePic16(&part.device(), nullptr));
        QVERIFY(pic);
        pic->setProtocol(&part.channel());
        pic->setProgrammingEntry(createProgrammingEntry(PicEntryVddFirst, &part.device(), nullptr));
        QCOMPARE(pic->enterProgrammingMode(3), 0);
        part.clearRecords();
        QCOMPARE(pic->bulkErase(), int(Status::MassEraseFailed));
        QCOMPARE(part.adapterRequests(), QList<QByteArray>());
    }

    // A register read the part's answer cuts short fails the read.
    void truncatedRegisterOut()
    {
        PicSimPart part;
        auto pic = enter(part, "PIC24SIM9");
        QVERIFY(pic);
        QCOMPARE(pic->readDeviceRange(0xFF0000, 8), hex("401e0000 401e0000"));
        part.port().cutTransferReplyAfter(2);
        QVERIFY(pic->readDeviceRange(0xFF0000, 8).size() < 8);
    }
};

QTEST_GUILESS_MAIN(TestPic24Executive)
#include "tst_pic24executive.moc"
