// Picture program: the suite's real main window on the programming page, before and after a
// write and the source file dialog over it, saved as PNGs into the folder given as the first
// argument. The engine is the tests' fake engine, so the window shows what the runner logs for a
// write that succeeds.

#include "suitepicturewindow.h"
#include "suitetestharness.h"
#include "utilssourcefile.h"
#include "suitewindow.h"
#include "targetprogrammingwidget.h"
#include "targettoolbarframe.h"

#include <QDir>
#include <QFileDialog>
#include <QLockFile>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace {
// Long enough for the sidebar's and the page stack's animations.
constexpr int kSettleMs = 1500;

// A home folder whose path reads as a user's, as the source file dialog shows it (its side bar
// names the home, its "Look in" the whole path): a fixed folder under the temporary folder, held
// by one run at a time and emptied first; the test folder's own when that one cannot be made.
QString userHome(const QTemporaryDir &fallbackRoot, QLockFile &lock)
{
    const QString home = QDir::tempPath() + QStringLiteral("/home/ada");
    if (lock.tryLock(60000) && QDir(home).removeRecursively() && QDir().mkpath(home))
        return home;
    return fallbackRoot.filePath(QStringLiteral("home/ada"));
}
} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir &home = SuiteTestHarness::prepareEnvironment();
    QLockFile homeLock(QDir::tempPath() + QStringLiteral("/brisktap-picture-home.lock"));
    const QString user = userHome(home, homeLock);
    QDir().mkpath(user);
    qputenv("HOME", QFile::encodeName(user));
    QApplication app(argc, argv);
    const QString outDir = SuiteTestHarness::pictureFolder(argc, argv);
    const QString part = QStringLiteral("STM32SIM64");
    if (!SuiteTestHarness::seedChosenPart(home, part))
        return 1;
    // The image lies in a project folder as a user keeps one: its sources and build folder and
    // the other images built beside it, which the source file dialog shows.
    const QString project = user + "/projects/blinky-f4";
    for (const char *folder : {"build", "src", "linker"})
        QDir(project).mkpath(QLatin1String(folder));
    const QByteArray hex(":020000040800F2\n:100000000050002001010008050100080701000858\n"
                         ":1000100000000000000000000000000000000000E0\n"
                         ":10010000202122232425262728292A2B2C2D2E2F77\n"
                         ":10011000303132333435363738393A3B3C3D3E3F67\n:00000001FF\n");
    const QList<QPair<QString, QByteArray>> images = {
            {"blinky.hex", hex},
            {"blinky.bin", QByteArray(4096, '\xFF')},
            {"bootloader_v1.2.hex", hex},
            {"blinky_release.bin", QByteArray(12288, '\x5A')}};
    for (const auto &[name, bytes] : images) {
        QFile file(project + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return 1;
    }
    QFile image(project + "/blinky.hex");

    FakeEngine engine;
    engine.prepareDescriptor(part);
    engine.setBoolResult("CheckIfDeviceExists", true);
    engine.setProgress("WriteChip", {10, 35, 60, 85, 100});
    engine.setDelay("WriteChip", 400);
    engine.setOutput<bool>("VerifyChip", true);
    SuiteTestHarness::EngineLease lease(&engine);

    int status = 0;
    {
        SuiteWindow window;
        // The probe the operations run on, as the status bar shows it.
        showSuiteWindow(window, engine, part, image.fileName());
        SuiteTestHarness::settle(kSettleMs);
        if (!SuiteTestHarness::savePicture(&window, outDir + "/suite_programming_before_write.png"))
            status = 1;

        // The source file dialog the toolbar's source button opens, in the folder of the image.
        QTimer::singleShot(kSettleMs, [&window, &status, outDir] {
            QFileDialog *dialog = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets()) {
                if (auto *found = qobject_cast<QFileDialog *>(top); found && found->isVisible())
                    dialog = found;
            }
            // The dialog is a window of its own: its grab, background included, over the
            // window's, on a desktop large enough for both (the dialog may be the wider).
            const QRect windowArea(QPoint(0, 0), window.size());
            const QRect dialogArea
                    = dialog ? QRect(window.mapFromGlobal(dialog->mapToGlobal(QPoint(0, 0))),
                                     dialog->size())
                             : QRect();
            const QRect desktop = windowArea.united(dialogArea);
            QPixmap picture(desktop.size());
            picture.fill(QColor(0x20, 0x20, 0x20));
            {
                QPainter painter(&picture);
                painter.drawPixmap(windowArea.topLeft() - desktop.topLeft(), window.grab());
                if (dialog)
                    painter.drawPixmap(dialogArea.topLeft() - desktop.topLeft(), dialog->grab());
            }
            if (!dialog || !picture.save(outDir + "/suite_source_file_dialog.png", "PNG"))
                status = 1;
            if (dialog)
                dialog->reject();
        });
        window.findChild<TargetToolbarFrame *>()
                ->findChild<QToolButton *>("toolButton_sourceButton")
                ->click();
        SuiteTestHarness::settle(300);

        TargetProgrammingWidget *page = window.getProgrammingPage();
        bool done = false;
        QObject::connect(page, &TargetProgrammingWidget::SignalWidgetBusy,
                         [&done](bool busy) { done = done || !busy; });
        page->findChild<QToolButton *>("toolButton_write")->click();
        for (int waited = 0; !done && waited < 20000; waited += 100)
            SuiteTestHarness::settle(100);
        SuiteTestHarness::settle(300);
        if (!done
            || !SuiteTestHarness::savePicture(&window,
                                              outDir + "/suite_programming_after_write.png"))
            status = 1;
    }
    if (homeLock.isLocked())
        QDir(user).removeRecursively();
    return status;
}
