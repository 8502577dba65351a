// The Firboard driver against the process's engine and a simulated probe whose power module is a
// Firboard: commands reaching the module and the readings coming back to the pages, the module's
// conditions and the socket thresholds as notifications, the options driving the monitoring, and
// the module's firmware update over the fake USB link.

#include "fakehidbackend.h"
#include "hiddevicenotificationsource.h"
#include "link/records/tscaninfo.h"
#include "link/records/tselecteddevice.h"
#include "powerboardtargetwidget.h"
#include "powerdockbuscontrolwidget.h"
#include "powerdockbuswidget.h"
#include "powerfirboarddriver.h"
#include "powerfirboardreading.h"
#include "powermonitoringoffnote.h"
#include "powermonitoringworker.h"
#include "powernotificationdata.h"
#include "poweroptionsdata.h"
#include "powerswitchwidget.h"
#include "powertestsupport.h"
#include "simcrc32.h"
#include "simusbprobe.h"
#include "runners/utilshalvanethread.h"
#include "utilstoggleswitch.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QToolButton>
#include <QtEndian>

#include <memory>

using namespace PowerTestSupport;

namespace {

// Where updateOverUsb() expects the erase for the new image to begin.
constexpr quint32 kImageAddress = 0x10008000;

// Builds a firmware file: 4 bytes CRC-32 of the image, 4 bytes version length, the version text,
// then the image, with both numbers little-endian. The default version has 10 characters, so the
// image starts at byte 18 and a 1984-byte image makes a file of 2002 bytes. The checksum covers
// the image alone.
QByteArray container(const QByteArray &image, const QByteArray &version = "9.9.9-test")
{
    QByteArray bytes(8, '\0');
    qToLittleEndian<quint32>(simCrc32(image), bytes.data());
    qToLittleEndian<quint32>(quint32(version.size()), bytes.data() + 4);
    return bytes + version + image;
}

// An image of the size the update page accepts. The bytes step by 7 and wrap at 256: 3, 10, 17 and
// so on, with 255 at index 36 followed by 6. Neighbouring bytes differ, so data that is shifted or
// left blank does not compare equal.
QByteArray image1984()
{
    QByteArray image(1984, '\0');
    for (int i = 0; i < image.size(); ++i)
        image[i] = char((i * 7 + 3) & 0xFF);
    return image;
}

// Returns the path even if the file could not be opened. An existing file of that name is
// replaced, and the content is on disk when the caller gets the path, because the QFile is closed
// on return. Empty bytes give an empty file, which the USB tests use as the device path.
QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return file.fileName();
}

// One emission of signalPowerNotification, with the code as a plain int so that tests can compare
// it with numbers.
struct Notification
{
    int code;
    QString text;
};

// Keeps the order of emission, which conditionsBecomeNotifications() relies on when it checks
// entries by index.
QList<Notification> notificationsOf(const QSignalSpy &spy)
{
    QList<Notification> list;
    for (const QList<QVariant> &args : spy)
        list.append({args.at(0).value<TPowerNotificationCodes>(), args.at(1).toString()});
    return list;
}

// The options are stored in these settings and a new driver reads them, so this has to run before
// a driver is created. Otherwise monitoring switched on by one test would be on in the next.
void clearSettings()
{
    QSettings(UtilsSingleInstance::getOrganization(), UtilsSingleInstance::getApplicationName())
            .clear();
}

} // namespace

// Each test gets a fresh driver with cleared settings, selected on the network probe that lives
// for the whole run. The update tests then create a USB probe and select that instead. Most tests
// change the simulated module, trigger a command or a reading, and look at what reaches the pages,
// the signals or the module's own state. Cleanup order matters: the driver goes first, then
// objects deleted late, then the USB probe, and the fake HID backend last.
class TestPowerFirboardDriver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void commandsReachTheModuleAndReadingsThePages();
    void conditionsBecomeNotifications();
    void thresholdsNotifyOnEveryReading_data();
    void thresholdsNotifyOnEveryReading();
    void otherLengthIsIgnored();
    void optionsDriveMonitoring();
    void readingPagesSayWhenMonitoringIsOff();
    void readingPagesSayWhenReadingsStop();
    void updateRefusedOverTheNetwork();
    void updateOverUsb_data();
    void updateOverUsb();
    void malformedContainerSendsNothing();
    void refusedActivationEndsTheUpdate();

private:
    // One reading now, and its arrival.
    bool readOnce();
    void selectNetworkProbe();
    void selectUsbProbe();

    HalvaneInterface *engine = nullptr;
    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;
    // Declared before usbProbe, which is built on a reference to it, so members destroyed in
    // reverse order also go the right way round.
    std::unique_ptr<FakeHidBackend> fakeHid;
    // Set by the update tests over USB and null in the others; cleanup() removes it after each
    // test.
    std::unique_ptr<SimUsbProbe> usbProbe;
    QTemporaryDir dir;
    std::unique_ptr<PowerFirboardDriver> driver;
};

void TestPowerFirboardDriver::initTestCase()
{
    // The notification kind and the fake backend are both in place before the engine starts.
    HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
    fakeHid = std::make_unique<FakeHidBackend>();
    engine = InitializeHalvane(QString(), QString());
    // 1 is the module type of the Firboard, the same value the USB probes get through
    // featureListWithModuleType(1).
    probe = startProbe(host, 1);
    QVERIFY(probe);
}

void TestPowerFirboardDriver::selectNetworkProbe()
{
    reselect(engine, probe);
}

// Needs usbProbe to exist, as its feature list is passed on. The serial must be the one given in
// the probe's settings, "SIMPWR01", since the selection names the probe by it.
void TestPowerFirboardDriver::selectUsbProbe()
{
    TSelectedDevice device;
    device.linkType = COMMUNICATION_USB_HID;
    device.productId = kProbeProductId;
    std::memcpy(device.serialNumber, "SIMPWR01", 8);
    engine->SelectDevice(device, usbProbe->core().featureList());
}

// The order counts: settings are cleared before the driver reads them, and the probe is selected
// before the driver is told that a device exists. Default measured values replace whatever the
// previous test left in the module.
void TestPowerFirboardDriver::init()
{
    clearSettings();
    probe->core().setPowerFirboard(SimFirboardReading::Measured());
    selectNetworkProbe();
    driver = std::make_unique<PowerFirboardDriver>();
    driver->initializeMonitoring();
    driver->slotSelectedDeviceExists(true);
}

// The driver and its late-deleted objects go while the USB probe they may have worked with still
// exists.
void TestPowerFirboardDriver::cleanup()
{
    driver.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    usbProbe.reset();
}

void TestPowerFirboardDriver::cleanupTestCase()
{
    driver.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fakeHid.reset();
}

// Returns false if an earlier reading does not end in time or no data arrives. It first waits for
// a running reading, so the new one is requested while the worker is free.
bool TestPowerFirboardDriver::readOnce()
{
    QSignalSpy data(driver.get(), &PowerFirboardDriver::signalDataReceived);
    PowerMonitoringWorker *worker = driver->getMonitoringWorker();
    if (!QTest::qWaitFor([worker] { return !worker->isReadingInFlight(); }, TestWaits::kAnswerMs))
        return false;
    worker->slotUpdateReadings();
    // wait() reacts just to signals that arrive while it runs, so the second condition covers data
    // already recorded by the spy.
    return data.wait(TestWaits::kAnswerMs) || !data.isEmpty();
}

void TestPowerFirboardDriver::commandsReachTheModuleAndReadingsThePages()
{
    SimFirboardReading::Measured measured;
    // With these values the inputs page has to show the battery as the active source, connected
    // and discharging; the labels are checked after readOnce() below.
    measured.activeSources = 4;
    measured.batteryVolts = 3.7f;
    measured.batteryAmps = 0.25f;
    probe->core().setPowerFirboard(measured);

    PowerDockbusControlWidget *socket3 = driver->firboardOutputs()->socket(3)->getControlWidget();
    QVERIFY(!socket3->switch5V()->isChecked());
    // Emitting the signal does not toggle the button by itself, so the test does not set the
    // checked state it waits for later.
    emit socket3->switch5V()->clicked(false);
    QTRY_COMPARE_WITH_TIMEOUT(probe->core().powerState().outputs.value(9), 1u,
                              TestWaits::kAnswerMs);
    // The reading after the command shows the line on.
    QTRY_VERIFY_WITH_TIMEOUT(socket3->switch5V()->isChecked(), TestWaits::kAnswerMs);

    // The board supply takes a new voltage while it is off.
    QSignalSpy ended(driver.get(), &PowerDriver::signalBlockSignals);
    PowerSwitchWidget *board = driver->firboardOutputs()->boardTargetWidget()->boardTargetRow();
    // The argument is the state before the click, so the command is its opposite: false above
    // turned output 9 on, and true here turns output 13 off.
    board->slotSwitchClicked(true);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, TestWaits::kAnswerMs);
    // Off is the precondition for the next step, which changes the voltage of this same supply.
    QCOMPARE(probe->core().powerState().outputs.value(13), 0u);
    board->slotValueChanged(2.5);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, TestWaits::kAnswerMs);
    // A refused or failed voltage command would have left a message over the page.
    QVERIFY(dialogMessages(driver->firboardOutputs()).isEmpty());
    QCOMPARE(probe->core().powerState().voltages.value(13), 2.5f);

    QVERIFY(readOnce());
    PowerFirboardInputsWidget *inputs = driver->firboardInputs();
    QCOMPARE(inputs->findChild<QLabel *>("label_activePowerSource")->text(),
             QStringLiteral("Battery"));
    QCOMPARE(inputs->findChild<QLabel *>("label_battConnectionStatus")->text(),
             QStringLiteral("Connected"));
    QCOMPARE(inputs->findChild<QLabel *>("label_battChargingStatus")->text(),
             QStringLiteral("Discharging"));
    QVERIFY(!driver->currentData().BoardTargetPowerOn);

    // The probe goes: readings are cleared and the pages covered.
    driver->slotSelectedDeviceExists(false);
    // An empty label shows that the old value is cleared and not just greyed out.
    QCOMPARE(inputs->findChild<QLabel *>("label_activePowerSource")->text(), QString());
    QVERIFY(!inputs->isEnabled());
    QVERIFY(!driver->update()->isEnabled());
}

void TestPowerFirboardDriver::conditionsBecomeNotifications()
{
    SimFirboardReading::Measured measured;
    // Two conditions in one reading give two notifications in the same order, and a log row for
    // each.
    measured.statusCodes = {3, 13};
    probe->core().setPowerFirboard(measured);
    QSignalSpy notified(driver.get(), &PowerDriver::signalPowerNotification);
    QSignalSpy count(driver.get(), &PowerDriver::signalNumberOfNotificationsChanged);
    QVERIFY(readOnce());
    QList<Notification> seen = notificationsOf(notified);
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).code, 3);
    QCOMPARE(seen.at(0).text, QStringLiteral("USB voltage under limit"));
    QCOMPARE(seen.at(1).code, 13);
    QCOMPARE(seen.at(1).text, QStringLiteral("Temperature over limit"));
    PowerNotificationData *log = driver->notifications()->model();
    QCOMPARE(log->rowCount(), 2);
    QCOMPARE(log->getItem(0, 2), QStringLiteral("USB voltage under limit"));
    // Column 1 holds the code as four hex digits, so 13 reads 0x000D; column 2 holds the text.
    QCOMPARE(log->getItem(1, 1), QStringLiteral("0x000D"));
    // The last count announced is the number of rows in the log.
    QCOMPARE(count.last().at(0).toInt(), 2);

    // A lasting condition is reported again; none reported is "Status OK" and no row.
    QVERIFY(readOnce());
    QCOMPARE(log->rowCount(), 4);
    probe->core().setPowerFirboard(SimFirboardReading::Measured());
    // Emptied so that the checks below see the third reading alone.
    notified.clear();
    QVERIFY(readOnce());
    seen = notificationsOf(notified);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).code, 0);
    QCOMPARE(seen.at(0).text, QStringLiteral("Status OK"));
    QCOMPARE(log->rowCount(), 4);
}

void TestPowerFirboardDriver::thresholdsNotifyOnEveryReading_data()
{
    QTest::addColumn<float>("current");
    QTest::addColumn<int>("raised");
    // A current equal to the threshold of 150 raises nothing; it has to be above it. The second
    // row expects 2 because the test takes two readings and each one notifies again.
    QTest::newRow("150.0") << 150.0f << 0;
    QTest::newRow("150.5") << 150.5f << 2;
}

void TestPowerFirboardDriver::thresholdsNotifyOnEveryReading()
{
    QFETCH(float, current);
    QFETCH(int, raised);
    SimFirboardReading::Measured measured;
    // The array counts from 0 and socket() from 1, so index 1 is socket 2, whose threshold is set
    // below.
    measured.socket5VMa[1] = current;
    probe->core().setPowerFirboard(measured);
    driver->firboardOutputs()->socket(2)->getControlWidget()->setThreshold5V(150.0);
    // Index 1 switches threshold notifications on; the cleared settings would leave them at their
    // default.
    driver->options()
            ->findChild<QComboBox *>("comboBox_thresholdNotifications")
            ->setCurrentIndex(1);
    QSignalSpy notified(driver.get(), &PowerDriver::signalPowerNotification);
    QVERIFY(readOnce());
    QVERIFY(readOnce());
    int threshold = 0;
    for (const Notification &n : notificationsOf(notified)) {
        // Other notifications arrive as well, such as "Status OK" for a reading without
        // conditions, so this one is counted by its code.
        if (n.code == 0x8016) {
            ++threshold;
            QCOMPARE(n.text, QStringLiteral("dockBus 2 5V rail current over threshold"));
        }
    }
    QCOMPARE(threshold, raised);
}

void TestPowerFirboardDriver::otherLengthIsIgnored()
{
    QSignalSpy data(driver.get(), &PowerFirboardDriver::signalDataReceived);
    QSignalSpy notified(driver.get(), &PowerDriver::signalPowerNotification);
    // One byte too short here and, with two bytes added below, one byte too long. Both must be
    // dropped whole: no data signal, no notification and no log row.
    QByteArray reading(PowerFirboardReading::kLength - 1, '\0');
    reading[0] = 1;
    reading[2] = 3;
    // The slot is called directly, so a length can be given that does not depend on the simulated
    // module.
    driver->slotUpdateMonitoringData(reading);
    driver->slotUpdateMonitoringData(reading + QByteArray(2, '\0'));
    QCOMPARE(data.size(), 0);
    QCOMPARE(notified.size(), 0);
    QCOMPARE(driver->notifications()->model()->rowCount(), 0);
}

// With monitoring off the reading pages say that their values are not read and where monitoring
// is turned on; with it on they say nothing of it.
void TestPowerFirboardDriver::readingPagesSayWhenMonitoringIsOff()
{
    const QList<QWidget *> pages{driver->firboardInputs(), driver->firboardOutputs()};
    // True when the notes on both pages are in the wanted state. The pages are never shown, so
    // isHidden() is used, which tells whether the note itself was hidden. The text is compared in
    // both states, so a hidden note has to carry it too.
    const auto noteShown = [&pages](bool shown) {
        for (QWidget *page : pages) {
            auto *note = page->findChild<PowerMonitoringOffNote *>("label_monitoringOff");
            if (!note || note->isHidden() == shown)
                return false;
            if (note->text() != PowerMonitoringOffNote::kText)
                return false;
        }
        return true;
    };
    // With cleared settings monitoring is off, so the note is there from the start.
    QVERIFY(noteShown(true));
    QVERIFY(PowerMonitoringOffNote::kText.contains("Monitoring is off"));
    QVERIFY(PowerMonitoringOffNote::kText.contains("Power > Options > Monitoring"));
    auto *enabled = driver->options()->findChild<QComboBox *>("comboBox_monitoringEnabled");
    enabled->setCurrentIndex(1);
    QVERIFY(noteShown(false));
    enabled->setCurrentIndex(0);
    QVERIFY(noteShown(true));

    // A driver that starts with monitoring on says nothing of it.
    enabled->setCurrentIndex(1);
    // The old driver and its late-deleted objects are gone before the next driver is built, which
    // then starts from the saved option.
    driver.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    driver = std::make_unique<PowerFirboardDriver>();
    driver->initializeMonitoring();
    // The pages in the first list belonged to the old driver and are gone with it. The lambda
    // still refers to that list, so the new pages are checked by hand.
    const QList<QWidget *> next{driver->firboardInputs(), driver->firboardOutputs()};
    for (QWidget *page : next)
        QVERIFY(page->findChild<PowerMonitoringOffNote *>("label_monitoringOff")->isHidden());
}

// A reading that fails (here the probe closes its link) leaves the last values with a line that
// says the readings stopped, why, and when the values shown were read; the next reading that
// succeeds takes the line away.
void TestPowerFirboardDriver::readingPagesSayWhenReadingsStop()
{
    SimFirboardReading::Measured measured;
    measured.activeSources = 4;
    measured.batteryVolts = 3.7f;
    probe->core().setPowerFirboard(measured);
    // A reading has to succeed first: it supplies the values that stay on the pages and the time
    // the line later gives for them.
    QVERIFY(readOnce());
    const QList<QWidget *> pages{driver->firboardInputs(), driver->firboardOutputs()};
    // Looks the labels up anew on each call. A missing label gives a null entry, which the first
    // loop checks before using it.
    const auto notes = [&pages] {
        QList<QLabel *> found;
        for (QWidget *page : pages)
            found.append(page->findChild<QLabel *>("label_readingsStopped"));
        return found;
    };
    for (QLabel *note : notes())
        QVERIFY(note && note->isHidden());

    // The link closes at the module's reading, after the probe took the login.
    SimFault closing;
    closing.kind = SimFault::Kind::CloseConnection;
    closing.filter = SimRequestFilter::control(5);
    closing.count = -1;
    probe->core().injectFault(closing);
    PowerMonitoringWorker *worker = driver->getMonitoringWorker();
    QSignalSpy failed(worker, &PowerMonitoringWorker::signalReadingFailed);
    worker->slotUpdateReadings();
    // The failure may already be recorded when the wait begins, hence the second condition.
    const bool ended = failed.wait(TestWaits::kAnswerMs) || !failed.isEmpty();
    // Cleared before the check, because a failed QVERIFY returns at once and init() here does not
    // clear faults. The closed link would then break the following tests.
    probe->core().clearFaults();
    QVERIFY(ended);
    // The reason has to name the probe by its debug port, which is known only at run time.
    const QString named = QStringLiteral(":%1 stopped answering during the power readings.")
                                  .arg(probe->debugPort());
    for (QLabel *note : notes()) {
        QVERIFY(!note->isHidden());
        QVERIFY2(note->text().startsWith("The readings stopped at ") && note->text().contains(named)
                         && note->text().contains("The values shown were read at "),
                 qPrintable(note->text()));
    }
    // The values stay, marked by the line.
    QCOMPARE(driver->firboardInputs()->findChild<QLabel *>("label_activePowerSource")->text(),
             QStringLiteral("Battery"));

    // The fault is gone, so this reading succeeds on the same driver and worker and both lines
    // must disappear.
    QVERIFY(readOnce());
    for (QLabel *note : notes())
        QVERIFY(note->isHidden());
}

void TestPowerFirboardDriver::optionsDriveMonitoring()
{
    PowerMonitoringWorker *worker = driver->getMonitoringWorker();
    QVERIFY(!worker->isActive());
    auto *enabled = driver->options()->findChild<QComboBox *>("comboBox_monitoringEnabled");
    auto *period = driver->options()->findChild<QDoubleSpinBox *>("doubleSpinBox_monitoringPeriod");
    // Index 1 is "Enabled", and it starts the worker at once without any other step.
    enabled->setCurrentIndex(1);
    QVERIFY(worker->isActive());
    // The default period: the page works in seconds and the worker in milliseconds, so 2 s gives
    // 2000 and the 10 s set below gives 10000.
    QCOMPARE(worker->monitoringPeriod(), 2000);
    period->setValue(10);
    // setValue() does not emit editingFinished() on its own, so the test emits it to have the new
    // period taken over.
    emit period->editingFinished();
    QCOMPARE(worker->monitoringPeriod(), 10000);
    QVERIFY(worker->isActive());

    // Values survive a restart: the next driver reads them and monitors at once.
    driver.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    driver = std::make_unique<PowerFirboardDriver>();
    driver->initializeMonitoring();
    QVERIFY(driver->getMonitoringWorker()->isActive());
    QCOMPARE(driver->getMonitoringWorker()->monitoringPeriod(), 10000);
    QCOMPARE(driver->options()->findChild<QComboBox *>("comboBox_monitoringEnabled")->currentText(),
             QStringLiteral("Enabled"));
    // The probe goes: monitoring stops; it comes back: monitoring starts again.
    driver->slotSelectedDeviceExists(false);
    // Losing the probe stops the worker but leaves the option on, which is why its return starts
    // monitoring again.
    QVERIFY(!driver->getMonitoringWorker()->isActive());
    driver->slotSelectedDeviceExists(true);
    QVERIFY(driver->getMonitoringWorker()->isActive());
    driver->options()->findChild<QComboBox *>("comboBox_monitoringEnabled")->setCurrentIndex(0);
    QVERIFY(!driver->getMonitoringWorker()->isActive());
}

void TestPowerFirboardDriver::updateRefusedOverTheNetwork()
{
    PowerUpdateWidget *page = driver->update();
    // A valid file, so that the button is enabled and the refusal can come only from the kind of
    // link.
    page->setFirmwareFile(writeFile(dir, "valid", container(image1984())));
    // Monitoring is switched on so that the check below can show that a refused update leaves it
    // running.
    driver->options()->findChild<QComboBox *>("comboBox_monitoringEnabled")->setCurrentIndex(1);
    selectNetworkProbe();
    QVERIFY(page->updateButton()->isEnabled());
    page->updateButton()->click();
    QCOMPARE(dialogMessages(page),
             QStringList({"You must use USB interface to update Power Module firmware."}));
    QVERIFY(!page->runningWorker());
    QVERIFY(driver->getMonitoringWorker()->isActive());
    // The refusal comes before the module is touched: its bootloader was not activated.
    QCOMPARE(probe->core().powerState().bootloaderActivations, 0);
}

void TestPowerFirboardDriver::updateOverUsb_data()
{
    QTest::addColumn<QString>("outcome");
    // All three rows get as far as the activated bootloader. They differ in the answer to the
    // dialog and in whether a written block is damaged.
    QTest::newRow("accepted") << "accept";
    QTest::newRow("declined") << "decline";
    QTest::newRow("block corrupted") << "corrupt";
}

void TestPowerFirboardDriver::updateOverUsb()
{
    QFETCH(QString, outcome);
    SimProbeSettings settings;
    settings.serial = "SIMPWR01";
    settings.featureList = SimPowerBoards::featureListWithModuleType(1);
    usbProbe = std::make_unique<SimUsbProbe>(*fakeHid, writeFile(dir, "hidraw-pm", {}), settings);
    if (outcome == "corrupt") {
        SimPowerModule::BootloaderFaults faults;
        faults.corruptBlock = 1;
        usbProbe->core().setPowerBootloaderFaults(faults);
    }
    selectUsbProbe();
    PowerUpdateWidget *page = driver->update();
    const QByteArray image = image1984();
    page->setFirmwareFile(writeFile(dir, "valid", container(image)));
    QTRY_VERIFY(page->updateButton()->isEnabled());

    QSignalSpy started(page, &PowerUpdateWidget::signalBootloadingStarted);
    QSignalSpy finished(page, &PowerUpdateWidget::signalBootloadingFinished);
    page->updateButton()->click();
    QVERIFY(page->runningWorker());
    QVERIFY(!page->updateButton()->isEnabled());
    // The runner belongs to the worker that the click created, so these two spies cannot be set up
    // earlier.
    QSignalSpy progress(page->runningWorker()->operationRunner(),
                        &UtilsHalvaneThread::SignalOperationProgress);
    QSignalSpy log(page->runningWorker()->operationRunner(),
                   &UtilsHalvaneThread::SignalOperationLogMessage);
    QCOMPARE(started.size(), 1);
    QVERIFY(!driver->getMonitoringWorker()->isActive());
    // The question comes after the activation, not before it: the module is already in its
    // bootloader when the dialog is up. Declining therefore still needs a reset to bring it back.
    QTRY_VERIFY_WITH_TIMEOUT(page->lastDialog(), TestWaits::kAnswerMs);
    QCOMPARE(page->lastDialog()->getAcceptButton()->text(), QStringLiteral("START BOOTLOADING"));
    QCOMPARE(usbProbe->core().powerState().bootloaderActivations, 1);
    if (outcome == "decline")
        page->lastDialog()->getCancelButton()->click();
    else
        page->lastDialog()->getAcceptButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kAnswerMs);

    const SimPowerModule::State state = usbProbe->core().powerState();
    // One reset in each of the three outcomes, including the declined one, where nothing was
    // erased or written.
    QCOMPARE(state.resetCount, 1);
    if (outcome == "decline") {
        QCOMPARE(state.eraseSectors, 0u);
        QCOMPARE(state.blocksWritten, 0);
    } else {
        QCOMPARE(state.eraseFirst, kImageAddress);
        QCOMPARE(state.eraseSectors, 1u);
        // The 1984-byte image fits in one sector and takes two blocks. Progress therefore reads 50
        // after the first and 100 after the second, also in the run with the damaged block, which
        // is noticed only when the data is verified.
        QCOMPARE(state.blocksWritten, 2);
        QList<int> percents;
        for (const QList<QVariant> &args : progress) {
            // Negative values are not percentages and are left out of the comparison.
            if (args.at(0).toInt() >= 0)
                percents << args.at(0).toInt();
        }
        QCOMPARE(percents, QList<int>({50, 100}));
        QStringList lines;
        for (const QList<QVariant> &args : log)
            lines << args.at(0).toString();
        QVERIFY2(lines.contains(outcome == "accept"
                                        ? QStringLiteral("Write operation done and verified.")
                                        : QStringLiteral("File not verified.")),
                 qPrintable(lines.join('|')));
        // Just the accepted run can compare the flash, as the other one that gets here has a
        // damaged block.
        if (outcome == "accept")
            QCOMPARE(state.flash.left(image.size()), image);
    }
    // Monitoring resumes once: the timer runs again without the worker becoming active.
    QVERIFY(driver->getMonitoringWorker()->isTimerRunning());
    QVERIFY(!driver->getMonitoringWorker()->isActive());
    // The worker may outlive the finished signal for a moment, so its end is waited for before the
    // button is checked.
    QTRY_VERIFY(!page->runningWorker());
    QVERIFY(page->updateButton()->isEnabled());
}

void TestPowerFirboardDriver::malformedContainerSendsNothing()
{
    SimProbeSettings settings;
    settings.serial = "SIMPWR01";
    settings.featureList = SimPowerBoards::featureListWithModuleType(1);
    usbProbe = std::make_unique<SimUsbProbe>(*fakeHid, writeFile(dir, "hidraw-pm", {}), settings);
    selectUsbProbe();
    PowerUpdateWidget *page = driver->update();
    // container() gives the file a matching checksum and version length, so what sets it apart
    // from a valid one is the image: 1000 equal bytes in place of 1984.
    page->setFirmwareFile(writeFile(dir, "short", container(QByteArray(1000, '\x11'))));
    QCOMPARE(page->findChild<QLabel *>("label_availableVersion")->text(),
             QStringLiteral("Firmware not available."));
    QVERIFY(!page->updateButton()->isEnabled());
    // click() does nothing on a disabled button, so neither a worker nor a request to the module
    // may follow.
    page->updateButton()->click();
    QVERIFY(!page->runningWorker());
    QTest::qWait(TestWaits::kSilenceMs);
    QCOMPARE(usbProbe->core().powerState().bootloaderActivations, 0);
}

void TestPowerFirboardDriver::refusedActivationEndsTheUpdate()
{
    SimProbeSettings settings;
    settings.serial = "SIMPWR01";
    settings.featureList = SimPowerBoards::featureListWithModuleType(1);
    usbProbe = std::make_unique<SimUsbProbe>(*fakeHid, writeFile(dir, "hidraw-pm", {}), settings);
    SimPowerModule::BootloaderFaults faults;
    // The module turns down the very first step of the update, before the dialog that asks whether
    // to start.
    faults.refuseActivation = true;
    usbProbe->core().setPowerBootloaderFaults(faults);
    selectUsbProbe();
    PowerUpdateWidget *page = driver->update();
    page->setFirmwareFile(writeFile(dir, "valid", container(image1984())));
    QTRY_VERIFY(page->updateButton()->isEnabled());
    QSignalSpy finished(page, &PowerUpdateWidget::signalBootloadingFinished);
    page->updateButton()->click();
    // The finished signal also comes after a failure. Without it the page and monitoring would
    // have no sign that the update is over.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kAnswerMs);
    // The failure is shown over the page, nothing is written, and monitoring resumes once.
    QTRY_VERIFY(!dialogMessages(page).isEmpty());
    const SimPowerModule::State state = usbProbe->core().powerState();
    QCOMPARE(state.bootloaderActivations, 0);
    QCOMPARE(state.blocksWritten, 0);
    // No reset here, unlike in the declined update: the module never entered its bootloader, so
    // there is nothing to leave.
    QCOMPARE(state.resetCount, 0);
    QVERIFY(driver->getMonitoringWorker()->isTimerRunning());
    QVERIFY(!driver->getMonitoringWorker()->isActive());
}

// The moc output for the class with Q_OBJECT follows here because the class is defined in this
// .cpp file.
POWER_TEST_MAIN(TestPowerFirboardDriver)
#include "tst_powerfirboarddriver.moc"
