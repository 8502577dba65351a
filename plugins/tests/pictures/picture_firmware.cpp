// Picture program: the suite's main window on the updates page, its suite tab after a check that
// found version 1.8.0 (a fake maintenance tool answers), and its probe firmware tab with one probe
// found in bootloader mode, the question and the update dialog while the image is written; saved
// as PNGs into the folder given as the first argument. The page works on the process's engine, which reaches a
// simulated probe in bootloader mode through the fake HID back end, in process; the window's own
// pages use the tests' fake engine.

#include "firmwarepagefixture.h"
#include "halvaneinterface.h"
#include "scanbootloaderdevicewidget.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "utilslogger.h"
#include "utilsdialogprocessingcontent.h"
#include "utilsprogressbar.h"
#include "utilssidebar.h"
#include "scandeviceinterface.h"
#include "updateapplication.h"
#include "updateswidget.h"
#include "utilstabwidget.h"

#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

namespace {
constexpr int kSettleMs = 1500;

// Hands the firmware page to the updates page, as the scan plug-in does.
class PagePlugin : public ScanDeviceInterface
{
public:
    QPointer<QWidget> page;
    QWidget *getProgWidget() override { return nullptr; }
    QWidget *getBootloaderWidget() override { return page.data(); }
    void slotShowBootloaderWidget() override { }
    void slotShowProgWidget() override { }
};

QString announcingTool(const QTemporaryDir &home)
{
    const QString path = home.filePath("maintenance-tool.sh");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    file.write("#!/bin/sh\necho '<updates><update name=\"Suite\" version=\"1.8.0\" "
               "changes=\"Firmware 1.7.5 for the probe; faster scans over Wi-Fi.\"/>"
               "</updates>'\n");
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    return path;
}

template<typename Condition> bool waitFor(Condition condition)
{
    for (int waited = 0; waited < 20000; waited += 20) {
        if (condition())
            return true;
        SuiteTestHarness::settle(20);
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

    SuiteTestHarness::suiteSettings().setValue(UpdateApplication::kToolSetting,
                                               announcingTool(home));
    FakeEngine fake;
    fake.prepareDescriptor(part);
    SuiteTestHarness::EngineLease lease(&fake);
    FirmwarePageFixture::UsbBench bench(home.filePath("usb0"));
    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    if (!engine)
        return 1;

    int status = 0;
    {
        SuiteWindow window;
        emit fake.SignalMcuChanged(QStringLiteral("ST"), part);
        UtilsSidebar *sidebar = window.getSidebar();
        PagePlugin plugin;
        auto *page = new ScanBootloaderDeviceWidget(nullptr, engine);
        plugin.page = page;
        UpdatesWidget *updates = window.getUpdatesPage();
        updates->setScanPlugin(&plugin);
        window.move(40, 40);
        window.resize(1280, 800);
        window.show();
        // The start-up check found 1.8.0 while another page was shown.
        auto *buttons = updates->findChild<QStackedWidget *>("stackedWidget");
        if (!waitFor([&] { return buttons->currentIndex() == 1; }))
            status = 1;
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/updates_notice.png"))
            status = 1;
        sidebar->slotShowWidget(updates);
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/updates_page_suite.png"))
            status = 1;
        updates->findChild<UtilsTabWidget *>("tabWidget")->setCurrentIndex(1);
        SuiteTestHarness::settle(kSettleMs);

        auto *list = page->findChild<QListWidget *>("listWidget_devices");
        page->setScanWindowSeconds(2);
        page->findChild<QToolButton *>("toolButton_scanDevices")->click();
        if (!waitFor([&] { return list->count() == 1; }))
            status = 1;
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/firmware_page_probe_row.png"))
            status = 1;

        list->itemWidget(list->item(0))->findChild<QToolButton *>("toolButton_usb")->click();
        UtilsDialog *confirm = nullptr;
        if (!waitFor([&] { return (confirm = page->findChild<UtilsDialog *>()) != nullptr; }))
            status = 1;
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/firmware_update_question.png"))
            status = 1;
        // The bar and the log play their steps one after another: the picture is taken while
        // they are on their way.
        if (confirm)
            confirm->getAcceptButton()->click();
        UtilsDialogProcessing *progress = nullptr;
        if (!waitFor([&] {
                progress = page->findChild<UtilsDialogProcessing *>();
                return progress && progress->getContent()->getProgressBar()->value() >= 20;
            }))
            status = 1;
        // Taken once the log's lines are drawn whole, not halfway through one.
        const QPointer<UtilsDialogProcessing> shown(progress);
        waitFor([&] {
            return !shown || shown->getContent()->getLogger()->isAllAnimationsCompleted();
        });
        if (!SuiteTestHarness::savePicture(&window, outDir + "/firmware_update_progress.png"))
            status = 1;
        if (!waitFor([&] { return progress && progress->isEndShown(); }))
            status = 1;
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/firmware_update_done.png"))
            status = 1;
        if (progress)
            progress->reject();
        SuiteTestHarness::settle(500);
    }
    DeInitializeHalvane();
    return status;
}
