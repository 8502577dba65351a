// The PIC8 and PIC16 target forms debugging a simulated part through its byte-command debug
// executive, over the network transport: the debug connect (with the executive download when
// none answers), memory and registers of the halted program, software and hardware breakpoints,
// run control and the disconnect.

#include "memorysection.h"
#include "pic/common/targetaccesspic16.h"
#include "picdebugpart.h"
#include "targetmemoryselection.h"
#include "targetoptionsconnectionpic.h"

#include <QtTest>

using Kind = SimPicPartConfig::RegionKind;

namespace {
// The type argument of setBreakpoint and clearBreakpoint: 5 puts a breakpoint word into flash, 0
// arms one of the executive's slots.
constexpr uint8_t kSoftware = 5;
constexpr uint8_t kHardware = 0;
// PIC18F2SIM: its program loop runs from 0x100 to 0x140, two bytes an instruction.
constexpr uint32_t kA = 0x120;
} // namespace

// Most tests call start() and connectDebug(), act through m_target and then check the simulated
// part directly, so a wrong answer from the target can't hide a wrong state in the part.
// connectDebug() clears the logs, and the tests that look at the connect itself call connectTarget
// on their own. A software breakpoint reaches flash at the next run(), a hardware one is armed at
// once; isHalted() both polls the part and corrects the PC after a software breakpoint.
class TestPicDebugger : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests of the run, which is why start() removes the settings file in it.
    QTemporaryDir m_dir;
    std::unique_ptr<PicSimPart> m_part;
    std::unique_ptr<TargetOptionsConnectionPic> m_options;
    std::unique_ptr<TargetMemorySelection> m_selection;
    // Gets plain pointers to the options, the selection and the part's link, so it must be
    // destroyed before them. It is held by the PIC8 type even when the object is a
    // TargetAccessPIC16.
    std::unique_ptr<TargetAccessPIC8> m_target;

    // A target on a fresh part; the executive there unless `executive` is false.
    void start(const QString &mcu, bool executive = true)
    {
        m_part = std::make_unique<PicSimPart>();
        QString error;
        QVERIFY2(m_part->start(mcu, &error), qPrintable(error));
        const QString settings = m_dir.filePath(QStringLiteral("engine.ini"));
        // Settings saved by an earlier test must not leak into this one.
        QFile::remove(settings);
        m_options = std::make_unique<TargetOptionsConnectionPic>(nullptr, settings);
        m_options->setValue(TargetOptionsConnection::PROGRAMMING_TYPE, 1);
        m_selection = std::make_unique<TargetMemorySelection>(nullptr, settings);
        // Only the PIC24 part takes TargetAccessPIC16. PIC16F1SIM, despite its name, is driven by
        // TargetAccessPIC8.
        if (mcu.startsWith(QLatin1String("PIC24")))
            m_target = std::make_unique<TargetAccessPIC16>(mcu);
        else
            m_target = std::make_unique<TargetAccessPIC8>(mcu);
        m_target->setConnectionOptions(m_options.get());
        m_target->setCommunication(&m_part->sim().link());
        m_target->setMemorySelection(m_selection.get());
        // Has to be set before the connect, which downloads the executive when none answers.
        PicDebugTest::withExecutive(*m_part, [executive](SimPicByteExecutive &e, SimPicMemory &) {
            e.setPresent(executive);
        });
        seedProgram();
    }

    // Program words in the loop, so that a breakpoint word and a saved word differ.
    void seedProgram()
    {
        PicDebugTest::withExecutive(*m_part, [](SimPicByteExecutive &, SimPicMemory &memory) {
            QVector<quint32> cells = memory.cells(Kind::Program);
            const quint32 mask = memory.regionOf(Kind::Program)->layout.mask;
            // The step of 7 makes neighbouring cells differ: cell 0x100 gets 0x613C and cell 0x101
            // gets 0x6143, each cut to the width of the part's program word.
            for (int i = 0x100; i < 0x200 && i < cells.size(); ++i)
                cells[i] = quint32(0x5A3C + i * 7) & mask;
            memory.setCells(Kind::Program, cells);
        });
    }

    void connectDebug()
    {
        QCOMPARE(m_target->connectTarget(2, QVersionNumber(1, 6, 7)), 0);
        // The connect leaves its own requests and executive commands behind; with them gone,
        // counts such as one "set pc 120" cover the test's own calls.
        clearLogs();
    }

    // Two separate records: the requests seen at the adapter and the commands the executive
    // carried out.
    void clearLogs()
    {
        m_part->clearRecords();
        m_part->port().withExecutive([](SimPicByteExecutive &e, SimPicMemory &) { e.clearLog(); });
    }

    // The pointer is used after the callback has ended. It refers to an object of the current
    // part, so it must not be kept past cleanup().
    SimPicByteExecutive *executive()
    {
        SimPicByteExecutive *out = nullptr;
        m_part->port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &) { out = &e; });
        return out;
    }

    // Reads the simulated memory itself, so it adds no traffic to the logs and shows what flash
    // really holds, not what the target believes.
    QByteArray flash(uint32_t address, int count)
    {
        QByteArray bytes;
        m_part->port().withExecutive([&](SimPicByteExecutive &e, SimPicMemory &memory) {
            bytes = e.flashBytes(address, count, memory);
        });
        return bytes;
    }

    // Polls the halt state as a debugger does; each poll is a probe packet, so the part runs.
    bool waitForHalt()
    {
        // The limit keeps a part that never halts from hanging the test. False means either that
        // or a failed poll.
        for (int i = 0; i < 400; ++i) {
            bool halted = false;
            if (m_target->isHalted(&halted) != 0)
                return false;
            if (halted)
                return true;
        }
        return false;
    }

    // Counts whole lines that are equal; the tests use filter() where part of a line is enough.
    int count(const QString &line) { return int(PicDebugTest::executiveLog(*m_part).count(line)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }
    void cleanup()
    {
        // The target goes first because it points to the other three.
        m_target.reset();
        m_selection.reset();
        m_options.reset();
        m_part.reset();
    }

    // The program-mode round trip comes first, then the executive's version.
    void connectReadsTheExecutiveVersion()
    {
        start(QStringLiteral("PIC18F2SIM"));
        // Only the traffic of the connect is wanted, so connectTarget is called directly:
        // connectDebug() would clear it again.
        m_part->clearRecords();
        QCOMPARE(m_target->connectTarget(2, QVersionNumber(1, 6, 7)), 0);
        QVERIFY(m_part->port().events().join(QLatin1Char('\n')).contains(QLatin1String("mode program")));
        int firstReset = -1;
        int version = -1;
        const QList<QByteArray> requests = m_part->adapterRequests();
        for (int i = 0; i < requests.size(); ++i) {
            QByteArray request = requests.at(i);
            // Some requests have a leading 0xA1; it is taken off so that the command byte is at
            // index 0 in both forms.
            if (quint8(request.at(0)) == 0xA1)
                request.remove(0, 1);
            if (request.at(0) == 0x0A && firstReset < 0)
                firstReset = i;
            // The version command is found by its bytes after the first nine of the request. As
            // with the reset, only the first match is kept.
            if (request.at(0) == 0x05 && request.mid(9) == QByteArray::fromHex("0aa5080002ff02ff")
                && version < 0)
                version = i;
        }
        // Needed besides the next check: with no reset found, firstReset would be -1 and any
        // version request would count as later.
        QVERIFY(firstReset >= 0);
        QVERIFY(version > firstReset);
        uint16_t id = 0;
        QCOMPARE(m_target->getDebugId(&id), 0);
        // Major version 1 in the high byte, minor version 5 in the low one.
        QCOMPARE(id, uint16_t(0x0105));
        QCOMPARE(PicDebugTest::executiveLog(*m_part).first(), QStringLiteral("version"));
    }

    void connectDownloadsAMissingExecutive_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::newRow("PIC18, through DBG EXEC and DBG JUMP") << "PIC18F2SIM";
        QTest::newRow("PIC24, by core instructions") << "PIC24FJ3SIM";
    }
    void connectDownloadsAMissingExecutive()
    {
        QFETCH(QString, mcu);
        // Starts without an executive, so the connect has to bring it.
        start(mcu, false);
        QCOMPARE(m_target->connectTarget(2, QVersionNumber(1, 6, 7)), 0);
        bool present = false;
        PicDebugTest::withExecutive(*m_part, [&](SimPicByteExecutive &e, SimPicMemory &memory) {
            present = e.isPresent(memory);
        });
        QVERIFY(present);
        // The four bytes at 0x3FFC are expected on the PIC18 only; the PIC24 gets its executive in
        // another way.
        if (mcu == QLatin1String("PIC18F2SIM"))
            QCOMPARE(flash(0x3FFC, 4), QByteArray::fromHex("80ef00f0"));
        // Being present isn't enough: the version answer shows that the downloaded executive runs.
        uint16_t id = 0;
        QCOMPARE(m_target->getDebugId(&id), 0);
        QCOMPARE(id, uint16_t(0x0105));
    }

    // A software breakpoint stops the run past its word; the first halt check moves the PC
    // back once; the next run steps over the original word and arms the breakpoint again.
    void softwareBreakpointRoundTrip()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        // Taken before the breakpoint is set, to compare with after it is cleared.
        const QByteArray original = flash(kA, 2);
        QCOMPARE(m_target->setBreakpoint(kA, 0, 0, kSoftware), 0);
        QCOMPARE(m_target->run(), 0);
        // The breakpoint word is in flash once run() has returned.
        QCOMPARE(flash(kA, 2), QByteArray::fromHex("e000"));
        QVERIFY(waitForHalt());
        QCOMPARE(executive()->haltReason(), QStringLiteral("software breakpoint"));
        QCOMPARE(executive()->pc(), kA);
        // The core stops one instruction late, at 0x122, and the first halt check sets it back to
        // 0x120.
        QCOMPARE(count(QStringLiteral("set pc 120")), 1);
        bool halted = false;
        QCOMPARE(m_target->isHalted(&halted), 0);
        QVERIFY(halted);
        // A second check must not correct again, or each poll would move the PC two bytes further
        // down.
        QCOMPARE(count(QStringLiteral("set pc 120")), 1);

        clearLogs();
        QCOMPARE(m_target->run(), 0);
        const QStringList log = PicDebugTest::executiveLog(*m_part);
        const int step = int(log.indexOf(QStringLiteral("step 60")));
        const int run = int(log.indexOf(QStringLiteral("run 40")));
        // The core stands on the breakpoint, so running at once would hit it again. It steps over
        // the original instruction first and only then runs.
        QVERIFY(step > 0 && run > step);
        // 0x120 lies in the row at 0x100. That row is written once before the step, with the
        // original word, and once between step and run, with the breakpoint word.
        QCOMPARE(log.mid(0, step).filter(QStringLiteral("write flash 100")).size(), 1);
        QCOMPARE(log.mid(step, run - step).filter(QStringLiteral("write flash 100")).size(), 1);
        QCOMPARE(flash(kA, 2), QByteArray::fromHex("e000"));
        // The program loops, so it comes back to the breakpoint.
        QVERIFY(waitForHalt());
        QCOMPARE(m_target->clearBreakpoint(kA, kSoftware), 0);
        QCOMPARE(m_target->clearAllBreakpoints(), 0);
        QCOMPARE(flash(kA, 2), original);
    }

    // Halt goes by the pins; a running core stops where it is, a halted one is left alone.
    void haltStopsARunningCore()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        QCOMPARE(m_target->halt(), 0);
        // The part is already halted after the connect, so halt() has nothing to send.
        QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
        QCOMPARE(m_target->run(), 0);
        QVERIFY(!executive()->isHalted());
        clearLogs();
        // A run() on a running core succeeds without sending a second run command.
        QCOMPARE(m_target->run(), 0);
        QCOMPARE(count(QStringLiteral("run 40")), 0);
        QCOMPARE(m_target->halt(), 0);
        QVERIFY(executive()->isHalted());
        QCOMPARE(executive()->haltReason(), QStringLiteral("halt request"));
        bool halted = false;
        QCOMPARE(m_target->isHalted(&halted), 0);
        QVERIFY(halted);
    }

    void pic16CorrectsThePcByOne()
    {
        start(QStringLiteral("PIC16F1SIM"));
        connectDebug();
        QCOMPARE(m_target->setBreakpoint(0x110, 0, 0, kSoftware), 0);
        QCOMPARE(m_target->run(), 0);
        QVERIFY(waitForHalt());
        // One address holds one instruction here, so the PC goes back by one, from 0x111 to 0x110,
        // where the PIC18 goes back by two.
        QCOMPARE(executive()->pc(), 0x110u);
        QCOMPARE(count(QStringLiteral("set pc 110")), 1);
    }

    void hardwareBreakpointHaltsAtItsAddress_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::newRow("PIC18, address bytes") << "PIC18F2SIM";
        QTest::newRow("PIC24, halved address and enable word") << "PIC24FJ3SIM";
    }
    // A hardware breakpoint stops before the instruction: no PC write.
    void hardwareBreakpointHaltsAtItsAddress()
    {
        QFETCH(QString, mcu);
        start(mcu);
        connectDebug();
        QCOMPARE(m_target->setBreakpoint(kA, 0, 0, kHardware), 0);
        // Slot 0 is armed by setBreakpoint itself, before any run. The decoded address is the full
        // one on both parts, even where the part stores it halved.
        QCOMPARE(executive()->decodedSlots().at(0).armed, true);
        QCOMPARE(executive()->decodedSlots().at(0).address, kA);
        QCOMPARE(m_target->run(), 0);
        QVERIFY(waitForHalt());
        QCOMPARE(executive()->haltReason(), QStringLiteral("hardware breakpoint"));
        QCOMPARE(executive()->pc(), kA);
        QVERIFY(PicDebugTest::executiveLog(*m_part).filter(QStringLiteral("set pc")).isEmpty());
        QCOMPARE(m_target->clearBreakpoint(kA, kHardware), 0);
        QCOMPARE(executive()->decodedSlots().at(0).armed, false);
    }

    void hardwareSlotsRefuse_data()
    {
        QTest::addColumn<QList<int>>("types");
        QTest::addColumn<QList<int>>("answers");
        // The part has two slots, so the third request gets 9. An unknown type gets 94.
        QTest::newRow("third slot") << QList<int>{0, 0, 0} << QList<int>{0, 0, 9};
        QTest::newRow("unknown type") << QList<int>{7} << QList<int>{94};
    }
    void hardwareSlotsRefuse()
    {
        QFETCH(QList<int>, types);
        QFETCH(QList<int>, answers);
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        QList<int> got;
        // The addresses are 0x100, 0x102 and 0x104, so no request repeats an earlier one.
        for (int i = 0; i < types.size(); ++i)
            got << m_target->setBreakpoint(0x100 + 2 * uint32_t(i), 0, 0, uint8_t(types.at(i)));
        QCOMPARE(got, answers);
        // The refused one wrote nothing.
        const int writes = int(PicDebugTest::executiveLog(*m_part).filter(QStringLiteral("write debug-ram")).size());
        // An accepted breakpoint takes two debug RAM writes: four in the first row, none in the
        // second.
        QCOMPARE(writes, 2 * answers.count(0));
    }

    // The row write fails (its erase finds no executive): the run sends nothing; the next one
    // writes the row.
    void failedRowWriteIsRedone()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        QCOMPARE(m_target->setBreakpoint(kA, 0, 0, kSoftware), 0);
        // The halt check's PC read, the row read, then the erase of the row write.
        PicDebugTest::withExecutive(*m_part, [](SimPicByteExecutive &e, SimPicMemory &) {
            e.failSyncAfter(2);
        });
        // Two exchanges pass and the third, the erase, fails. run() must then report the error and
        // leave the core halted, as the breakpoint isn't in flash.
        QCOMPARE(m_target->run(), 1);
        QCOMPARE(count(QStringLiteral("run 40")), 0);
        QVERIFY(flash(kA, 2) != QByteArray::fromHex("e000"));
        // The breakpoint is still pending after the failure, so this run writes it. The log wasn't
        // cleared in between, so the count of 1 covers both runs.
        QCOMPARE(m_target->run(), 0);
        QCOMPARE(count(QStringLiteral("run 40")), 1);
        QCOMPARE(flash(kA, 2), QByteArray::fromHex("e000"));
    }

    void halfRegistersOverTheRegisterFile()
    {
        start(QStringLiteral("PIC16F1SIM"));
        connectDebug();
        QByteArray memory(0x100, '\0');
        // The read covers two banks of 0x80 bytes, from 0x80 to 0x17F. Offsets 0x09 and 0x89 are
        // addresses 0x89 and 0x109, the same core register seen in each bank; the same goes for
        // 0x03 and 0x83. The buffer starts as zeros, so the values must come from the read.
        QCOMPARE(m_target->readMemory(0x80, reinterpret_cast<uint8_t *>(memory.data()), 0x100, 0),
                 0);
        for (const int offset : {0x09, 0x89})
            QCOMPARE(quint8(memory.at(offset)), quint8(0x42));
        for (const int offset : {0x03, 0x83})
            QCOMPARE(quint8(memory.at(offset)), quint8(0x1B));
    }

    void sixteenBitRegistersFromTheBlock()
    {
        start(QStringLiteral("PIC24FJ3SIM"));
        connectDebug();
        QList<uint32_t> values;
        QCOMPARE(m_target->readAllCoreRegisters(values), 0);
        // Sixteen registers follow one other value at index 0, which makes 17.
        QVERIFY(values.size() >= 17);
        for (int w = 0; w < 16; ++w)
            QCOMPARE(values.at(w + 1), uint32_t((0xA0 + w) << 8 | ((0x10 * w + 1) & 0xFF)));
    }

    void stepWithPeripheralsRunning()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        // Changes the step command from "step 60", as seen in the software breakpoint test, to
        // "step 20".
        m_target->setPeripheralFreeze(false);
        QCOMPARE(m_target->step(1), 0);
        QCOMPARE(count(QStringLiteral("step 20")), 1);
        const quint32 before = executive()->timer();
        bool halted = false;
        // The polls give the part time to run. The core stays halted while the timer moves on,
        // which is what leaving the peripherals unfrozen means.
        QCOMPARE(m_target->isHalted(&halted), 0);
        QCOMPARE(m_target->isHalted(&halted), 0);
        QVERIFY(halted);
        QVERIFY(executive()->timer() > before);
    }

    // A debug write of flash keeps the rest of its row.
    void flashWriteMergesIntoItsRow()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        const QByteArray row = flash(0x100, 64);
        const QByteArray data = QByteArray::fromHex("a1b2");
        QCOMPARE(m_target->writeMemory(0x104, reinterpret_cast<const uint8_t *>(data.constData()),
                                       2, 2),
                 0);
        // Bytes 4 and 5 of the row change. Flash is erased by whole rows of 64 bytes, so the other
        // 62 have to be read first and written back.
        QByteArray expected = row;
        expected.replace(4, 2, data);
        QCOMPARE(flash(0x100, 64), expected);
        QVERIFY(!executive()->overwrittenWithoutErase());
    }

    void disconnectLeavesTheProgramClean()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        const QByteArray original = flash(kA, 2);
        QCOMPARE(m_target->setBreakpoint(kA, 0, 0, kSoftware), 0);
        // Lies behind 0x120 in the loop, so the software breakpoint is hit first and this one is
        // still armed at the disconnect.
        QCOMPARE(m_target->setBreakpoint(0x130, 0, 0, kHardware), 0);
        // Puts the breakpoint word into flash; without a run the check for the original word would
        // prove nothing.
        QCOMPARE(m_target->run(), 0);
        QVERIFY(waitForHalt());
        QCOMPARE(m_target->disconnectTarget(), 0);
        QCOMPARE(flash(kA, 2), original);
        for (const SimPicByteExecutive::Decoded &slot : executive()->decodedSlots())
            QVERIFY(!slot.armed);
    }

    void linkDroppedDuringDisconnect()
    {
        start(QStringLiteral("PIC18F2SIM"));
        connectDebug();
        // Closes the connection when adapter command 0x03 is sent, which happens during the
        // disconnect.
        m_part->sim().probe().core().injectFault(
                {SimFault::Kind::CloseConnection, 0, SimRequestFilter::adapterCommand(0x03), 1});
        QCOMPARE(m_target->disconnectTarget(), int(Status::TargetDisconnectFailed));
        // The link is gone, so it must be opened and the channel connected again before the
        // disconnect can be repeated. The repeat must succeed: a failed disconnect leaves the
        // target able to try again.
        QVERIFY(m_part->sim().link().open(m_part->sim().device(), 1));
        QCOMPARE(m_part->channel().connect(3), 0);
        QCOMPARE(m_target->disconnectTarget(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPicDebugger)
#include "tst_picdebugger.moc"
