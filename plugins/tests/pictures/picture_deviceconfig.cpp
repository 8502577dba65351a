// Picture program: the suite's real main window on the configuration page, its three tabs
// filled from a configuration record; saved as PNGs into the folder given as the first argument.
// The engine is the tests' fake engine, so the record is scripted and nothing goes on the
// network.

#include "deviceconfigtestsupport.h"
#include "deviceconfigwidget.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilssidebar.h"

#include <QTabWidget>

namespace {
// Long enough for the sidebar's and the page stack's animations.
constexpr int kSettleMs = 1500;
} // namespace

int main(int argc, char **argv)
{
    SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);

    FakeEngine engine;
    engine.setBoolResult("CheckIfDeviceExists", true);
    TConfiguration record = DeviceConfigTestSupport::fullRecord();
    DeviceConfigTestSupport::put(record.deviceName, sizeof record.deviceName, "Bench probe 7");
    DeviceConfigTestSupport::put(record.manufacturerName, sizeof record.manufacturerName,
                                 "Qforge Instruments");
    DeviceConfigTestSupport::put(record.serialNumber, sizeof record.serialNumber, "QF2K31-0042");
    DeviceConfigTestSupport::put(record.hardwareVersion, sizeof record.hardwareVersion, "2.1");
    DeviceConfigTestSupport::put(record.firmwareVersion, sizeof record.firmwareVersion, "1.6.7");
    DeviceConfigTestSupport::put(record.stationSsid, sizeof record.stationSsid, "lab-net");
    DeviceConfigTestSupport::put(record.apSsid, sizeof record.apSsid, "BRISKTAP-0042");
    // Link passwords of the lengths people choose; a generated Wi-Fi key of the longest length
    // WPA takes.
    DeviceConfigTestSupport::put(record.debugLinkPassword, sizeof record.debugLinkPassword,
                                 "bench7-debug");
    DeviceConfigTestSupport::put(record.configLinkPassword, sizeof record.configLinkPassword,
                                 "bench7-setup!");
    const QByteArray stationPassword
            = "q7Lr2VxN9cWm4TpK8sYb3HdF6jZa1GuE5nRt0XkC2wPy7QvM4eBh9SfJ3LdA6oU";
    DeviceConfigTestSupport::put(record.stationPassword, sizeof record.stationPassword,
                                 stationPassword);
    record.stationPasswordLength = uint8_t(stationPassword.size());
    engine.setOutput("GetCachedDeviceConfiguration", record);
    SuiteTestHarness::EngineLease lease(&engine);

    int status = 0;
    {
        SuiteWindow window;
        UtilsSidebar *sidebar = window.getSidebar();
        auto *page = new DeviceConfigWidget(nullptr, &engine);
        sidebar->updateConnection(page, nullptr, 1, sidebar->getSidebarItemId_halvane());
        window.move(40, 40);
        window.resize(1280, 800);
        window.show();
        sidebar->slotShowWidget(page);
        page->SlotSelectedDeviceChanged(true);
        page->SlotConfigurationOfDeviceChanged(true);
        page->SlotWifiSignalStrength(DEVICE_LINK_STATE(2), -58);
        SuiteTestHarness::settle(kSettleMs);

        auto *tabs = page->findChild<QTabWidget *>(QStringLiteral("tabWidget"));
        const char *names[] = {"deviceconfig_device_general.png", "deviceconfig_wifi_general.png",
                               "deviceconfig_wifi_mode.png"};
        for (int i = 0; i < 3; ++i) {
            tabs->setCurrentIndex(i);
            SuiteTestHarness::settle(kSettleMs);
            if (!SuiteTestHarness::savePicture(&window, outDir + "/" + QLatin1String(names[i])))
                status = 1;
        }
    }
    return status;
}
