// The engine runner's procedure frames, its process-wide lock and its threads, against the fake
// engine.

#include "fakeengine.h"
#include "runnerprobe.h"
#include "testwaits.h"
#include "runners/utilshalvanethread.h"

#include <QPointer>
#include <QProperty>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <tuple>

using Completion = QPair<int, QString>;

namespace {

// Statuses given as "Name=status" (every call) or "Name#n=status" (the nth call), with the
// engine's reason for the failure after a '|' ("Name=10|reason").
void script(FakeEngine &engine, const QStringList &statuses)
{
    // "ConnectToTarget=10|reason" is cut at '=' into name and result, and the result at '|' into
    // 10 and the reason. "LockTargetInterface#1=55" gives call number 1; without a '#' the number
    // passed is 0, for every call. Only the first two pieces of each cut are read, so a reason
    // containing '=' or '|' would lose its end, and an entry without '=' is not allowed.
    for (const QString &entry : statuses) {
        const QStringList parts = entry.split(QLatin1Char('='));
        const QStringList name = parts.at(0).split(QLatin1Char('#'));
        const QStringList result = parts.at(1).split(QLatin1Char('|'));
        engine.setStatus(name.at(0), result.at(0).toInt(),
                         name.size() > 1 ? name.at(1).toInt() : 0);
        // The reason is set by name alone, so it is not tied to the nth call even if the status
        // is.
        if (result.size() > 1)
            engine.setProblem(name.at(0), result.at(1));
    }
}

// Must match the runner's warning to the letter: ignoreMessage swallows only this text, and the
// test fails if the message does not come.
const char *const kRefusedWarning
        = "UtilsHalvaneThread: a procedure is started only from the home thread of an idle runner";

// Both frame tables share these columns, so checkFrame can run a row of either. The first column
// is the script for the fake engine, the other four are what the procedure must produce.
void addFrameColumns()
{
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // An entry is a number, a colon and the text. In these tables 0 goes with the steps, 3 with an
    // operation done, 4 with a failure and 1 with the advice after it.
    QTest::addColumn<QStringList>("log");
}

// What the user can do, logged after a failure's text.
const QString kSelectProbe = "1:Scan for devices and select one.";
const QString kCheckProbe = "1:Check that the device is on and that its address is right.";
const QString kProbeLost
        = "1:The device stopped answering: check that it is on and reachable, then scan again.";

// The line for the probe of checkFrame, lost in the step %1.
const QString kBenchLost = "The brisktap device at 127.0.0.2:49002 stopped answering during %1.";

// The calls of a reset that succeeds. What is taken is given back in reverse order: target,
// interface, device. The tables also use this list for failing operations, and
// twoRunnersAreSerialised uses its length to find where the second runner begins.
const QStringList kTargetFrameOk = {
        "ConnectDevice(1)", "LockTargetInterface(true)", "SetClock()", "ConnectToTarget(0)",
        "ResetTarget(false)", "DisconnectFromTarget()", "LockTargetInterface(false)",
        "DisconnectDevice()"};

} // namespace

// checkFrame is kept out of the slots because Qt Test runs each private slot as a test of its own.
class TestHalvaneThread : public QObject
{
    Q_OBJECT

    void checkFrame(bool target);

private slots:
    // Runs before each test and each data row. A procedure's thread bears the name of its runner,
    // so a name for the test's own thread keeps the two apart.
    void init() { QThread::currentThread()->setObjectName(QStringLiteral("Main Thread")); }

    void targetFrame_data();
    void targetFrame();
    void controlFrame_data();
    void controlFrame();
    void recordConnectsWithThatRecordOnce();
    void procedureRunsOnThreadNamedAfterRunnerAndReturnsHome();
    void runnerWithHomeThreadLivesThere();
    void runnerStaysAnObjectOfItsHomeThread();
    void twoRunnersAreSerialised();
    void lockTimeOutCompletesWithoutEngineCall();
    void restartFromCompletionSlot();
    void startWhileBusyIsRefused();
    void deleteFromCompletionSlot();
    void everyRunnerRelaysEngineProgress();
};

// The rows follow the frame from its start to its end. A failed device connect stops it at once; a
// failure after that skips the steps still ahead but not the release calls; a failure of the
// operation or of the disconnect leaves the sequence of a success as it is.
void TestHalvaneThread::targetFrame_data()
{
    addFrameColumns();

    // When the device connect fails there is nothing to give back, so not even DisconnectDevice
    // follows.
    const QStringList connectOnly = {"ConnectDevice(1)"};
    const QString start = "0:Starting operation...";
    const QString toTarget = "0:Connecting to target MCU...";
    const QString disconnected = "0:Disconnected from target.";

    QTest::newRow("success") << QStringList() << kTargetFrameOk << 0 << QString()
                             << QStringList{start, toTarget, "3:Reset operation done.", disconnected};
    // A failed connect says what to do, unless its text says it already.
    const QList<std::tuple<int, QString, QString>> connectRows = {
            {38, "There is no selected device.", kSelectProbe},
            {4, "WiFi link authentication failed! \nPlease enter correct WiFi link password", ""},
            {14, "WiFi link-debug authentication failed! \nPlease enter correct WiFi link password",
             ""},
            {13,
             "WiFi link-config authentication failed! \nPlease enter correct WiFi link password",
             ""},
            {12, "Please update firmware of selected\nBRISKTAP module to the latest version.", ""},
            {33, "Connecting to device failed.", kCheckProbe}};
    // For codes 38 and 33 the log ends with a line of advice. The other texts already tell the
    // user what to do, so their advice is empty and the log stops at the failure.
    for (const auto &[code, connectText, advice] : connectRows)
        QTest::addRow("connect %d", code)
                << QStringList{QString("ConnectDevice=%1").arg(code)} << connectOnly << code
                << connectText
                << (QStringList{start, "4:" + connectText}
                    + (advice.isEmpty() ? QStringList() : QStringList{advice}));

    // Once the device is connected these calls close every failing row, also where the interface
    // was not obtained or the target was never connected.
    const QStringList release = {"DisconnectFromTarget()", "LockTargetInterface(false)",
                                 "DisconnectDevice()"};
    // The #1 fails only the claim. The same function is called again with false to release the
    // interface, and that second call has to succeed for the log to end with the disconnected
    // line.
    QTest::newRow("interface claimed")
            << QStringList{"LockTargetInterface#1=55"}
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(true)"} + release << 55
            << "Interface to target currently being used."
            << QStringList{start, toTarget, "4:Interface to target currently being used.",
                           disconnected};
    QTest::newRow("clock")
            << QStringList{"SetClock=52"}
            << QStringList{"ConnectDevice(1)", "LockTargetInterface(true)", "SetClock()"} + release
            << 52 << "Set swd/jtag clock failed."
            << QStringList{start, toTarget, "4:Set swd/jtag clock failed.", disconnected};
    // A failed target connect ends this part of the sequence, so ResetTarget must not appear among
    // the calls.
    const QStringList upToConnect = {"ConnectDevice(1)", "LockTargetInterface(true)", "SetClock()",
                                     "ConnectToTarget(0)"};
    const QList<QPair<int, QString>> targetRows = {
            {53, "Connecting to target failed."},
            {10, "Connecting to target failed.\nWrong target voltage.\nCheck power settings."},
            {11, "Connecting to target failed.\nVpp first entry mode not available.\nPower "
                 "supplied externally."}};
    for (const auto &row : targetRows)
        QTest::addRow("target connect %d", row.first)
                << QStringList{QString("ConnectToTarget=%1").arg(row.first)} << upToConnect + release
                << row.first << row.second
                << QStringList{start, toTarget, "4:" + row.second, disconnected};
    // The engine's reason for a refusal follows the runner's own text, in the log and the
    // completion, on a line of its own that starts with a capital.
    const QString voltage = "the target voltage 5.00 V is outside the part's range of 1.60 V "
                            "to 3.60 V";
    const QString voltageText = "Connecting to target failed.\nWrong target voltage.\nCheck "
                                "power settings.\nThe target voltage 5.00 V is outside the "
                                "part's range of 1.60 V to 3.60 V";
    QTest::newRow("target voltage, with the engine's reason")
            << QStringList{"ConnectToTarget=10|" + voltage} << upToConnect + release << 10
            << voltageText << QStringList{start, toTarget, "4:" + voltageText, disconnected};
    const QString plain = "The probe P1 at 127.0.0.2 answered its discovery without TLS";
    // With a reason from the engine the general advice is dropped: in the row "connect 33" the
    // same status is followed by kCheckProbe, while here the log ends with the failure. This
    // reason already starts with a capital and is taken over unchanged.
    QTest::newRow("probe link refused, with the engine's reason")
            << QStringList{"ConnectDevice=33|" + plain} << connectOnly << 33
            << "Connecting to device failed.\n" + plain
            << QStringList{start, "4:Connecting to device failed.\n" + plain};
    QTest::newRow("nothing at the probe's address, with the engine's reason")
            << QStringList{"ConnectDevice=33|nothing at 127.0.0.9:49002 takes the probe's link: "
                           "the probe is off, or not at that address"}
            << connectOnly << 33
            << "Connecting to device failed.\nNothing at 127.0.0.9:49002 takes the probe's link: "
               "the probe is off, or not at that address"
            << QStringList{start, "4:Connecting to device failed.\nNothing at 127.0.0.9:49002 "
                                  "takes the probe's link: the probe is off, or not at that "
                                  "address"};
    // The calls are those of a success, since the operation is the last step before the release.
    // Only the log differs: the failure takes the place of the line that reports the reset as
    // done.
    QTest::newRow("not recognised")
            << QStringList{"ResetTarget=51"} << kTargetFrameOk << 51
            << "Selected chip not recognized."
            << QStringList{start, toTarget, "4:Selected chip not recognized.", disconnected};
    QTest::newRow("operation fails")
            << QStringList{"ResetTarget=50"} << kTargetFrameOk << 50 << "Operation failed."
            << QStringList{start, toTarget, "4:Operation failed.", disconnected};
    // The probe's link failed under the operation: the probe named with the step it went in,
    // what to do, and no word of the disconnect that fails for the same reason.
    QStringList lostCalls = kTargetFrameOk;
    // To name the lost probe the runner reads the selected device right after the failed step.
    // ResetTarget is at index 4, so the extra call goes in at 5, ahead of DisconnectFromTarget.
    lostCalls.insert(lostCalls.indexOf("ResetTarget(false)") + 1, "GetSelectedDevice(*,*)");
    // The release calls are still made although the link is gone, and the completion keeps 33
    // rather than the later 54. The line that reports the target as disconnected is left out,
    // because that step failed.
    QTest::newRow("probe lost")
            << QStringList{"ResetTarget=33", "DisconnectFromTarget=54"} << lostCalls << 33
            << kBenchLost.arg("the reset")
            << QStringList{start, toTarget, "4:" + kBenchLost.arg("the reset"), kProbeLost};
    // The text for 41 gives no address, so the selected device is not read and the call list stays
    // the plain one. The advice is the same as for a lost probe.
    QTest::newRow("probe not answering")
            << QStringList{"ResetTarget=41", "DisconnectFromTarget=41"} << kTargetFrameOk << 41
            << "The brisktap device does not answer."
            << QStringList{start, toTarget, "4:The brisktap device does not answer.", kProbeLost};
    // A probe lost in the disconnect: the step's own text, then what to do.
    QTest::newRow("probe lost in the disconnect")
            << QStringList{"DisconnectFromTarget=33"} << kTargetFrameOk << 33
            << "Disconnecting from target failed."
            << QStringList{start, toTarget, "3:Reset operation done.",
                           "4:Disconnecting from target failed.", kProbeLost};
    // 54 is not a lost probe, so no advice follows, unlike 33 in the same step. The reset itself
    // succeeded, so its line stays in the log ahead of the failure.
    QTest::newRow("disconnect fails")
            << QStringList{"DisconnectFromTarget=54"} << kTargetFrameOk << 54
            << "Disconnecting from target failed."
            << QStringList{start, toTarget, "3:Reset operation done.",
                           "4:Disconnecting from target failed."};
    // The completion names the first failure; the later one is only logged.
    QTest::newRow("operation and disconnect fail")
            << QStringList{"ResetTarget=51", "DisconnectFromTarget=54"} << kTargetFrameOk << 51
            << "Selected chip not recognized."
            << QStringList{start, toTarget, "4:Selected chip not recognized.",
                           "4:Disconnecting from target failed."};
}

// One procedure of the row's table through the fake engine: its calls, completion and log.
void TestHalvaneThread::checkFrame(bool target)
{
    QFETCH(QStringList, statuses);
    QFETCH(QStringList, calls);
    QFETCH(int, status);
    QFETCH(QString, text);
    QFETCH(QStringList, log);
    FakeEngine engine;
    script(engine, statuses);
    // The device that kBenchLost describes. The address is held with its first part in the highest
    // byte: 0x7F000002 is 7F.00.00.02, or 127.0.0.2.
    TSelectedDevice bench;
    bench.linkType = COMMUNICATION_NETWORK;
    bench.ipAddress = 0x7F000002;
    bench.debugPort = 49002;
    // Set before the runner is built, because the runner already reads this descriptor in its
    // constructor.
    engine.setOutput<TSelectedDevice>("GetSelectedDevice", bench);
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);

    // The 0 says only that the procedure was started; its outcome comes with the completion.
    QCOMPARE(target ? runner.ResetTarget() : runner.FindDevice(), 0);
    // The wait keeps the event loop of this thread running, which a completion coming from another
    // thread needs in order to be delivered here.
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    QCOMPARE(FakeEngine::describe(engine.calls()), calls);
    // The whole list is compared, so a second completion would fail the row as surely as a wrong
    // one.
    QCOMPARE(probe.completions, (QList<Completion>{{status, text}}));
    QCOMPARE(probe.log, log);
}

void TestHalvaneThread::targetFrame()
{
    checkFrame(true);
}

// A control procedure needs the device but not the target, so its frame is the device connect, the
// operation and the device disconnect. It neither locks the interface nor logs the lines about
// connecting to the target and disconnecting from it.
void TestHalvaneThread::controlFrame_data()
{
    addFrameColumns();

    const QString start = "0:Starting operation...";
    const QStringList all = {"ConnectDevice(1)", "FindDevice()", "DisconnectDevice()"};
    QTest::newRow("success") << QStringList() << all << 0 << QString()
                             << QStringList{start, "3:My device signaled."};
    QTest::newRow("connect fails")
            << QStringList{"ConnectDevice=33"} << QStringList{"ConnectDevice(1)"} << 33
            << "Connecting to device failed."
            << QStringList{start, "4:Connecting to device failed.", kCheckProbe};
    // Codes 10 and 11 also occur in the target table, but there they come from the target connect
    // and their texts begin with it. Here the operation itself reports them and the wording stands
    // alone.
    const QList<QPair<int, QString>> rows = {
            {10, "Wrong target voltage.\nCheck power settings."},
            {11, "Power supplied externally. Can't apply voltage."},
            {1, "Operation failed."}};
    for (const auto &row : rows)
        QTest::addRow("operation %d", row.first)
                << QStringList{QString("FindDevice=%1").arg(row.first)} << all << row.first
                << row.second << QStringList{start, "4:" + row.second};
    // A probe lost under a control operation is named as under a target operation.
    QStringList lostCalls = all;
    // Index 2 lies between FindDevice and DisconnectDevice, so the lost probe is read before the
    // device is given back.
    lostCalls.insert(2, "GetSelectedDevice(*,*)");
    // All three codes count as a lost link and bring the same text and advice; only the status in
    // the completion tells them apart.
    for (const int lost : {32, 33, 40})
        QTest::addRow("probe lost, %d", lost)
                << QStringList{QString("FindDevice=%1").arg(lost)} << lostCalls << lost
                << kBenchLost.arg("the find request")
                << QStringList{start, "4:" + kBenchLost.arg("the find request"), kProbeLost};
}

void TestHalvaneThread::controlFrame()
{
    checkFrame(false);
}

void TestHalvaneThread::recordConnectsWithThatRecordOnce()
{
    // A failed connect must not leave the record behind for the next, record-less procedure.
    FakeEngine engine;
    // The procedure with a record connects through ConnectSelectedDevice. With that call failing,
    // neither the exit itself nor a disconnect follows, so it adds a single entry to the list of
    // calls.
    engine.setStatus("ConnectSelectedDevice", 33);
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);
    TSelectedDevice device;
    qstrcpy(device.deviceName, "Bench probe");

    QCOMPARE(runner.BootloaderExit(device), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    // Started only after the first procedure has finished, since a busy runner refuses. It must
    // connect with ConnectDevice again; a record left behind would show as a second
    // ConnectSelectedDevice.
    QCOMPARE(runner.FindDevice(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 2, TestWaits::kAnswerMs);
    QCOMPARE(FakeEngine::describe(engine.calls()),
             (QStringList{"ConnectSelectedDevice(Bench probe,0)", "ConnectDevice(1)", "FindDevice()",
                          "DisconnectDevice()"}));
}

void TestHalvaneThread::procedureRunsOnThreadNamedAfterRunnerAndReturnsHome()
{
    FakeEngine engine;
    // The delay keeps the procedure running while the test checks that it is reported as in
    // progress.
    engine.setDelay("FindDevice", 200);
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    runner.setObjectName("Power Op Thread");
    RunnerProbe probe(&runner);
    bool homeAtCompletion = false;
    // Looked at from inside the slot, because the order matters: the runner has to be home and
    // idle already when the completion arrives, or a slot could not start the next procedure. A
    // check after the wait would not show that.
    connect(&runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            [&] { homeAtCompletion = runner.thread() == QThread::currentThread()
                                     && !runner.IsProcedureInProgress(); });

    QCOMPARE(runner.FindDevice(), 0);
    QVERIFY(runner.IsProcedureInProgress());
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    QVERIFY(homeAtCompletion);
    QCOMPARE(runner.thread(), QThread::currentThread());
    QVERIFY(!runner.IsProcedureInProgress());
    // The connect and the disconnect belong to the procedure too, so all three calls must come
    // from its thread and none from the home thread.
    const QList<FakeEngine::Call> calls = engine.calls();
    QCOMPARE(calls.size(), 3);
    for (const FakeEngine::Call &call : calls)
        QCOMPARE(call.threadName, QString("Power Op Thread"));
}

// Between procedures the runner is wholly its home thread's object, also once the threads of its
// procedures have ended: a binding evaluated at home that reads its name follows the name. (An
// object that left for a thread keeps that thread's binding data unless it is brought back to a
// thread that has them; the main thread has none to give.)
void TestHalvaneThread::runnerStaysAnObjectOfItsHomeThread()
{
    FakeEngine engine;
    UtilsHalvaneThread runner(&engine);
    runner.setObjectName(QStringLiteral("Power Monitoring Thread"));
    RunnerProbe probe(&runner);
    // Each round waits for the end and for the idle state before the next start, so none of the
    // starts can be refused.
    for (int procedure = 1; procedure <= 3; ++procedure) {
        QCOMPARE(runner.FindDevice(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, procedure, TestWaits::kAnswerMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), TestWaits::kAnswerMs);
    }
    QCOMPARE(runner.thread(), QThread::currentThread());
    QProperty<QString> shownName;
    // Reading the name inside the binding is what ties the two together. After the rename the
    // value must change without the binding being set again; without that tie it would keep the
    // old name.
    shownName.setBinding([&runner] { return runner.objectName(); });
    QCOMPARE(shownName.value(), QStringLiteral("Power Monitoring Thread"));
    runner.setObjectName(QStringLiteral("Renamed"));
    QCOMPARE(shownName.value(), QStringLiteral("Renamed"));
}

void TestHalvaneThread::runnerWithHomeThreadLivesThere()
{
    FakeEngine engine;
    QThread home;
    home.setObjectName("Home");
    home.start();
    // Created on the heap because it has to be deleted on its home thread, which a local object of
    // this test could not be.
    auto *runner = new UtilsHalvaneThread(&engine, &home);
    engine.clearCalls(); // the descriptor taken at construction
    QCOMPARE(runner->thread(), &home);
    RunnerProbe probe(runner);

    // The blocking call returns only after the lambda has run on the home thread, so the captured
    // reference stays valid and the result is set when it is read. Such a call made from the home
    // thread itself would deadlock.
    int started = -1;
    QMetaObject::invokeMethod(runner, [&] { started = runner->FindDevice(); },
                              Qt::BlockingQueuedConnection);
    QCOMPARE(started, 0);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    QCOMPARE(runner->thread(), &home);
    QCOMPARE(probe.completions, (QList<Completion>{{0, QString()}}));
    // Started from a thread that is not its home, the runner refuses.
    QTest::ignoreMessage(QtWarningMsg, kRefusedWarning);
    QCOMPARE(runner->FindDevice(), UtilsHalvaneThread::kRefused);
    // The deletion needs the event loop of the home thread, so it comes before quit. The wait then
    // makes sure that the thread has ended before its QThread object goes out of scope, as Qt does
    // not allow destroying a running one.
    QMetaObject::invokeMethod(runner, [runner] { delete runner; }, Qt::BlockingQueuedConnection);
    home.quit();
    home.wait();
}

void TestHalvaneThread::twoRunnersAreSerialised()
{
    FakeEngine engine;
    // Long enough for the second runner to be started while the first is still inside its frame,
    // but it must stay below the time a runner waits for the lock, or the second would time out.
    engine.setDelay("ResetTarget", 1000);
    UtilsHalvaneThread first(&engine);
    first.setObjectName("First");
    UtilsHalvaneThread second(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    second.setObjectName("Second");
    RunnerProbe firstProbe(&first);
    RunnerProbe secondProbe(&second);

    QCOMPARE(first.ResetTarget(), 0);
    // An engine call under the name of the first runner shows that it has the lock. Starting the
    // second any earlier would leave open which of them gets it.
    QTRY_VERIFY_WITH_TIMEOUT(!engine.callsOn("First").isEmpty(), TestWaits::kAnswerMs);
    QCOMPARE(second.FindDevice(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(secondProbe.finishedCount, 1, TestWaits::kAnswerMs);

    QStringList order;
    for (const FakeEngine::Call &call : engine.calls())
        order << call.threadName + ":" + call.name;
    // The frame of the first runner has 8 calls, so the eighth must be its DisconnectDevice and
    // the second runner's calls start at index 8. A call of the second in between would shift
    // both.
    QCOMPARE(order.mid(0, kTargetFrameOk.size()).last(), QString("First:DisconnectDevice"));
    QCOMPARE(order.mid(kTargetFrameOk.size()),
             (QStringList{"Second:ConnectDevice", "Second:FindDevice", "Second:DisconnectDevice"}));
    QCOMPARE(firstProbe.completions, (QList<Completion>{{0, QString()}}));
    QCOMPARE(secondProbe.completions, (QList<Completion>{{0, QString()}}));
}

void TestHalvaneThread::lockTimeOutCompletesWithoutEngineCall()
{
    FakeEngine engine;
    // The reset outlasts the lock wait by 2500, so the waiter gives up while the holder is still
    // at work.
    engine.setDelay("ResetTarget", UtilsHalvaneThread::kLockWaitMs + 2500);
    UtilsHalvaneThread holder(&engine);
    holder.setObjectName("Holder");
    UtilsHalvaneThread waiter(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    waiter.setObjectName("Waiter");
    RunnerProbe holderProbe(&holder);
    RunnerProbe waiterProbe(&waiter);

    QCOMPARE(holder.ResetTarget(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!engine.callsOn("Holder").isEmpty(), TestWaits::kAnswerMs);
    QCOMPARE(waiter.FindDevice(), 0);
    // The waiter completes only when its lock wait is over, so that time is added to the usual
    // limit.
    QTRY_COMPARE_WITH_TIMEOUT(waiterProbe.finishedCount, 1,
                              UtilsHalvaneThread::kLockWaitMs + TestWaits::kAnswerMs);
    // The time-out arrives as an ordinary completion. The log stays empty, without even the line
    // that opens an operation, because the frame begins only once the lock is held.
    QCOMPARE(waiterProbe.completions, (QList<Completion>{{254, "Operation reached timeout."}}));
    QVERIFY(waiterProbe.log.isEmpty());
    QVERIFY(engine.callsOn("Waiter").isEmpty());
    QVERIFY(!waiter.IsProcedureInProgress());
    QCOMPARE(waiter.thread(), QThread::currentThread());

    // The holder still has part of its delay ahead when the waiter gives up, hence the 2000 on top
    // of the usual limit.
    QTRY_COMPARE_WITH_TIMEOUT(holderProbe.finishedCount, 1, TestWaits::kAnswerMs + 2000);
    QCOMPARE(holderProbe.completions, (QList<Completion>{{0, QString()}}));
    // The lock was released once, by its holder: a third procedure gets it.
    UtilsHalvaneThread third(&engine);
    RunnerProbe thirdProbe(&third);
    QCOMPARE(third.FindDevice(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(thirdProbe.finishedCount, 1, TestWaits::kAnswerMs);
    QCOMPARE(thirdProbe.completions, (QList<Completion>{{0, QString()}}));
}

void TestHalvaneThread::restartFromCompletionSlot()
{
    // A reading loop starts the next procedure from the completion of the last one.
    FakeEngine engine;
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    runner.setObjectName("Power Monitoring Thread");
    QList<int> restarts;
    int completions = 0;
    connect(&runner, &UtilsHalvaneThread::SignalProcedureCompleted, this, [&] {
        // Completions 1 and 2 each start another procedure and the third does not, which makes
        // three procedures and two restarts.
        if (++completions < 3)
            restarts << runner.FindDevice();
    });

    QCOMPARE(runner.FindDevice(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(completions, 3, TestWaits::kAnswerMs);
    // Each start from within the slot must be accepted, so the runner has to be idle before it
    // reports the completion.
    QCOMPARE(restarts, (QList<int>{0, 0}));
    // Three procedures of three calls each make 9, all on threads that carry the name of the
    // runner.
    QCOMPARE(engine.callsOn("Power Monitoring Thread").size(), 9);
    // A quiet time after the last completion, in which a fourth one would show itself.
    QTest::qWait(TestWaits::kSilenceMs);
    QCOMPARE(completions, 3);
    QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), TestWaits::kAnswerMs);
}

void TestHalvaneThread::startWhileBusyIsRefused()
{
    FakeEngine engine;
    // Keeps the first procedure running while the second start is tried.
    engine.setDelay("FindDevice", 300);
    UtilsHalvaneThread runner(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe probe(&runner);
    bool detected = true;

    QCOMPARE(runner.FindDevice(), 0);
    QTest::ignoreMessage(QtWarningMsg, kRefusedWarning);
    QCOMPARE(runner.DetectTarget(&detected), UtilsHalvaneThread::kRefused);
    QTRY_COMPARE_WITH_TIMEOUT(probe.finishedCount, 1, TestWaits::kAnswerMs);
    // A refused start must not be kept and run later either: after this quiet time there is still
    // one completion, and the engine has seen no call of the second procedure.
    QTest::qWait(TestWaits::kSilenceMs);
    QCOMPARE(probe.completions, (QList<Completion>{{0, QString()}}));
    QCOMPARE(FakeEngine::describe(engine.calls()),
             (QStringList{"ConnectDevice(1)", "FindDevice()", "DisconnectDevice()"}));
}

void TestHalvaneThread::deleteFromCompletionSlot()
{
    FakeEngine engine;
    // The QPointer turns null when the runner is destroyed, which is what the wait below looks
    // for.
    QPointer<UtilsHalvaneThread> runner = new UtilsHalvaneThread(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    // The slot destroys the runner while it reports its completion, so whatever runs after that
    // signal must no longer touch the runner.
    connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            [&] { delete runner.data(); });

    QCOMPARE(runner->FindDevice(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(runner.isNull(), TestWaits::kAnswerMs);
    // Its lock was released before it went.
    UtilsHalvaneThread next(&engine);
    RunnerProbe probe(&next);
    QCOMPARE(next.FindDevice(), 0);
    // The lock is shared by the whole process, so a completion with 0 here shows that the deleted
    // runner did not take it along; otherwise this procedure would end with the time-out status
    // 254.
    QTRY_COMPARE_WITH_TIMEOUT(probe.completions, (QList<Completion>{{0, QString()}}),
                              TestWaits::kAnswerMs);
}

void TestHalvaneThread::everyRunnerRelaysEngineProgress()
{
    FakeEngine engine;
    // Makes the fake engine report 40 during the reset, in addition to the 25 that the test emits
    // by hand.
    engine.setProgress("ResetTarget", {40});
    UtilsHalvaneThread busy(&engine);
    UtilsHalvaneThread idle(&engine);
    engine.clearCalls(); // the descriptor taken at construction
    RunnerProbe busyProbe(&busy);
    RunnerProbe idleProbe(&idle);

    // Emitted on this thread, every runner relays it at once.
    QSignalSpy idleSpy(&idle, &UtilsHalvaneThread::SignalOperationProgress);
    engine.emitProgress(25);
    QCOMPARE(idleSpy.size(), 1);
    QCOMPARE(idleSpy.at(0).at(0).toInt(), 25);

    QCOMPARE(busy.ResetTarget(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(busyProbe.finishedCount, 1, TestWaits::kAnswerMs);
    // Both values are expected, in this order: 25 came from the test before the start and 40 from
    // the reset.
    QCOMPARE(busyProbe.progress, (QList<int>{25, 40}));
    // For the idle runner the 40 comes from the thread of another runner's procedure and may
    // arrive after that one has finished, so it is waited for and not compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(idleProbe.progress, (QList<int>{25, 40}), TestWaits::kAnswerMs);
}

QTEST_MAIN(TestHalvaneThread)
#include "tst_halvanethread.moc"
