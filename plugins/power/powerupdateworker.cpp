/*
 * Runs the steps of a power module update as separate procedures on one runner and passes their
 * results to the page. Each starter records currentStep before it starts its procedure, and
 * slotBootloaderOperationCompleted reads that value to decide what the result means. begin() comes
 * first; after a successful activation either startBootloaderWrite() or slotBootloaderReset()
 * follows, and both lead to signalBootloadingFinished. slotGetInfo() shares the runner and
 * currentStep, so it must not overlap another step.
 */
#include "powerupdateworker.h"

#include "halvaneinterface.h"
#include "powerupdatewidget.h"
#include "runners/utilshalvanestatus.h"
#include "runners/utilshalvanethread.h"

namespace {
// A text of the module's information record: up to 16 bytes, read up to the first NUL.
QString infoText(const TPowerInfo &info, int offset)
{
    // The cap of 16 is needed because a full field has no NUL. The caller keeps offset + 16 inside
    // the record: offset 32 reads bytes 32 to 47.
    const char *text = reinterpret_cast<const char *>(info.bytes + offset);
    return QString::fromLatin1(text, int(qstrnlen(text, 16)));
}
} // namespace

PowerUpdateWorker::PowerUpdateWorker(PowerUpdateWidget *page, HalvaneInterface *engine)
    : QObject(nullptr)
    , engine(engine)
    , statusPresenter(new UtilsHalvaneStatus(
              engine, UtilsHalvaneStatus::STATUS_FLAG_AUTH | UtilsHalvaneStatus::STATUS_FLAG_MISC))
    , runner(new UtilsHalvaneThread(engine, nullptr))
    , page(page)
{
    connect(page, &PowerUpdateWidget::signalGetConfiguration, this,
            &PowerUpdateWorker::slotGetInfo);
    connect(this, &PowerUpdateWorker::signalUpdateVersions, page,
            &PowerUpdateWidget::slotUpdateVersions);
    runner->setObjectName(QStringLiteral("Power Bootloader Thread"));
    // The path is taken once, here; a file set on the page later does not reach this worker.
    runner->SetPowerModuleImageFile(page->firmwareFile());
    connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &PowerUpdateWorker::slotBootloaderOperationCompleted);
    connect(runner, &UtilsHalvaneThread::SignalOperationProgress, page,
            &PowerUpdateWidget::slotUpdateProgressBarStatus);
    connect(this, &PowerUpdateWorker::signalBootloaderModeActivated, page,
            &PowerUpdateWidget::slotBootloaderModeActivated);
    connect(this, &PowerUpdateWorker::signalBootloadingStarted, page,
            &PowerUpdateWidget::slotBootloadingStarted);
    connect(this, &PowerUpdateWorker::signalBootloadingFinished, page,
            &PowerUpdateWidget::slotBootloadingFinished);
}

PowerUpdateWorker::~PowerUpdateWorker()
{
    statusPresenter->deleteLater();
    // A procedure still running writes into the runner: it goes once the procedure has ended.
    connect(runner, &UtilsHalvaneThread::finished, runner, &QObject::deleteLater);
    // Tested after the connect above: a procedure ending in between causes two deleteLater calls,
    // which Qt permits, whereas the reverse order could miss finished and leak the runner.
    if (!runner->IsProcedureInProgress())
        runner->deleteLater();
}

void PowerUpdateWorker::begin()
{
    currentStep = StepActivate;
    // Comes before the start, so that a refused start still gives the page a started signal
    // followed by a finished one.
    emit signalBootloadingStarted();
    startOrFinish(runner->PowerBootloaderActivate());
}

void PowerUpdateWorker::startOrFinish(int result)
{
    if (result != 0)
        emit signalBootloadingFinished();
}

void PowerUpdateWorker::startBootloaderWrite()
{
    // Connected for the write step only, so log lines of the other steps stay off the page; the
    // handle lets the completion slot undo it.
    logConnection = connect(runner, &UtilsHalvaneThread::SignalOperationLogMessage, page,
                            &PowerUpdateWidget::slotUpdateLog);
    currentStep = StepWrite;
    startOrFinish(runner->PowerBootloaderWrite());
}

void PowerUpdateWorker::slotBootloaderReset()
{
    currentStep = StepReset;
    startOrFinish(runner->PowerBootloaderReset());
}

void PowerUpdateWorker::slotGetInfo()
{
    currentStep = StepInformation;
    runner->PowerGetInfo(&powerInfo);
}

void PowerUpdateWorker::slotBootloaderOperationCompleted(int status, QString errorMessage)
{
    switch (currentStep) {
    case StepActivate:
        statusPresenter->Start(status, errorMessage, page->findChild<QWidget *>("frame_main"));
        // Success leaves the update open: the page's answer to this signal decides between write
        // and reset. Failure ends it here.
        if (status == 0)
            emit signalBootloaderModeActivated(0);
        else
            emit signalBootloadingFinished();
        break;
    case StepWrite:
        disconnect(logConnection);
        emit signalBootloadingFinished();
        break;
    case StepInformation:
        // Reading the information is not part of an update, so neither branch emits
        // signalBootloadingFinished.
        if (status == 0)
            emit signalUpdateVersions(infoText(powerInfo, 16), infoText(powerInfo, 32));
        else
            statusPresenter->Start(status, errorMessage, page->findChild<QWidget *>("frame_main"));
        break;
    case StepReset:
        statusPresenter->Start(status, errorMessage, page->findChild<QWidget *>("frame_main"));
        emit signalBootloadingFinished();
        break;
    default:
        break;
    }
}
