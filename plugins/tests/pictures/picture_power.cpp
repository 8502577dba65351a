// Picture program: the Alderboard's outputs page in the suite's dark theme, as it shows after a
// reading of a simulated probe carrying the board (supply on at 5.0 V, charger on at 500 mA,
// voltage reference set); saved as a PNG into the folder given as the first argument.

#include "poweralderboarddriver.h"
#include "powermonitoringworker.h"
#include "powertestsupport.h"
#include "optionswidget.h"
#include "suitetestharness.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QSignalSpy>

int main(int argc, char **argv)
{
    PowerTestSupport::prepareEnvironment();
    QApplication app(argc, argv);
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);

    SimNetworkHost host;
    SimNetworkProbe *probe = PowerTestSupport::startProbe(host, 4);
    if (!probe)
        return 1;
    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    PowerTestSupport::reselect(engine, probe);

    int status = 1;
    {
        PowerAlderboardDriver driver;
        driver.initializeMonitoring();
        QWidget window;
        window.setObjectName(QStringLiteral("centralWidget"));
        window.setStyleSheet(OptionsWidget::themedStyleSheet(QStringLiteral("theme_dark")));
        auto *layout = new QHBoxLayout(&window);
        layout->addWidget(driver.getOutputsWidget());
        window.resize(640, 420);
        window.move(40, 40);
        window.show();

        // Each command ends with a reading; the last one shows them all.
        QSignalSpy readings(driver.getMonitoringWorker(),
                            &PowerMonitoringWorker::signalDataReceived);
        driver.slotSwitchPowerOutput(false, 13);
        readings.wait(TestWaits::kAnswerMs);
        driver.slotSetVoltage(5.0, 13);
        readings.wait(TestWaits::kAnswerMs);
        driver.slotSetVoltage(2.048, 17);
        readings.wait(TestWaits::kAnswerMs);
        driver.slotSetVoltage(500, 16);
        readings.wait(TestWaits::kAnswerMs);
        driver.slotSwitchPowerOutput(true, 16);
        readings.wait(TestWaits::kAnswerMs);
        driver.slotSwitchPowerOutput(true, 13);
        readings.wait(TestWaits::kAnswerMs);
        SuiteTestHarness::settle(500);
        if (readings.size() >= 6
            && SuiteTestHarness::savePicture(&window, outDir + "/power_alderboard_outputs.png"))
            status = 0;
        driver.getMonitoringWorker()->slotStopMonitoring();
        SuiteTestHarness::settle(200);
    }
    DeInitializeHalvane();
    return status;
}
