// Picture program: the suite's dialogs over the real main window, each taken from what the X
// server shows. scripts/screenshots runs it on Xvfb alone, a display without a compositing
// manager, so every picture is also the proof that the dialogs read there. The engine is the
// tests' fake engine: the quick toolbar's write runs on it over the options page, and the updates
// page shows the spinner of its update check.

#include "optionswidget.h"
#include "suitepicturewindow.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targettoolbarframe.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "utilslogger.h"
#include "utilssidebar.h"
#include "utilssourcefile.h"
#include "utilswaitingspinner.h"
#include "updateswidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>

#include <functional>

namespace {
// Long enough for the sidebar's and the page stack's animations and a dialog's fade-in.
constexpr int kSettleMs = 1500;
constexpr int kWaitLimitMs = 20000;

// What the X server shows where the window is, dialogs over it included.
bool saveScreen(QWidget *window, const QString &file)
{
    const QRect area = window->frameGeometry();
    const QPixmap picture = window->screen()->grabWindow(0, area.x(), area.y(), area.width(),
                                                         area.height());
    return !picture.isNull() && picture.save(file, "PNG");
}

bool waitFor(const std::function<bool()> &condition)
{
    for (int waited = 0; waited < kWaitLimitMs; waited += 100) {
        if (condition())
            return true;
        SuiteTestHarness::settle(100);
    }
    return condition();
}

UtilsDialog *messageShown(SuiteWindow &window, const QString &text)
{
    for (UtilsDialog *dialog : window.findChildren<UtilsDialog *>()) {
        // An answered dialog hides at once and goes with the event loop's next deferred deletions.
        if (!dialog->isVisible())
            continue;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text() == text)
                return dialog;
    }
    return nullptr;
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
    const QString image = SuiteTestHarness::writeFile(home, "blinky.bin",
                                                      SuiteTestHarness::pattern(4096));

    FakeEngine engine;
    engine.prepareDescriptor(part);
    engine.setBoolResult("CheckIfDeviceExists", true);
    engine.setProgress("WriteChip", {10, 35, 60});
    engine.setDelay("WriteChip", 3000);
    SuiteTestHarness::EngineLease lease(&engine);

    int status = 0;
    auto check = [&status](bool ok) {
        if (!ok)
            status = 1;
    };
    {
        SuiteWindow window;
        // The probe the operations run on, as the status bar shows it.
        showSuiteWindow(window, engine, part, image);
        window.getSidebar()->slotShowWidget(window.getOptionsPage());
        SuiteTestHarness::settle(kSettleMs);
        auto *toolbar = window.findChild<TargetToolbarFrame *>();
        auto *write = toolbar->findChild<QToolButton *>("toolButton_write");

        // A write from the quick toolbar, caught while it runs.
        write->click();
        SuiteTestHarness::settle(kSettleMs);
        check(toolbar->isBusy() && saveScreen(&window, outDir + "/processing_running.png"));

        // Closing the window meanwhile is refused with a message that goes with the write.
        window.close();
        SuiteTestHarness::settle(600);
        check(messageShown(window, SuiteWindow::kBusyCloseMessage)
              && saveScreen(&window, outDir + "/messagedialog.png"));
        // The question stays until it is answered, and says when the write has ended.
        check(waitFor([&] { return !toolbar->isBusy()
                                   && messageShown(window, SuiteWindow::kSucceededCloseMessage); }));
        SuiteTestHarness::settle(kSettleMs);
        check(saveScreen(&window, outDir + "/messagedialog_ended.png"));
        if (UtilsDialog *question = messageShown(window, SuiteWindow::kSucceededCloseMessage))
            question->getCancelButton()->click();
        check(waitFor([&] { return !toolbar->isBusy()
                                   && !messageShown(window, SuiteWindow::kBusyCloseMessage)
                                   && !toolbar->lastDialog(); }));

        // A write whose verification fails keeps its dialog with the failure.
        engine.setDelay("WriteChip", 300);
        engine.setStatus("WriteChip", 58);
        write->click();
        check(waitFor([&] { return toolbar->lastDialog() && toolbar->lastDialog()->isEndShown(); }));
        SuiteTestHarness::settle(kSettleMs);
        check(saveScreen(&window, outDir + "/processing_ended.png"));
        if (toolbar->lastDialog())
            toolbar->lastDialog()->reject();
        SuiteTestHarness::settle(600);

        // A probe that refuses the debug link's password asks for it over the processing dialog.
        engine.setStatus("ConnectDevice", 14);
        engine.setStatus("ConnectSelectedDevice", 14);
        toolbar->findChild<QToolButton *>("toolButton_detect")->click();
        check(waitFor([&] {
            for (UtilsDialog *dialog : window.findChildren<UtilsDialog *>())
                if (dialog->findChild<QLineEdit *>())
                    return true;
            return false;
        }));
        for (UtilsDialog *dialog : window.findChildren<UtilsDialog *>())
            if (auto *field = dialog->findChild<QLineEdit *>())
                field->setText(QStringLiteral("bench-probe-7"));
        SuiteTestHarness::settle(kSettleMs);
        check(saveScreen(&window, outDir + "/passworddialog.png"));
        for (UtilsDialog *dialog : window.findChildren<UtilsDialog *>())
            dialog->reject();
        if (toolbar->lastDialog())
            toolbar->lastDialog()->reject();
        SuiteTestHarness::settle(600);

        // The updates page waiting for its check, with the spinner the page shows meanwhile.
        window.getSidebar()->slotShowWidget(window.getUpdatesPage());
        SuiteTestHarness::settle(kSettleMs);
        auto *spinner = new UtilsWaitingSpinner(window.getUpdatesPage(),
                                                QStringLiteral("Operation in progress..."));
        spinner->show();
        SuiteTestHarness::settle(kSettleMs);
        check(saveScreen(&window, outDir + "/waitingoverlay.png"));
        spinner->close();
        SuiteTestHarness::settle(600);
    }
    return status;
}
