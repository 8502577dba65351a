// Picture program: the Firboard's pages in the suite's dark theme after readings of a simulated
// probe carrying the board (battery powered, socket lines on, two module conditions and a socket
// over its threshold): the outputs page's two tabs, the inputs, the notification log, and the
// firmware page after a module reporting an older version was updated over the fake USB link;
// saved as PNGs into the folder given as the first argument.

#include "hiddevicenotificationsource.h"
#include "optionswidget.h"
#include "powerdockbuscontrolwidget.h"
#include "powerdockbuswidget.h"
#include "powerfirboarddriver.h"
#include "powermonitoringworker.h"
#include "powertestsupport.h"
#include "powerusbmodule.h"
#include "simcrc32.h"
#include "suitetestharness.h"
#include "utilslogger.h"
#include "utilstabwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>

namespace {

bool readOnce(PowerFirboardDriver &driver)
{
    QSignalSpy data(&driver, &PowerFirboardDriver::signalDataReceived);
    driver.getMonitoringWorker()->slotUpdateReadings();
    return data.wait(TestWaits::kAnswerMs) || !data.isEmpty();
}

bool shoot(QWidget *page, const QString &file, QSize size)
{
    QWidget window;
    window.setObjectName(QStringLiteral("centralWidget"));
    window.setStyleSheet(OptionsWidget::themedStyleSheet(QStringLiteral("theme_dark")));
    auto *layout = new QHBoxLayout(&window);
    QWidget *previousParent = page->parentWidget();
    layout->addWidget(page);
    page->show();
    window.resize(size);
    window.move(40, 40);
    window.show();
    // A log shows its lines one after another: the picture waits for the last.
    bool shown = true;
    for (const UtilsLogger *log : page->findChildren<UtilsLogger *>()) {
        shown = QTest::qWaitFor([log] { return log->isAllAnimationsCompleted(); }, 10000)
                && shown;
    }
    SuiteTestHarness::settle(600);
    const bool saved = SuiteTestHarness::savePicture(&window, file) && shown;
    layout->removeWidget(page);
    page->hide();
    page->setParent(previousParent);
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    PowerTestSupport::prepareEnvironment();
    HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
    QApplication app(argc, argv);
    FakeHidBackend fakeHid;
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);

    SimNetworkHost host;
    SimNetworkProbe *probe = PowerTestSupport::startProbe(host, 1);
    if (!probe)
        return 1;
    SimFirboardReading::Measured measured;
    measured.statusCodes = {3, 13};
    measured.activeSources = 4;
    measured.batteryVolts = 3.75f;
    measured.batteryAmps = 0.25f;
    measured.temperature = 41.5f;
    measured.targetCurrentMa = 12.5f;
    measured.boardCurrentMa = 48.0f;
    measured.socket3V3Ma[0] = 35.5f;
    measured.socket5VMa[1] = 150.5f;
    measured.socket5VMa[2] = 80.0f;
    probe->core().setPowerFirboard(measured);
    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    PowerTestSupport::reselect(engine, probe);

    int status = 1;
    {
        PowerFirboardDriver driver;
        driver.initializeMonitoring();
        driver.slotSelectedDeviceExists(true);
        driver.slotSwitchPowerOutput(true, 1);
        readOnce(driver);
        driver.slotSwitchPowerOutput(true, 8);
        readOnce(driver);
        driver.slotSwitchPowerOutput(true, 9);
        readOnce(driver);
        driver.firboardOutputs()->socket(2)->getControlWidget()->setThreshold5V(150.0);
        driver.options()
                ->findChild<QComboBox *>("comboBox_thresholdNotifications")
                ->setCurrentIndex(1);
        const bool read = readOnce(driver);

        QTemporaryDir dir;
        QFile file(dir.filePath("pm_enc"));
        if (file.open(QIODevice::WriteOnly)) {
            // The image the plug-in carries, with a release number as the module's are.
            // Its header carries the image's CRC-32, which the module checks after the write.
            const QByteArray version = "1.3.0";
            const QByteArray image(1984, '\x5A');
            QByteArray header(8, '\0');
            qToLittleEndian<quint32>(simCrc32(image), header.data());
            qToLittleEndian<quint32>(quint32(version.size()), header.data() + 4);
            file.write(header + version + image);
            file.close();
        }
        driver.update()->setFirmwareFile(file.fileName());
        PowerTestSupport::reselect(engine, probe);

        PowerFirboardOutputsWidget *outputs = driver.firboardOutputs();
        bool saved = shoot(outputs, outDir + "/power_firboard_outputs_board.png", {640, 520});
        outputs->tabWidget()->setCurrentIndex(1);
        saved = shoot(outputs, outDir + "/power_firboard_outputs_dockbus.png", {640, 760}) && saved;
        saved = shoot(driver.firboardInputs(), outDir + "/power_firboard_inputs.png", {640, 520})
                && saved;
        saved = shoot(driver.notifications(), outDir + "/power_firboard_log.png", {760, 420})
                && saved;

        // The module's firmware is updated over USB: the same board on a USB link, whose record
        // the engine reads as the suite does when it selects a probe.
        const std::unique_ptr<SimUsbProbe> usbProbe = PowerUsbModule::attachAndSelect(
                engine, fakeHid, dir.filePath("hidraw-pm"), "SIMPWR01",
                {"FB21-004317", "2.1", "1.2.4"});
        const bool configured = usbProbe && PowerUsbModule::readConfiguration(engine);
        const bool updated
                = configured && PowerUsbModule::runUpdate(driver.update(), TestWaits::kAnswerMs);
        saved = shoot(driver.update(), outDir + "/power_firboard_update.png", {640, 460}) && saved;
        if (!configured)
            qWarning("the module's configuration was not read");
        if (!updated)
            qWarning("the module's update did not finish");
        if (read && saved && updated)
            status = 0;
        SuiteTestHarness::settle(200);
    }
    DeInitializeHalvane();
    return status;
}
