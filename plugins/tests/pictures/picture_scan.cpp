// Picture program: the suite's real main window on the scan plug-in's programmer page with two
// probes found, its Options tab, and the link password dialog a refused Wi-Fi login opens; saved
// as PNGs into the folder given as the first argument. The engine is the tests' fake engine, so
// the probes and the refused login are scripted and nothing goes on the network.

#include "picturekit.h"
#include "scanprogdevicewidget.h"
#include "scantestsupport.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilsdialog.h"
#include "utilssidebar.h"

#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {
// Long enough for the sidebar's and the page stack's animations.
constexpr int kSettleMs = 1500;

template<typename Condition> bool waitFor(Condition condition)
{
    for (int waited = 0; waited < 20000; waited += 100) {
        if (condition())
            return true;
        SuiteTestHarness::settle(100);
    }
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir &home = SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);
    const QString part = QStringLiteral("STM32SIM64");
    if (!SuiteTestHarness::seedChosenPart(home, part))
        return 1;
    {
        auto settings = SuiteTestHarness::suiteSettings();
        settings.setValue("Network Addresses/RemoteEnabled", true);
        settings.setValue("Network Addresses/Address0", "127.0.0.3");
    }

    FakeEngine engine;
    engine.prepareDescriptor(part);
    engine.setBoolResult("CheckIfDeviceExists", true);
    using ScanTestSupport::Probe;
    const Probe bench{"QF2K31-0042", "Bench probe", 0x7F000002, 0, -58, 49002, 49003, {}};
    const Probe lab{
            "QF2K31-0107", "Lab probe (link password)", 0x7F000003, 0, -67, 49002, 49003, {}};
    ScanTestSupport::answerScans(
            engine, {{COMMUNICATION_NETWORK, {bench, lab}}, {COMMUNICATION_USB_HID, {bench}}});
    engine.setStatus("GetDeviceConfiguration", 14);
    engine.setDelay("ScanDevices", 300);
    SuiteTestHarness::EngineLease lease(&engine);

    int status = 0;
    {
        SuiteWindow window;
        emit engine.SignalMcuChanged(QStringLiteral("ST"), part);
        // The programmer page, registered as the plug-in registers it.
        UtilsSidebar *sidebar = window.getSidebar();
        auto *page = new ScanProgDeviceWidget(nullptr, &engine);
        sidebar->updateConnection(page, nullptr, 0, sidebar->getSidebarItemId_halvane());
        window.move(40, 40);
        window.resize(1280, 800);
        window.show();
        sidebar->slotShowWidget(page);
        SuiteTestHarness::settle(kSettleMs);

        auto *list = page->findChild<QListWidget *>("listWidget_devices");
        page->findChild<QToolButton *>("toolButton_scanDevices")->click();
        if (!waitFor([&] { return list->count() == 2; }))
            status = 1;
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/scan_list_two_probes.png"))
            status = 1;

        auto *tabs = page->findChild<QTabWidget *>("tabWidget");
        tabs->setCurrentIndex(1);
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/scan_options.png"))
            status = 1;
        tabs->setCurrentIndex(0);
        SuiteTestHarness::settle(500);

        QWidget *row = list->itemWidget(list->item(1));
        row->findChild<QToolButton *>("toolButton_wifi")->click();
        UtilsDialog *dialog = nullptr;
        if (!waitFor([&] { return (dialog = page->findChild<UtilsDialog *>()) != nullptr; }))
            status = 1;
        if (dialog) {
            if (auto *field = dialog->findChild<QLineEdit *>())
                field->setText(QStringLiteral("typed secret"));
        }
        SuiteTestHarness::settle(kSettleMs);
        if (!dialog
            || !PictureKit::saveCovered(&window, dialog, outDir + "/scan_password_dialog.png"))
            status = 1;
        if (dialog)
            dialog->reject();
        SuiteTestHarness::settle(500);
    }
    return status;
}
