// The GDB engine adapter over a scripted engine: how it opens and closes the target, the calls
// each operation makes, when memory is read again, and flash writes through the image. Clients
// on loopback show that both cores share one adapter and that bad input leaves the target as it
// was while the server serves on.

#include "adapters/adapterbrisktapgdb.h"
#include "adapters/adapterfactorygdb.h"
#include "adapters/enginehandle.h"
#include "fakeengine.h"
#include "gdbclient.h"
#include "rsp/processinggdb.h"
#include "server/processingthread.h"
#include "server/serverconfiguration.h"
#include "server/serverhandler.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"
#include "testmaps.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

using GdbClient::frame;
using GdbClient::receive;

namespace {

// The pack information, the server configuration, the descriptor and the expected error texts use
// this same name, so the part is found everywhere and the texts match.
const QString kMcu = QStringLiteral("STM32ADAPTER");
// Flash of the test part: 0x08000000 to 0x08001000.
constexpr uint32_t kFlash = 0x08000000;
// The end is exclusive: the last flash word starts at kFlashEnd - 4. The size of 0x1000 is
// repeated as text in initTestCase() and init(), and the three must agree.
constexpr uint32_t kFlashEnd = 0x08001000;
constexpr uint32_t kRam = 0x20000000;
// These are 16 bytes, so the first byte behind them is at 0x08000010. The flash tests count on
// that length for their gaps and offsets.
const QByteArray kOldFlash = QByteArray::fromHex("00100020c1000008deadbeef01020304");

// The engine's call log without the descriptor look-ups.
QStringList targetCalls(const FakeEngine &engine)
{
    QStringList calls = engine.describedCalls();
    // The look-ups are dropped wherever they stand in the log, so the tests can compare exact
    // sequences of the remaining calls.
    calls.removeAll(QStringLiteral("GetTargetDescriptor()"));
    return calls;
}

// Picks out the calls that read, verify, erase, program or reset the chip, in their logged order.
// "Erase" is a prefix and also matches EraseChipMass(). WriteMemory is not among them, so a test
// that must rule it out has to look for it separately.
QStringList programmingCalls(const QStringList &calls)
{
    QStringList found;
    for (const QString &call : calls) {
        if (call.contains(QRegularExpression("^(ReadChip|VerifyChip|Erase|WriteChip|ResetTarget)")))
            found << call;
    }
    return found;
}

} // namespace

// Some tests go through a real server and loopback sockets, others build an AdapterBrisktapGdb
// directly on the fake engine. A test slot with a _data partner runs once for each row, with
// init() before and cleanup() after every row, so no row sees the engine state of another.
class TestGdbEngineAdapter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void opensTheTargetOnceAndClosesItWithoutReleasingTheEngine_data();
    void opensTheTargetOnceAndClosesItWithoutReleasingTheEngine();
    void failedConnectStepsLeaveTargetCommandsFailing_data();
    void failedConnectStepsLeaveTargetCommandsFailing();
    void failedConnectLeavesTheTargetAloneWhenTheClientLeaves_data();
    void failedConnectLeavesTheTargetAloneWhenTheClientLeaves();
    void probeLostInMidSessionIsToldToGdb_data();
    void probeLostInMidSessionIsToldToGdb();
    void coreOneClientSharesTheAdapter();
    void haltAndStopStatus_data();
    void haltAndStopStatus();
    void readAfterAChangeReachesTheEngine_data();
    void readAfterAChangeReachesTheEngine();
    void softwareBreakpointInstructionIsNeverRead();
    void flashWriteProgramsOnceThenOnlyVerifiesAndResets();
    void flashLoadingKeepsFlashGdbDidNotErase();
    void monitorHaltLeavesTheTargetRunning();
    void badInputChangesNothingAndTheServerServesOn_data();
    void badInputChangesNothingAndTheServerServesOn();
    void clientLeavingBeforeFlashDoneLeavesFlashUnchanged();
    void clientLeavingWithBreakpointsLeavesNone();

private:
    std::unique_ptr<QTcpSocket> connectClient(int core = 0);
    QByteArray exchange(QTcpSocket &client, const QByteArray &request, const QByteArray &reply);
    bool waitForClose();

    // Holds the pack files and the descriptors' settings files, and removes them when the test
    // object goes.
    QTemporaryDir m_dir;
    // Owned here. The provider and the adapters get the bare pointer, so the engine must outlive
    // each session that uses it.
    std::unique_ptr<FakeEngine> m_engine;
    QSharedPointer<TargetDescriptor> m_descriptor;
    // The counters are atomic because the engine handle is also used on the processing worker's
    // thread, as in cleanup(), while the tests read them here.
    std::atomic_int m_initializations{0};
    std::atomic_int m_releases{0};
    // Both arrays are indexed by core. An entry stays null until connectClient() first needs that
    // core, and cleanup() deletes it and sets it back to null.
    ProcessingGdb *m_processors[2] = {};
    ServerHandler *m_handlers[2] = {};
};

void TestGdbEngineAdapter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestPacks::useTestPassPhrase();
    QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    // Both values are hexadecimal text: 0x1000 bytes from 0x08000000, which gives the range from
    // kFlash to kFlashEnd.
    QJsonObject information = TestMaps::arm("08000000", "1000");
    information.insert("Name", kMcu);
    information.insert("SWD", "1");
    QVERIFY(TestPacks::loadInformation(m_dir.filePath("packs"), information));
    ServerConfiguration::instance().setMcuName(kMcu);
    // The lambda reads m_engine when it is called, not when it is installed. One provider set here
    // therefore hands out the new engine that init() makes for each test, and ownership stays with
    // the test.
    EngineHandle::setProvider(
            [this](const QString &, const QString &) -> HalvaneInterface * {
                ++m_initializations;
                return m_engine.get();
            },
            [this] { ++m_releases; });
    // The server then creates its sessions through the real adapter, so the tests with clients
    // cover the same code as those that call the adapter directly.
    AdapterFactoryGdb::setCreator(&AdapterBrisktapGdb::createSession);
}

void TestGdbEngineAdapter::init()
{
    m_engine = std::make_unique<FakeEngine>();
    m_engine->setArchitecture(ARM);
    // The first entry spells out std::pair so that the element type can be deduced, and the braced
    // entries after it take that type. The numbers are hexadecimal text without a prefix.
    for (const auto &[key, value] : {std::pair{"Base Addr", "8000000"},
                                     {"Flash Size", "1000"},
                                     {"RAM Addr", "20000000"},
                                     {"RAM Size", "1000"},
                                     {"Under reset", "1"}})
        m_engine->setMcuInfoValue(QLatin1String(key), QLatin1String(value));
    m_engine->setChipContent(kFlash, kOldFlash);
    // The settings file is named after the running test function, so options that one test stores
    // do not turn up in another. The rows of one function share the file, so a test sets the
    // options it depends on itself.
    m_descriptor = QSharedPointer<TargetDescriptor>::create(
            nullptr, m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction())));
    m_descriptor->updateDescriptor(kMcu);
    m_engine->setTargetDescriptor(m_descriptor);
    // Starting from zero keeps calls made by an earlier test, or by its cleanup(), out of this
    // test's counts.
    m_initializations = 0;
    m_releases = 0;
}

// The order matters: the server objects go first, then the worker lets go of the engine, and the
// engine is destroyed last. Freeing it earlier would leave the session or the handle with a
// dangling pointer.
void TestGdbEngineAdapter::cleanup()
{
    for (int core = 0; core < 2; ++core) {
        // Deleting a null pointer does nothing, so a core that had no client needs no check.
        delete m_processors[core];
        delete m_handlers[core];
        m_processors[core] = nullptr;
        m_handlers[core] = nullptr;
    }
    // The release runs on the worker's own thread, behind the work already queued there, and the
    // blocking call returns when it is done. No engine call can then be under way when m_engine is
    // reset. The call would deadlock if the worker lived in the calling thread.
    QMetaObject::invokeMethod(
            ProcessingThread::instance()->worker(), [] { EngineHandle::release(); },
            Qt::BlockingQueuedConnection);
    m_engine.reset();
    m_descriptor.reset();
}

void TestGdbEngineAdapter::cleanupTestCase()
{
    AdapterFactoryGdb::setCreator({});
    // The provider's lambdas capture this object, so they are taken out before it is destroyed.
    EngineHandle::setProvider({}, {});
    ProcessingThread::release();
}

// The first call for a core starts its server, and later calls connect another client to that same
// server. The result is null if the server does not listen, so callers check the pointer before
// they use it.
std::unique_ptr<QTcpSocket> TestGdbEngineAdapter::connectClient(int core)
{
    if (!m_handlers[core]) {
        m_processors[core] = new ProcessingGdb(QString(), core);
        // Port 0 lets the system choose a free port, which serverPort() then reports. Test runs
        // side by side do not collide that way.
        m_handlers[core] = new ServerHandler(0, false, false, m_processors[core]);
        if (!m_handlers[core]->isListening())
            return nullptr;
    }
    return GdbClient::connectTo(m_handlers[core]->serverPort());
}

QByteArray TestGdbEngineAdapter::exchange(QTcpSocket &client, const QByteArray &request,
                                          const QByteArray &reply)
{
    // The reply is expected behind a "+", the protocol's acknowledgement of the request. The
    // expected text is also what receive() waits for, but it returns what really came, so the
    // caller still has to compare it.
    client.write(frame(request));
    return receive(client, "+" + frame(reply));
}

// The adapter goes when its last client has left; the engine's call log then ends with the
// target's release.
bool TestGdbEngineAdapter::waitForClose()
{
    // qWaitFor() keeps this thread's event loop running, which the sockets need to notice that the
    // client has left. The two waits have a timeout each, and the result is false if either runs
    // out.
    return QTest::qWaitFor([this] { return !AdapterFactoryGdb::hasSession(); },
                           GdbClient::kAnswerTimeoutMs)
            && QTest::qWaitFor(
                    [this] {
                        return m_engine->describedCalls().endsWith(
                                QStringLiteral("DisconnectDevice()"));
                    },
                    GdbClient::kAnswerTimeoutMs);
}

void TestGdbEngineAdapter::opensTheTargetOnceAndClosesItWithoutReleasingTheEngine_data()
{
    QTest::addColumn<QString>("underReset");
    QTest::addColumn<QString>("resetType");

    QTest::newRow("part connects under reset") << "1"
                                               << "Hardware reset";
    // The test stores "Hardware reset" for both rows. For a part that cannot connect under reset,
    // opening the target has to change the stored option to "System reset".
    QTest::newRow("part cannot be held in reset") << "0"
                                                  << "System reset";
}

void TestGdbEngineAdapter::opensTheTargetOnceAndClosesItWithoutReleasingTheEngine()
{
    QFETCH(QString, underReset);
    QFETCH(QString, resetType);

    // The target is opened for the first client, so the part's data and the option must be in
    // place before connectClient().
    m_engine->setMcuInfoValue("Under reset", underReset);
    m_descriptor->getConnectionOptions()->setValue("Reset Type", "Hardware reset");
    {
        // The inner block ends the client's life: its socket is destroyed at the closing brace,
        // and that disconnect starts the close being tested.
        std::unique_ptr<QTcpSocket> client = connectClient();
        QVERIFY(client);
        QCOMPARE(exchange(*client, "?", "S05"), "+" + frame("S05"));
        QCOMPARE(m_descriptor->getConnectionOptions()->getStringValue("Reset Type"), resetType);
        const QStringList opened{"CreateTarget(" + kMcu + ")", "CreateTarget(" + kMcu + ")",
                                 "ConnectDevice(1)", "LockTargetInterface(true)",
                                 "ConnectToTarget(2)"};
        // Only the front of the log is compared, because answering "?" may add calls after the
        // target has been opened.
        QCOMPARE(targetCalls(*m_engine).mid(0, opened.size()), opened);
        m_engine->clearCalls();
    }
    QVERIFY(waitForClose());
    // The client's leaving (its breakpoints cleared on its core) is followed by the release.
    const QStringList closed{"DisconnectFromTarget()", "LockTargetInterface(false)",
                             "DisconnectDevice()"};
    // Here it is the tail that counts: calls for the leaving client may stand before these three.
    QCOMPARE(targetCalls(*m_engine).mid(targetCalls(*m_engine).size() - closed.size()), closed);
    QCOMPARE(m_initializations.load(), 1);
    // Closing the session gives back the target and the probe but not the engine itself, which
    // stays with the handle until cleanup() releases it.
    QCOMPARE(m_releases.load(), 0);
}

void TestGdbEngineAdapter::failedConnectStepsLeaveTargetCommandsFailing_data()
{
    // An empty problem means that the engine gives no reason of its own. The %1 in each reason
    // stands for the engine's message for the status, which the test fills in.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("problem"); // the engine's reason for the refusal
    QTest::addColumn<QString>("reason");

    QTest::newRow("no probe selected")
            << "ConnectDevice" << 38 << ""
            << "connecting to the probe's debug link failed (38: %1); no probe is selected: name "
               "one with Probe/Address or Probe/Serial in the server's configuration, or select "
               "one over the control port";
    QTest::newRow("target interface held")
            << "LockTargetInterface" << 55 << ""
            << "claiming the probe's target interface failed (55: %1)";
    QTest::newRow("target voltage")
            << "ConnectToTarget" << 10
            << "the target voltage 5.00 V is outside the part's range of 1.60 V to 3.60 V"
            << "connecting to the target failed (10: %1 (the target voltage 5.00 V is outside "
               "the part's range of 1.60 V to 3.60 V))";
    // The same step fails as in the first row, but with another status and a reason from the
    // engine. The reply then carries that reason in parentheses in place of the advice on
    // selecting a probe.
    QTest::newRow("plain probe refused")
            << "ConnectDevice" << 33
            << "The probe P1 at 127.0.0.2 answered its discovery without TLS"
            << "connecting to the probe's debug link failed (33: %1 (The probe P1 at 127.0.0.2 "
               "answered its discovery without TLS))";
}

// The commands fail without reaching the engine; the error replies gdb shows as text tell it
// why, and those gdb decodes as hex are error numbers.
void TestGdbEngineAdapter::failedConnectStepsLeaveTargetCommandsFailing()
{
    QFETCH(QString, failing);
    QFETCH(int, status);
    QFETCH(QString, problem);
    QFETCH(QString, reason);
    m_engine->setStatus(failing, status);
    if (!problem.isEmpty())
        m_engine->setProblem(failing, problem);
    m_engine->setStatus("ReadAllCoreRegisters", 92);
    m_engine->setStatus("ReadCoreRegister", 92);
    m_engine->setStatus("ReadMemory", 90);
    std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    // For status 55 this gives "E.GDB session for STM32ADAPTER: claiming the probe's target
    // interface failed (55: ...)", with the engine's own message after the number.
    const QByteArray fault = "E.GDB session for " + kMcu.toUtf8() + ": "
            + reason.arg(m_engine->GetStatusMsg(status)).toUtf8();
    QCOMPARE(exchange(*client, "qSupported", fault), "+" + frame(fault));
    // W00 tells gdb that the process has exited with code 0, so it sees no live target here.
    QCOMPARE(exchange(*client, "?", "W00"), "+" + frame("W00"));
    QCOMPARE(exchange(*client, "g", "E01"), "+" + frame("E01"));
    QCOMPARE(exchange(*client, "m8000000,4", "E01"), "+" + frame("E01"));
    QCOMPARE(exchange(*client, "c", fault), "+" + frame(fault));
    // Requests that need no target are answered as always.
    QCOMPARE(exchange(*client, "qSymbol::", "OK"), "+" + frame("OK"));
    // A step that fails must keep the later ones from being tried. The row that fails in
    // ConnectToTarget itself is left out, since there the call has to be made.
    if (failing != QLatin1String("ConnectToTarget"))
        QVERIFY(!m_engine->describedCalls().contains("ConnectToTarget(2)"));
}

void TestGdbEngineAdapter::failedConnectLeavesTheTargetAloneWhenTheClientLeaves_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<int>("status");
    QTest::newRow("target voltage") << "ConnectToTarget" << 10;
    QTest::newRow("debug disabled") << "ConnectToTarget" << 67;
    // The interface was never claimed in this row, yet the close is still expected to send the
    // same two calls as in the others.
    QTest::newRow("target interface held") << "LockTargetInterface" << 55;
}

// A session whose target connect was refused (or never made) sends nothing more to the target:
// the release when its client leaves lets go of the probe only.
void TestGdbEngineAdapter::failedConnectLeavesTheTargetAloneWhenTheClientLeaves()
{
    QFETCH(QString, failing);
    QFETCH(int, status);
    m_engine->setStatus(failing, status);
    {
        std::unique_ptr<QTcpSocket> client = connectClient();
        QVERIFY(client);
        QCOMPARE(exchange(*client, "?", "W00"), "+" + frame("W00"));
        // Removing the calls of the failed connect lets the test compare the whole remaining log,
        // so one stray call to the target on closing would show.
        m_engine->clearCalls();
    }
    QVERIFY(waitForClose());
    QCOMPARE(targetCalls(*m_engine),
             QStringList({"LockTargetInterface(false)", "DisconnectDevice()"}));
}

void TestGdbEngineAdapter::probeLostInMidSessionIsToldToGdb_data()
{
    QTest::addColumn<int>("probeStatus"); // the probe's answer to its status read
    QTest::addColumn<QByteArray>("reply"); // to the breakpoint under which it was asked
    // The reply opens with "E.01.", which is five characters. The test cuts them off with mid(5)
    // and puts "E." in front to get the text expected for a register read.
    const auto lost = [](const char *status) {
        return "E.01.GDB session for " + kMcu.toUtf8() + ": the probe stopped answering ("
                + status + "); check that it is on and reachable, then connect gdb again";
    };
    QTest::newRow("probe silent") << 41 << lost("41: The brisktap device does not answer.");
    // A link that closed fails the read at once.
    QTest::newRow("link closed") << 140 << lost("32: Communicating with device failed.");
    // A probe that still answers: the part refused, and the session goes on.
    QTest::newRow("probe answers") << 0 << QByteArray("E01");
}

// A failed request asks the probe for its status: a probe that no longer answers is named in
// the reply, and the later requests no longer reach the engine; the detach ends the session.
void TestGdbEngineAdapter::probeLostInMidSessionIsToldToGdb()
{
    QFETCH(int, probeStatus);
    QFETCH(QByteArray, reply);
    const bool lost = probeStatus != 0;
    std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    QCOMPARE(exchange(*client, "?", "S05"), "+" + frame("S05"));
    // The breakpoint fails in every row. What differs is the probe's answer to the status read
    // that follows, and that alone decides whether the session counts as lost.
    m_engine->setStatus("SetBreakpoint", 94);
    m_engine->setStatus("ReadDeviceStatusByte", probeStatus);
    m_engine->clearCalls();
    QCOMPARE(exchange(*client, "Z1,8000100,2", reply), "+" + frame(reply));
    QCOMPARE(m_engine->callsNamed("ReadDeviceStatusByte").size(), 1);
    // The request is sent without exchange() because a probe that still answers returns memory
    // bytes, not one fixed reply. The test just checks whether the answer is E01, which must be so
    // exactly when the probe is lost.
    client->write(frame("m8000000,4"));
    const QByteArray read = receive(*client, "+" + frame("E01"));
    QCOMPARE(read == "+" + frame("E01"), lost);
    QCOMPARE(m_engine->callsNamed("ReadMemory").isEmpty(), lost);
    // A register read says why, as gdb shows it.
    if (lost)
        QCOMPARE(exchange(*client, "g", "E." + reply.mid(5)), "+" + frame("E." + reply.mid(5)));
    QCOMPARE(exchange(*client, "D", "OK"), "+" + frame("OK"));
    // The detach is answered with OK either way, but the target is set running only if the probe
    // can still be reached.
    QCOMPARE(m_engine->callsNamed("RunTarget").isEmpty(), lost);
}

void TestGdbEngineAdapter::coreOneClientSharesTheAdapter()
{
    std::unique_ptr<QTcpSocket> first = connectClient(0);
    QVERIFY(first);
    QCOMPARE(exchange(*first, "?", "S05"), "+" + frame("S05"));
    std::unique_ptr<QTcpSocket> second = connectClient(1);
    QVERIFY(second);
    QCOMPARE(exchange(*second, "p0", "00000000"), "+" + frame("00000000"));

    QCOMPARE(m_initializations.load(), 1);
    QCOMPARE(m_engine->callsNamed("ConnectDevice").size(), 1);
    QCOMPARE(m_engine->callsNamed("ConnectToTarget").size(), 1);
    // The second port's command ran on its own core.
    const QStringList calls = m_engine->describedCalls();
    // lastIndexOf() matches a whole entry, hence the ".*" at the end, and "\w*" lets the pattern
    // fit both ReadCoreRegister and ReadAllCoreRegisters.
    const int read = calls.lastIndexOf(QRegularExpression("Read\\w*CoreRegister\\(.*"));
    QVERIFY(read > 0);
    // The last core selection before the read is the one in force for it. If SelectCore(0) and
    // then SelectCore(1) stand before the read, it ran on core 1.
    QCOMPARE(calls.mid(0, read).filter(QRegularExpression("^SelectCore")).constLast(),
             QStringLiteral("SelectCore(1)"));

    // The target stays open while the core-1 client remains.
    first.reset();
    // That a call is not made cannot be waited for as a condition, so the test waits a set time.
    // The event loop runs meanwhile and can handle the first client's leaving.
    QTest::qWait(GdbClient::kSilenceMs);
    QVERIFY(m_engine->callsNamed("DisconnectFromTarget").isEmpty());
    QCOMPARE(exchange(*second, "p0", "00000000"), "+" + frame("00000000"));
}

void TestGdbEngineAdapter::haltAndStopStatus_data()
{
    QTest::addColumn<int>("isHaltedStatus");
    QTest::addColumn<bool>("halted");
    QTest::addColumn<int>("haltStatus");
    QTest::addColumn<QByteArray>("haltReply");
    QTest::addColumn<QByteArray>("stopReply"); // stopStatus(true)
    QTest::addColumn<QByteArray>("quietStopReply"); // stopStatus(false)

    // Only a halted target reports S05, and only if the caller asks for it with true. With false
    // the same state gives a plain OK.
    QTest::newRow("halted") << 0 << true << 0 << QByteArray("T02") << QByteArray("S05")
                            << QByteArray("OK");
    // An interrupt's stop is SIGINT also when the interrupt halted the target.
    QTest::newRow("running") << 0 << false << 0 << QByteArray("T02") << QByteArray("OK")
                             << QByteArray("OK");
    QTest::newRow("running, halt fails")
            << 0 << false << 96
            << QByteArray("E.halting the target failed (96: Debug: Halt failed.)")
            << QByteArray("OK") << QByteArray("OK");
    // The halted value has no effect here: without a readable state the adapter reports an error
    // and does not guess.
    QTest::newRow("state unreadable")
            << 97 << true << 0
            << QByteArray("E.reading whether the target runs failed (97: Debug: Checking "
                          "halted failed.)")
            << QByteArray("E01") << QByteArray("E01");
}

void TestGdbEngineAdapter::haltAndStopStatus()
{
    QFETCH(int, isHaltedStatus);
    QFETCH(bool, halted);
    QFETCH(int, haltStatus);
    QFETCH(QByteArray, haltReply);
    QFETCH(QByteArray, stopReply);
    QFETCH(QByteArray, quietStopReply);

    AdapterBrisktapGdb adapter(m_engine.get(), kMcu);
    m_engine->setHalted(halted);
    m_engine->setStatus("IsHalted", isHaltedStatus);
    m_engine->setStatus("HaltTarget", haltStatus);
    m_engine->clearCalls();
    QCOMPARE(adapter.stopStatus(true), stopReply);
    QCOMPARE(adapter.stopStatus(false), quietStopReply);
    // halt() comes last because it can change the target's state, and both stop queries must see
    // the state that the row set.
    QCOMPARE(adapter.halt(), haltReply);
    // The two running rows ask the engine once, even where that halt fails. A target already
    // halted, or one whose state cannot be read, must not be sent a halt.
    const bool asksToHalt = isHaltedStatus == 0 && !halted;
    QCOMPARE(m_engine->callsNamed("HaltTarget").size(), asksToHalt ? 1 : 0);
}

void TestGdbEngineAdapter::readAfterAChangeReachesTheEngine_data()
{
    QTest::addColumn<QString>("change");

    for (const char *change : {"write RAM", "write flash", "flash load", "reset", "monitor reset",
                               "erase", "resume", "step", "software breakpoint set",
                               "software breakpoint cleared"})
        QTest::newRow(change) << change;
}

void TestGdbEngineAdapter::readAfterAChangeReachesTheEngine()
{
    QFETCH(QString, change);

    AdapterBrisktapGdb adapter(m_engine.get(), kMcu);
    // The first read fills the cache, and the second must then make no engine call. Without this
    // proof the count at the end would say nothing about the change. The size is 8 because 4 bytes
    // come back as 8 hex digits.
    for (uint32_t address : {kFlash, kRam}) {
        QCOMPARE(adapter.readMemory(address, 4).size(), 8);
        m_engine->clearCalls();
        QCOMPARE(adapter.readMemory(address, 4).size(), 8);
        QVERIFY(m_engine->callsNamed("ReadMemory").isEmpty()); // cached
    }

    const QByteArray word = QByteArray::fromHex("11223344");
    // The row's name selects the branch, and the last else takes any name not listed, so a new row
    // needs a branch of its own. The flash load calls flashDone() after flashWrite() because the
    // write alone does not program the chip.
    if (change == "write RAM")
        QCOMPARE(adapter.writeMemory(kRam, 4, word), "OK");
    else if (change == "write flash")
        QCOMPARE(adapter.writeMemory(kFlash + 0x20, 4, word), "OK");
    else if (change == "flash load")
        QCOMPARE(adapter.flashWrite(kFlash, word) == "OK" ? adapter.flashDone() : "E01", "OK");
    else if (change == "reset")
        QCOMPARE(adapter.reset(false), "OK");
    else if (change == "monitor reset")
        QCOMPARE(adapter.monitorCommand("reset"), "OK");
    else if (change == "erase")
        QCOMPARE(adapter.eraseChip(), "OK");
    else if (change == "resume")
        QCOMPARE(adapter.resume(), "NoAck");
    else if (change == "step")
        QCOMPARE(adapter.step(), "NoAck");
    else if (change == "software breakpoint set")
        QCOMPARE(adapter.setSoftwareBreakpoint(kRam + 0x40), "OK");
    else
        QCOMPARE(adapter.clearSoftwareBreakpoint(kRam + 0x40), "OK");

    // Both areas must be read anew, whichever one the change touched: a write to RAM drops the
    // cached flash as well.
    for (uint32_t address : {kFlash, kRam}) {
        m_engine->clearCalls();
        QCOMPARE(adapter.readMemory(address, 4).size(), 8);
        QCOMPARE(m_engine->callsNamed("ReadMemory").size(), 1);
    }
}

// A software breakpoint in RAM code, where the engine writes a Thumb BKPT over the program's
// halfword: reads while it is set show the program's bytes, read before or after the set, and
// after its removal the program's bytes as the target holds them again.
void TestGdbEngineAdapter::softwareBreakpointInstructionIsNeverRead()
{
    AdapterBrisktapGdb adapter(m_engine.get(), kMcu);
    // The breakpoint goes on the second halfword, the bytes 01 0a at offset 2.
    const QByteArray program = QByteArray::fromHex("4ff0010a2b44");
    m_engine->setMemory(kRam + 0x40, program);
    QCOMPARE(adapter.readMemory(kRam + 0x40, 6), program.toHex());
    QCOMPARE(adapter.setSoftwareBreakpoint(kRam + 0x42), "OK");
    // The test itself plays the engine's part and puts the BKPT into memory. Its halfword 0xbe00
    // is stored low byte first, as 00 be.
    m_engine->setMemory(kRam + 0x42, QByteArray::fromHex("00be"));
    QCOMPARE(adapter.readMemory(kRam + 0x40, 6), program.toHex());
    // This read begins inside the patched halfword. Offset 3 must give the program's 0a and not
    // the be of the BKPT, so a partial overlap has to be covered too.
    QCOMPARE(adapter.readMemory(kRam + 0x43, 1), program.mid(3, 1).toHex());
    QCOMPARE(adapter.clearSoftwareBreakpoint(kRam + 0x42), "OK");
    // The halfword under the former breakpoint is now aa aa. If the adapter still put the saved
    // bytes over the read, the old 01 0a would show up here.
    const QByteArray changed = QByteArray::fromHex("4ff0aaaa2b44");
    m_engine->setMemory(kRam + 0x40, changed);
    QCOMPARE(adapter.readMemory(kRam + 0x40, 6), changed.toHex());
}

void TestGdbEngineAdapter::flashWriteProgramsOnceThenOnlyVerifiesAndResets()
{
    AdapterBrisktapGdb adapter(m_engine.get(), kMcu);
    const QByteArray word = QByteArray::fromHex("11223344");
    m_engine->clearCalls();
    QCOMPARE(adapter.writeMemory(kFlash + 0x20, 4, word), "OK");
    // The adapter reads the chip into an image, puts the word in and verifies. The chip differs,
    // so it is erased, written and verified again before the reset.
    QCOMPARE(programmingCalls(m_engine->describedCalls()),
             QStringList({"ReadChip(*)", "VerifyChip(*,*,0)", "EraseChipMass()", "WriteChip(*,1)",
                          "VerifyChip(*,*,0)", "ResetTarget(true)"}));
    // The chip keeps what it held; the word lands after it, the gap erased.
    QCOMPARE(m_engine->chipContent(), kOldFlash + QByteArray(0x10, '\xff') + word);

    m_engine->clearCalls();
    QCOMPARE(adapter.writeMemory(kFlash + 0x20, 4, word), "OK");
    // The chip already holds the word, so the first verify succeeds and the erase, the write and
    // the second verify are skipped. The reset is still made.
    QCOMPARE(programmingCalls(m_engine->describedCalls()),
             QStringList({"ReadChip(*)", "VerifyChip(*,*,0)", "ResetTarget(true)"}));

    // Programming that fails is answered so.
    m_engine->setStatus("WriteChip", 59);
    // The bytes have to be new: with the old word the verify would succeed and WriteChip would not
    // be reached.
    QCOMPARE(adapter.writeMemory(kFlash + 0x20, 4, QByteArray::fromHex("55667788")), "E01");
}

void TestGdbEngineAdapter::flashLoadingKeepsFlashGdbDidNotErase()
{
    AdapterBrisktapGdb adapter(m_engine.get(), kMcu);
    m_engine->clearCalls();
    // gdb erases the first 8 bytes and writes 4 of them.
    QCOMPARE(adapter.flashErase(kFlash, 8), "OK");
    QCOMPARE(adapter.flashWrite(kFlash, QByteArray::fromHex("a0a1a2a3")), "OK");
    // Up to here the erase and the write have changed the image alone, and flashDone() is what
    // programs the chip.
    QVERIFY(m_engine->callsNamed("WriteChip").isEmpty());
    QCOMPARE(adapter.flashDone(), "OK");
    // Bytes 0 to 3 are the new data, 4 to 7 are erased and read as ff, and from byte 8 the old
    // deadbeef01020304 is still there.
    QCOMPARE(m_engine->chipContent(), QByteArray::fromHex("a0a1a2a3ffffffff") + kOldFlash.mid(8));
    // One read serves the whole load. Reading the chip again after the erase would bring the old
    // bytes back into the image.
    QCOMPARE(m_engine->callsNamed("ReadChip").size(), 1);
}

void TestGdbEngineAdapter::monitorHaltLeavesTheTargetRunning()
{
    AdapterBrisktapGdb adapter(m_engine.get(), kMcu);
    m_engine->setHalted(false);
    // Starting from "Disabled" makes the change to "Enabled" visible.
    m_descriptor->getConnectionOptions()->setValue("Halt on Connect", "Disabled");
    m_engine->clearCalls();
    // The monitor command sets the option for connecting and sends nothing to the target, so a
    // running program goes on.
    QCOMPARE(adapter.monitorCommand("halt"), "OK");
    QCOMPARE(targetCalls(*m_engine), QStringList());
    QCOMPARE(m_descriptor->getConnectionOptions()->getStringValue("Halt on Connect"), "Enabled");
    // Monitor commands are case-sensitive.
    QCOMPARE(adapter.monitorCommand("Halt"), "E01");
}

void TestGdbEngineAdapter::badInputChangesNothingAndTheServerServesOn_data()
{
    QTest::addColumn<QByteArrayList>("requests");
    QTest::addColumn<QString>("failing"); // an engine operation that fails, or ""

    // The refused write must leave nothing behind, so the vFlashDone after it has nothing to
    // program and is answered with OK.
    QTest::newRow("vFlashWrite outside flash")
            << QByteArrayList{"vFlashWrite:" + QByteArray::number(kFlashEnd, 16) + ":abcd",
                              "vFlashDone"}
            << QString();
    // The range starts at 0x08000ffc and its 8 bytes end at 0x08001004, which is 4 bytes past the
    // end of flash.
    QTest::newRow("vFlashErase running past flash")
            << QByteArrayList{"vFlashErase:" + QByteArray::number(kFlashEnd - 4, 16) + ",8"}
            << QString();
    // 0x08000100 + 0xffffff10 is 0x108000010, which in 32 bits becomes 0x08000010. That end lies
    // inside flash, so a check of the wrapped end alone would accept the range.
    QTest::newRow("vFlashErase whose end wraps around into flash")
            << QByteArrayList{"vFlashErase:8000100,ffffff10"} << QString();
    QTest::newRow("ReadChip fails at the first vFlashErase")
            << QByteArrayList{"vFlashErase:" + QByteArray::number(kFlash, 16) + ",400"}
            << "ReadChip";
    // X carries raw bytes, so "abcd" is four of them. Two fall on the last flash bytes from
    // 0x08000ffe and two lie beyond, and the whole write must be refused, not split.
    QTest::newRow("X across the end of flash")
            << QByteArrayList{"X" + QByteArray::number(kFlashEnd - 2, 16) + ",4:abcd"} << QString();
    QTest::newRow("X across the start of flash")
            << QByteArrayList{"X" + QByteArray::number(kFlash - 2, 16) + ",4:abcd"} << QString();
}

void TestGdbEngineAdapter::badInputChangesNothingAndTheServerServesOn()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(QString, failing);

    if (!failing.isEmpty())
        m_engine->setStatus(failing, 56);
    std::unique_ptr<QTcpSocket> client = connectClient();
    QVERIFY(client);
    // The first request is the bad one and must give E01. Those after it are answered with OK.
    QCOMPARE(exchange(*client, requests.constFirst(), "E01"), "+" + frame("E01"));
    for (const QByteArray &request : requests.mid(1))
        QCOMPARE(exchange(*client, request, "OK"), "+" + frame("OK"));
    QCOMPARE(programmingCalls(m_engine->describedCalls())
                     .filter(QRegularExpression("^(Erase|Write)")),
             QStringList());
    // This covers the other way to the target: the part of an X packet that lies outside flash
    // must not be written as plain memory.
    QVERIFY(m_engine->callsNamed("WriteMemory").isEmpty());
    QCOMPARE(m_engine->chipContent(), kOldFlash);
    // The expected reply is built from the fake engine's own pattern for the first two RAM bytes.
    // Getting it shows that the same connection still works after the error.
    QByteArray ram;
    ram.append(char(FakeEngine::patternByte(kRam))).append(char(FakeEngine::patternByte(kRam + 1)));
    ram = ram.toHex();
    QCOMPARE(exchange(*client, "m20000000,2", ram), "+" + frame(ram));
}

void TestGdbEngineAdapter::clientLeavingBeforeFlashDoneLeavesFlashUnchanged()
{
    {
        std::unique_ptr<QTcpSocket> client = connectClient();
        QVERIFY(client);
        // The erase and the write are both answered with OK although the chip is untouched, so the
        // client's leaving has to discard the pending image.
        QCOMPARE(exchange(*client, "vFlashErase:8000000,400", "OK"), "+" + frame("OK"));
        QCOMPARE(exchange(*client, "vFlashWrite:8000000:abcd", "OK"), "+" + frame("OK"));
    }
    QVERIFY(waitForClose());
    QCOMPARE(m_engine->chipContent(), kOldFlash);
    QVERIFY(programmingCalls(m_engine->describedCalls())
                    .filter(QRegularExpression("^(Erase|Write)"))
                    .isEmpty());

    // The next client programs only what it sends itself.
    std::unique_ptr<QTcpSocket> next = connectClient();
    QVERIFY(next);
    QCOMPARE(exchange(*next, "vFlashWrite:8000010:ab", "OK"), "+" + frame("OK"));
    QCOMPARE(exchange(*next, "vFlashDone", "OK"), "+" + frame("OK"));
    // The "ab" lands at 0x08000010, right behind the 16 old bytes. Had the first client's erase or
    // write survived, those 16 bytes would have changed.
    QByteArray expected = kOldFlash + "ab";
    QCOMPARE(m_engine->chipContent().left(expected.size()), expected);
}

void TestGdbEngineAdapter::clientLeavingWithBreakpointsLeavesNone()
{
    {
        std::unique_ptr<QTcpSocket> client = connectClient();
        QVERIFY(client);
        QCOMPARE(exchange(*client, "Z0,8000100,2", "OK"), "+" + frame("OK"));
        QCOMPARE(exchange(*client, "Z1,8000200,2", "OK"), "+" + frame("OK"));
        // The log shows addresses in decimal, and arg() formats them the same way: 0x8000100
        // becomes 134217984. The last number tells the software breakpoint of Z0 (5) from the
        // hardware one of Z1 (0).
        QCOMPARE(m_engine->describedCalls().filter(QRegularExpression("^SetBreakpoint")),
                 QStringList({QString("SetBreakpoint(%1,0,0,5)").arg(0x8000100),
                              QString("SetBreakpoint(%1,0,0,0)").arg(0x8000200)}));
    }
    QVERIFY(waitForClose());
    // waitForClose() has seen the final DisconnectDevice(), so the log is complete. Each
    // breakpoint must be cleared with the last number it was set with, in the order of setting.
    QCOMPARE(m_engine->describedCalls().filter(QRegularExpression("^ClearBreakpoint")),
             QStringList({QString("ClearBreakpoint(%1,5)").arg(0x8000100),
                          QString("ClearBreakpoint(%1,0)").arg(0x8000200)}));
}

// The main function creates a QCoreApplication, which gives the sockets an event loop without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestGdbEngineAdapter)
#include "tst_gdbengineadapter.moc"
