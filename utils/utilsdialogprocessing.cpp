/*
 * Turns a running procedure's progress, log and completion signals into a single end sequence for
 * the dialog. Completion only records the status; the end itself waits until the logger has no
 * animation left, and then either a timer closes the dialog or the button row opens. The flags
 * completed and endHandled are set in that order, endShown follows only when the result is kept,
 * and none of them is reset, so one dialog object serves one procedure.
 */
#include "utilsdialogprocessing.h"

#include "utilsdialogprocessingcontent.h"
#include "utilslogger.h"
#include "utilsprogressbar.h"

#include <QKeyEvent>
#include <QTimer>
#include <QToolButton>

UtilsDialogProcessing::UtilsDialogProcessing(QWidget *parent, bool *autoClose)
    : UtilsDialogFrame(parent)
    , content(new UtilsDialogProcessingContent)
    , autoClose(autoClose)
{
    disableInputControls();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    content->getProgressBar()->setRange(0, 0);
    content->getProgressBar()->setValue(0);
    connect(content->getButton(), &QToolButton::clicked, this, &UtilsDialogProcessing::slotClose);
    setContent(content);
}

UtilsDialogProcessing::~UtilsDialogProcessing() = default;

void UtilsDialogProcessing::enableShowingSuccessfulProcess(bool enable)
{
    showSuccessful = enable;
}

void UtilsDialogProcessing::setMessage(const QString &message)
{
    content->setMessage(message);
}

void UtilsDialogProcessing::slotUpdateProgressbar(int percent)
{
    // Every runner relays every engine progress value, another runner's procedure included; once
    // this procedure has completed, later values are not its own.
    if (completed)
        return;
    UtilsProgressBar *bar = content->getProgressBar();
    if (percent < 0) {
        bar->setRange(0, 0);
        bar->setValue(0);
    } else {
        bar->setRange(0, 100);
        bar->setValue(percent);
    }
}

void UtilsDialogProcessing::slotUpdateLog(QString text, LOGGER_MESSAGE_TYPE type)
{
    content->getLogger()->addMessage(text, type);
}

void UtilsDialogProcessing::slotProcedureCompleted(int status, QString)
{
    if (completed)
        return;
    // Must be set before the slot below runs, because slotLoggerAnimationsCompleted returns at
    // once while this is false.
    completed = true;
    completionStatus = status;
    UtilsLogger *logger = content->getLogger();
    if (logger->isAllAnimationsCompleted())
        slotLoggerAnimationsCompleted();
    else
        connect(logger, &UtilsLogger::signalLoggerAnimationsCompleted, this,
                &UtilsDialogProcessing::slotLoggerAnimationsCompleted, Qt::UniqueConnection);
}

void UtilsDialogProcessing::slotLoggerAnimationsCompleted()
{
    // Reveals of lines that came after the end must not end it again.
    if (!completed || endHandled)
        return;
    endHandled = true;
    UtilsProgressBar *bar = content->getProgressBar();
    // Leaves the busy state, which is the empty range 0 to 0, and shows an empty bar whatever the
    // last percentage was.
    bar->setRange(0, 100);
    bar->setValue(0);
    if (shouldShowResult()) {
        errorHandler();
        return;
    }
    // The timer is a child of the dialog, so destroying the dialog earlier also cancels the
    // pending close.
    auto *autoCloseTimer = new QTimer(this);
    autoCloseTimer->setObjectName(QStringLiteral("autoCloseTimer"));
    autoCloseTimer->setSingleShot(true);
    connect(autoCloseTimer, &QTimer::timeout, this, &UtilsDialogProcessing::slotClose);
    autoCloseTimer->start(kAutoCloseMs);
}

// The end sequence asks this after the log has finished, so a change of *autoClose up to then
// still counts. Status 3 gives true whatever the settings; status 0 with *autoClose true, or with
// no pointer at all, gives false unless showSuccessful is set.
bool UtilsDialogProcessing::shouldShowResult() const
{
    if (showSuccessful || completionStatus != 0)
        return true;
    return autoClose ? !*autoClose : false;
}

// Runs for kept successes as well as for failures. From here on keyPressEvent reacts to keys, even
// while the button row is still growing.
void UtilsDialogProcessing::errorHandler()
{
    endShown = true;
    content->expand();
}

void UtilsDialogProcessing::slotClose()
{
    reject();
}

void UtilsDialogProcessing::keyPressEvent(QKeyEvent *event)
{
    // Nothing reaches the frame: while the procedure runs the dialog cannot be dismissed.
    event->accept();
    if (!endShown)
        return;
    if (event->key() == Qt::Key_Escape)
        reject();
    else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        content->getButton()->click(); // CLOSE, the one button of the shown end
}
