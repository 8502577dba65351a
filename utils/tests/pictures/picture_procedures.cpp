// Picture program: what a window shows around an engine procedure, under the widget kit's stand-in
// style sheet, one PNG per scene saved into the folder given as the first argument: the progress
// dialog while a write runs, the same dialog ended by a failed verify with its "CLOSE" button, and
// the password dialog a refused Wi-Fi link brings, with a password typed into its masked field.

#include "fakeengine.h"
#include "picturekit.h"
#include "statustable.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "runners/utilshalvanestatus.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>

namespace {

using namespace PictureKit;

// Past the fade-in and the reveals of the lines fed (250 ms each) and the button row's expand.
constexpr int kProcedureSettleMs = 2600;

UtilsDialogFrame *makeProcessingDialog(QWidget *window)
{
    auto *dialog = new UtilsDialogProcessing(window);
    dialog->enableShowingSuccessfulProcess(false);
    dialog->setMessage("Write");
    return dialog;
}

void feedWriteLines(UtilsDialogProcessing *dialog)
{
    dialog->slotUpdateLog("Starting operation...");
    dialog->slotUpdateLog("Connecting to target MCU...");
    dialog->slotUpdateLog("Erasing MCU...");
    dialog->slotUpdateLog("Writing MCU...");
}

bool processingRunningScene(const QString &dir)
{
    return frameOverPageScene(dir + "/processing_running.png", "Target programming page",
                              makeProcessingDialog, kProcedureSettleMs,
                              [](UtilsDialogFrame *frame) {
                                  auto *dialog = static_cast<UtilsDialogProcessing *>(frame);
                                  feedWriteLines(dialog);
                                  dialog->slotUpdateProgressbar(64);
                              });
}

bool processingEndedScene(const QString &dir)
{
    return frameOverPageScene(dir + "/processing_ended.png", "Target programming page",
                              makeProcessingDialog, kProcedureSettleMs,
                              [](UtilsDialogFrame *frame) {
                                  auto *dialog = static_cast<UtilsDialogProcessing *>(frame);
                                  feedWriteLines(dialog);
                                  dialog->slotUpdateProgressbar(100);
                                  dialog->slotUpdateLog("Verifying...");
                                  dialog->slotUpdateLog("Verification failed.", LOGGER_ERROR);
                                  dialog->slotProcedureCompleted(58, "Operation failed.");
                              });
}

bool passwordDialogScene(const QString &dir)
{
    FakeEngine engine;
    return frameOverPageScene(
            dir + "/passworddialog.png", "Target programming page",
            [&engine](QWidget *window) -> UtilsDialogFrame * {
                auto *presenter = new UtilsHalvaneStatus(
                        &engine, UtilsHalvaneStatus::STATUS_FLAG_AUTH, window);
                presenter->Start(14, statusMessage(14), window);
                auto *dialog = window->findChild<UtilsDialog *>();
                dialog->findChild<QLineEdit *>()->setText("bench-probe-7");
                return dialog;
            },
            kSettleMs);
}

} // namespace

int main(int argc, char **argv)
{
    return runScenes(argc, argv,
                     {processingRunningScene, processingEndedScene, passwordDialogScene});
}
