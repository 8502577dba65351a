// Picture program: the suite's main window with a probe in the status bar and two notifications
// pending, the status bar of a USB link, the notification list, the quick toolbar open above the options page, and the memory
// view the FLASH button opens with both tabs.
// The engine is the tests' fake engine; the PNGs go into the folder given as the first argument.

#include "customstatusbar.h"
#include "memorybuffer.h"
#include "memorymanager.h"
#include "memoryviewdialog.h"
#include "statusbarnotificationdialog.h"
#include "suitepicturewindow.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetmemorymodel.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "utilssidebar.h"
#include "utilsnotifications.h"
#include "utilssourcefile.h"

#include <QTabWidget>
#include <QToolButton>

namespace {
// Long enough for the sidebar's, the page stack's and the dialogs' animations.
constexpr int kSettleMs = 1500;
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir &home = SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);
    const QString part = QStringLiteral("STM32SIM64");
    if (!SuiteTestHarness::seedChosenPart(home, part))
        return 1;
    const QString source = SuiteTestHarness::writeFile(
            home, "firmware.bin",
            QByteArray("BRISKTAP memory view picture: ") + SuiteTestHarness::pattern(200));
    if (source.isEmpty())
        return 1;

    FakeEngine engine;
    engine.prepareDescriptor(part);
    engine.setBoolResult("CheckIfDeviceExists", true);
    SuiteTestHarness::EngineLease lease(&engine);

    int status = 0;
    auto save = [&status, &outDir](QWidget *widget, const char *name) {
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(widget, outDir + "/" + name))
            status = 1;
    };
    {
        SuiteWindow window;
        showSuiteWindow(window, engine, part, source);
        UtilsNotifications::getInstance().addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        UtilsNotifications::getInstance().addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
        save(&window, "suite_statusbar_probe.png");

        auto *bar = window.findChild<CustomStatusbar *>();
        emit engine.SignalPairedStatus(DEVICE_LINK_AVAILABLE, QStringLiteral("BRISKTAP-USB-0007"),
                                       COMMUNICATION_USB_HID);
        SuiteTestHarness::settle(kSettleMs);
        if (!bar->grab().save(outDir + "/suite_statusbar_usb.png", "PNG"))
            status = 1;
        bar->findChild<QToolButton *>("toolButton_notificationIcon")->click();
        save(&window, "suite_notification_list.png");
        if (bar->notificationList())
            bar->notificationList()->slotClose();
        SuiteTestHarness::settle(kSettleMs);

        // Any page but the programming page opens the quick toolbar above it.
        window.getSidebar()->slotShowWidget(window.getTargetOptionsPage());
        save(&window, "suite_toolbar_options_page.png");
        window.getSidebar()->slotShowWidget(window.getProgrammingPage());
        SuiteTestHarness::settle(kSettleMs);

        // As a READ of the part holding the source leaves the image read from it.
        TargetMemoryModel *images = window.getProgrammingPage()->getMemoryModel();
        MemoryManager *read = images->getMemory(TargetMemoryModel::TARGET_MEMORY);
        QFile written(source);
        if (!read || !read->getSection(CODE) || !written.open(QIODevice::ReadOnly))
            return 1;
        read->setBuffer(CODE, new MemoryBuffer(written.readAll(),
                                               read->getSection(CODE)->getStartAddress()));
        read->fillBuffersWithEmptyWords(false);
        images->setReadResult(true);
        window.getProgrammingPage()->findChild<QToolButton *>("toolButton_code")->click();
        auto *view = window.getProgrammingPage()->findChild<MemoryViewDialog *>();
        if (!view)
            return 1;
        view->move(80, 60);
        save(view, "suite_memory_view_target.png");
        view->findChild<QTabWidget *>("tabWidget_codeView")->setCurrentIndex(1);
        save(view, "suite_memory_view_source.png");
        view->close();
    }
    return status;
}
