// The board drivers and the monitoring worker against the process's engine and a simulated probe
// with a power board: output commands and their results, the busy guard, and the readings.

#include "poweralderboarddriver.h"
#include "powerdriverfactory.h"
#include "powermonitoringworker.h"
#include "poweroutputswidget.h"
#include "powertestsupport.h"
#include "simfault.h"
#include "utilshidingwidget.h"
#include "runners/utilshalvanethread.h"

#include <QApplication>
#include <QSignalSpy>

#include <memory>

using namespace PowerTestSupport;

// All tests share one engine and one simulated probe, so a test inherits the outputs and voltages
// that earlier tests set. init() takes back just the forced statuses, the faults and the external
// supply. That is why tests compare counters with a state taken at their start. Each test builds
// its own driver or worker, triggers a command or reading, and waits on signal spies, because
// results arrive through the event loop.
class TestPowerDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void factoryPicksTheDriver_data();
    void factoryPicksTheDriver();
    void switchIsSavedAndReadAtOnce();
    void externallyPoweredSupplyIsRefused();
    void failedVoltageLeavesThePageUsable();
    void secondCommandWhileOneRunsIsNotStarted();
    void monitoringReadsAfterEachEnd();
    void failedReadingChangesNothingAndRetries();
    void pauseThenCommandEndReadsAtOnce();
    void heldReadingStaysUnchanged();
    void driverReplacedDuringAReading();

private:
    std::unique_ptr<PowerAlderboardDriver> alderboard();

    HalvaneInterface *engine = nullptr;
    SimNetworkHost host;
    // Null until initTestCase() has started the probe; the tests use it without checking again.
    SimNetworkProbe *probe = nullptr;
};

void TestPowerDriver::initTestCase()
{
    engine = InitializeHalvane(QString(), QString());
    // 4 is a type for which the factory table below expects PowerAlderboardDriver, the driver that
    // alderboard() builds.
    probe = startProbe(host, 4);
    // A failed check here makes Qt Test skip the test functions, so none of them runs with a null
    // probe.
    QVERIFY(probe);
    reselect(engine, probe);
}

void TestPowerDriver::init()
{
    ProbeSimCore &core = probe->core();
    // A failed check returns from a test at once, before its own lines that lift a fault.
    // Resetting here keeps such a leftover out of the next test.
    core.clearFaults();
    // Requests 5 and 7 are the ones tests force to fail: 5 sets a voltage, 7 takes a reading. -1
    // lifts the forced status.
    core.setPowerForcedStatus(5, -1);
    core.setPowerForcedStatus(7, -1);
    core.setExternalSupply(false, 0.0f);
}

void TestPowerDriver::cleanup()
{
    // Dialogs and drivers scheduled for deletion go before the next test.
    QTest::qWait(50);
    // The null receiver makes this cover objects of all kinds that were handed to deleteLater().
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestPowerDriver::cleanupTestCase()
{
    DeInitializeHalvane();
}

// Gives the caller a driver whose monitoring is already set up, since the tests ask it for its
// worker straight away. Tests that need the outputs page take ownership of it and declare it after
// the driver, so on leaving the scope the page is destroyed first.
std::unique_ptr<PowerAlderboardDriver> TestPowerDriver::alderboard()
{
    auto driver = std::make_unique<PowerAlderboardDriver>();
    driver->initializeMonitoring();
    return driver;
}

void TestPowerDriver::factoryPicksTheDriver_data()
{
    // Monitoring depends on the type and not just on the driver class: types 0, 2 and 10 all give
    // PowerBriskTapDriver, but only 2 can be monitored. The two types without monitoring are also
    // the two whose outputs page is covered.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("monitoring");
    QTest::addColumn<bool>("covered");
    QTest::newRow("0") << 0 << "PowerBriskTapDriver" << false << true;
    QTest::newRow("1") << 1 << "PowerFirboardDriver" << true << false;
    QTest::newRow("2") << 2 << "PowerBriskTapDriver" << true << false;
    QTest::newRow("3") << 3 << "PowerElmboardDriver" << true << false;
    QTest::newRow("4") << 4 << "PowerAlderboardDriver" << true << false;
    QTest::newRow("5") << 5 << "PowerBirchboardDriver" << true << false;
    QTest::newRow("6") << 6 << "PowerAlderboardDriver" << true << false;
    QTest::newRow("7") << 7 << "PowerAlderboardDriver" << true << false;
    QTest::newRow("8") << 8 << "PowerCedarBoardDriver" << true << false;
    QTest::newRow("9") << 9 << "PowerAlderboardDriver" << true << false;
    QTest::newRow("10") << 10 << "PowerBriskTapDriver" << false << true;
}

void TestPowerDriver::factoryPicksTheDriver()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(bool, monitoring);
    QFETCH(bool, covered);
    // The test takes ownership of the driver; the factory itself is a temporary that is gone after
    // this statement.
    std::unique_ptr<PowerDriver> driver(PowerDriverFactory(type).getDriver());
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    QCOMPARE(driver->objectName(), name);
    QCOMPARE(driver->getIsMonitoringAvailable(), monitoring);
    // Only the Firboard has notifications and the inputs and update pages.
    QCOMPARE(driver->getAreNotificationsAvailable(), type == 1);
    QCOMPARE(driver->getUpdateWidget() != nullptr, type == 1);
    QCOMPARE(driver->getInputsWidget() != nullptr, type == 1);
    QVERIFY(page);
    auto *outputs = qobject_cast<PowerOutputsWidget *>(page.get());
    // isHidden() is used because the page is never shown, which would make isVisible() false in
    // both cases. A page of another class gives a null cast and counts as not covered.
    QCOMPARE(outputs && !outputs->hidingWidget()->isHidden(), covered);
}

// Follows one command to its end: the output changes, the state is saved once, the page is
// unblocked and one reading is taken. The arrival of that reading is what the test waits for, and
// the other results are checked after it.
void TestPowerDriver::switchIsSavedAndReadAtOnce()
{
    auto driver = alderboard();
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    // Save and reading counts keep growing from test to test, so the checks below look at the
    // difference.
    const SimPowerModule::State before = probe->core().powerState();
    QSignalSpy readings(driver->getMonitoringWorker(), &PowerMonitoringWorker::signalDataReceived);
    QSignalSpy unblocked(driver.get(), &PowerDriver::signalBlockSignals);
    driver->slotSwitchPowerOutput(true, 5);
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 1, TestWaits::kAnswerMs);
    const SimPowerModule::State after = probe->core().powerState();
    QCOMPARE(after.outputs.value(5), 1u);
    QCOMPARE(after.saveCount, before.saveCount + 1);
    QCOMPARE(after.readingCount, before.readingCount + 1);
    QCOMPARE(unblocked.first(), QVariantList{false});
    QVERIFY(dialogMessages(page.get()).isEmpty());
    // The worker was never started (the page is not shown): the reading came from the command.
    QVERIFY(!driver->getMonitoringWorker()->isActive());
    // Leaves output 5 off for later tests, and waits for the second reading so that the command
    // has ended before the driver is destroyed.
    driver->slotSwitchPowerOutput(false, 5);
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 2, TestWaits::kAnswerMs);
}

void TestPowerDriver::externallyPoweredSupplyIsRefused()
{
    probe->core().setExternalSupply(true, 3.3f);
    auto driver = alderboard();
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    const SimPowerModule::State before = probe->core().powerState();
    QSignalSpy unblocked(driver.get(), &PowerDriver::signalBlockSignals);
    // Asks for off while output 13 is on, so a command that got through would show as 0 in the
    // check below.
    driver->slotSwitchPowerOutput(false, 13);
    QTRY_COMPARE_WITH_TIMEOUT(unblocked.size(), 1, TestWaits::kAnswerMs);
    // Waits as well, because the dialog need not be up yet when the unblocking signal arrives.
    QTRY_COMPARE(dialogMessages(page.get()),
                 QStringList({"Power supplied externally. Can't apply voltage."}));
    QCOMPARE(probe->core().powerState().outputs.value(13), 1u);
    QCOMPARE(probe->core().powerState().saveCount, before.saveCount);
    QVERIFY(!driver->isCommandRunning());
}

// Runs the same command twice on one driver, first with a forced error and then without. The
// second run shows that the failure left neither the busy guard nor the page blocked.
void TestPowerDriver::failedVoltageLeavesThePageUsable()
{
    probe->core().setPowerForcedStatus(5, 3);
    auto driver = alderboard();
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    QSignalSpy unblocked(driver.get(), &PowerDriver::signalBlockSignals);
    driver->slotSetVoltage(2.5, 17);
    QTRY_COMPARE_WITH_TIMEOUT(unblocked.size(), 1, TestWaits::kAnswerMs);
    QTRY_COMPARE(dialogMessages(page.get()), QStringList({"Operation failed."}));
    // 2.5 has an exact float value, so this plain comparison would notice the voltage if it had
    // been stored.
    QVERIFY(probe->core().powerState().voltages.value(17) != 2.5f);

    probe->core().setPowerForcedStatus(5, -1);
    driver->slotSetVoltage(2.5, 17);
    QTRY_COMPARE_WITH_TIMEOUT(unblocked.size(), 2, TestWaits::kAnswerMs);
    QCOMPARE(probe->core().powerState().voltages.value(17), 2.5f);
}

void TestPowerDriver::secondCommandWhileOneRunsIsNotStarted()
{
    auto driver = alderboard();
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    PowerMonitoringWorker *worker = driver->getMonitoringWorker();
    worker->slotStartMonitoring();
    // Delaying the reply to the switch request keeps the first command running while the second
    // one is tried.
    SimFault slow;
    slow.kind = SimFault::Kind::DelayReply;
    slow.value = 300;
    slow.filter = SimRequestFilter::powerRequest(3);
    probe->core().injectFault(slow);
    QSignalSpy paused(driver.get(), &PowerDriver::signalPauseMonitoring);
    QSignalSpy unblocked(driver.get(), &PowerDriver::signalBlockSignals);
    driver->slotSwitchPowerOutput(true, 6);
    QVERIFY(driver->isCommandRunning());
    // Must come before the call that logs the warning. Qt Test also fails the test if the
    // announced message never appears, so this line checks the refusal too.
    QTest::ignoreMessage(QtWarningMsg, "Set voltage not started: another power command is still "
                                       "running");
    driver->slotSetVoltage(5.0, 13);
    // The refused command must not pause monitoring a second time, and the single unblocking
    // signal below belongs to the first command.
    QCOMPARE(paused.size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(unblocked.size(), 1, TestWaits::kAnswerMs);
    QCOMPARE(probe->core().powerState().outputs.value(6), 1u);
    QCOMPARE(probe->core().powerState().voltages.value(13), 3.3f);
    // The command's reading re-arms the timer: monitoring goes on.
    QTRY_VERIFY_WITH_TIMEOUT(worker->isTimerRunning(), TestWaits::kAnswerMs);
    QVERIFY(worker->isActive());
}

void TestPowerDriver::monitoringReadsAfterEachEnd()
{
    // The worker runs here without a driver, so no command can ask for a reading; the short period
    // brings several readings within the wait.
    PowerMonitoringWorker worker(engine, 10);
    worker.setMonitoringPeriod(50);
    QSignalSpy readings(&worker, &PowerMonitoringWorker::signalDataReceived);
    QSignalSpy active(&worker, &PowerMonitoringWorker::signalMonitoringActive);
    worker.slotStartMonitoring();
    QCOMPARE(active.first(), QVariantList{true});
    QTRY_VERIFY_WITH_TIMEOUT(readings.size() >= 3, TestWaits::kAnswerMs);
    // Bytes 0-1 follow the voltage reference earlier tests set.
    QCOMPARE(readings.first().first().toByteArray().mid(2),
             QByteArray::fromHex("0300 0000 01 00 00 00"));
    worker.slotStopMonitoring();
    QCOMPARE(active.last(), QVariantList{false});
    // A reading may still be under way after the stop. It has to end before the count is taken, or
    // its late arrival would look like a new one.
    QTRY_VERIFY_WITH_TIMEOUT(!worker.isReadingInFlight(), TestWaits::kAnswerMs);
    const qsizetype settled = readings.size();
    QTest::qWait(TestWaits::kSilenceMs);
    QCOMPARE(readings.size(), settled);
    // Restart after a stop: exactly one more reading.
    worker.slotRestartMonitoring();
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), settled + 1, TestWaits::kAnswerMs);
    QTest::qWait(TestWaits::kSilenceMs);
    QCOMPARE(readings.size(), settled + 1);
}

void TestPowerDriver::failedReadingChangesNothingAndRetries()
{
    probe->core().setPowerForcedStatus(7, 1);
    PowerMonitoringWorker worker(engine, 10);
    worker.setMonitoringPeriod(50);
    QSignalSpy readings(&worker, &PowerMonitoringWorker::signalDataReceived);
    QSignalSpy active(&worker, &PowerMonitoringWorker::signalMonitoringActive);
    // The module counts failed reading requests too, so this counter shows the retries while the
    // worker's data signal stays silent.
    const int before = probe->core().powerState().readingCount;
    worker.slotStartMonitoring();
    QTRY_VERIFY_WITH_TIMEOUT(probe->core().powerState().readingCount >= before + 3,
                             TestWaits::kAnswerMs);
    QCOMPARE(readings.size(), 0);
    // The one signal is from the start: failures do not switch monitoring off and on again.
    QCOMPARE(active.size(), 1);
    probe->core().setPowerForcedStatus(7, -1);
    QTRY_VERIFY_WITH_TIMEOUT(readings.size() >= 1, TestWaits::kAnswerMs);
    worker.slotStopMonitoring();
    // The worker is a local object, so its last reading is left to end before the scope destroys
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(!worker.isReadingInFlight(), TestWaits::kAnswerMs);
}

void TestPowerDriver::pauseThenCommandEndReadsAtOnce()
{
    auto driver = alderboard();
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    PowerMonitoringWorker *worker = driver->getMonitoringWorker();
    QSignalSpy readings(worker, &PowerMonitoringWorker::signalDataReceived);
    worker->slotStartMonitoring();
    driver->slotSetVoltage(3.3, 17);
    // The command pauses the timer before slotSetVoltage() returns, so this can be checked without
    // waiting.
    QVERIFY(!worker->isTimerRunning());
    // The period is 5 s: this reading is the one the command's end asked for.
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 1, TestWaits::kAnswerMs);
    QVERIFY(worker->isTimerRunning());
    worker->slotStopMonitoring();
}

void TestPowerDriver::heldReadingStaysUnchanged()
{
    PowerMonitoringWorker worker(engine, 10);
    QSignalSpy readings(&worker, &PowerMonitoringWorker::signalDataReceived);
    worker.slotUpdateReadings();
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 1, TestWaits::kAnswerMs);
    const QByteArray held = readings.first().first().toByteArray();
    // Built from pointer and size, this is a deep copy. `held` may share its buffer with the
    // emitted array, so a worker that reused that buffer would change `held` but not the snapshot.
    const QByteArray snapshot(held.constData(), held.size());
    probe->core().setPowerReadingOverride(0, QByteArray::fromHex("3412"));
    worker.slotUpdateReadings();
    QTRY_COMPARE_WITH_TIMEOUT(readings.size(), 2, TestWaits::kAnswerMs);
    // Stands before the checks because a failed QCOMPARE returns at once and init() does not touch
    // this override.
    probe->core().setPowerReadingOverride(0, QByteArray());
    QCOMPARE(held, snapshot);
    QCOMPARE(readings.last().first().toByteArray().left(2), QByteArray::fromHex("3412"));
}

void TestPowerDriver::driverReplacedDuringAReading()
{
    SimFault slow;
    slow.kind = SimFault::Kind::DelayReply;
    slow.value = 300;
    slow.filter = SimRequestFilter::powerRequest(7);
    probe->core().injectFault(slow);
    auto driver = alderboard();
    std::unique_ptr<QWidget> page(driver->getOutputsWidget());
    // QPointer turns null when the worker is deleted, which lets the test see the moment it goes.
    QPointer<PowerMonitoringWorker> worker = driver->getMonitoringWorker();
    worker->slotUpdateReadings();
    QVERIFY(worker->isReadingInFlight());
    driver.reset();
    // The worker outlives its driver until the reading it started has ended.
    QVERIFY(worker);
    QTRY_VERIFY_WITH_TIMEOUT(!worker, TestWaits::kAnswerMs);
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output has to be included here,
// after the class.
POWER_TEST_MAIN(TestPowerDriver)
#include "tst_powerdriver.moc"
