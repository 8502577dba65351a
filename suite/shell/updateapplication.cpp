/*
 * Asks an external maintenance tool whether a newer suite exists and, if the user agrees, starts
 * that tool to install it. A check runs the tool on a worker thread, turns its output into a
 * status there and posts the result back to the object's own thread, where it is stored and
 * signalled. The dialog shows whatever status was stored last, so a check has to finish before it
 * can offer an update. Two atomics link the threads: one admits a single check at a time, the
 * other asks the worker to give up.
 */
#include "updateapplication.h"

#include "suiteversion.h"
#include "utilsdialog.h"
#include "utilssingleinstance.h"

#include "childprocess.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>
#include <QToolButton>
#include <QXmlStreamReader>

namespace {
constexpr int kPollMs = 50;
constexpr int kKillWaitMs = 5000;

// How a run ended. A set failed flag makes evaluate() report a missing tool, while text in
// errorOutput makes it report a failed check; output is parsed only when neither applies.
struct ToolRun
{
    bool failed = false;
    QByteArray errorOutput;
    QByteArray output;
};

// Runs the tool with `arguments`, bounded in time and in the output kept; a raised `stop` ends
// it as the time limit does.
ToolRun runTool(const QString &path, int timeoutMs, const QAtomicInteger<int> &stop)
{
    ToolRun run;
    if (path.isEmpty()) {
        run.failed = true;
        return run;
    }
    // The time limit applies to the start and again to the run, and a kill may add its own wait:
    // with a limit of 10000 ms the call can take about 10000 + 10000 + 5000 ms.
    ChildProcess process;
    process.start(path, {QStringLiteral("--checkupdates")}, QIODevice::ReadWrite);
    if (!process.waitForStarted(timeoutMs)) {
        run.failed = true;
        return run;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (process.state() != ChildProcess::NotRunning) {
        if (deadline.hasExpired() || stop.loadAcquire() != 0) {
            process.kill();
            process.waitForFinished(kKillWaitMs);
            run.failed = true;
            return run;
        }
        // Waiting in short slices lets the loop look at the deadline, the stop flag and the output
        // size about every 50 ms while the tool runs.
        process.waitForFinished(kPollMs);
        // Output past the bound is not kept: such a reply is no reply.
        if (process.bytesAvailable() > UpdateApplication::kMaxOutputBytes) {
            process.kill();
            process.waitForFinished(kKillWaitMs);
            run.errorOutput = QByteArrayLiteral("output too long");
            return run;
        }
        // bytesAvailable() counts the current read channel only, so the channel is switched to
        // measure the error output and then switched back for the standard output test of the next
        // round.
        process.setReadChannel(ChildProcess::StandardError);
        const bool errorTooLong = process.bytesAvailable() > UpdateApplication::kMaxOutputBytes;
        process.setReadChannel(ChildProcess::StandardOutput);
        if (errorTooLong) {
            process.kill();
            process.waitForFinished(kKillWaitMs);
            run.errorOutput = QByteArrayLiteral("error output too long");
            return run;
        }
    }
    // The exit code is not looked at: a tool that ends normally with a non-zero code is still
    // judged by what it wrote.
    if (process.exitStatus() == ChildProcess::CrashExit || process.error() == ChildProcess::ReadError
        || process.error() == ChildProcess::WriteError) {
        run.failed = true;
        return run;
    }
    run.errorOutput = process.readAllStandardError();
    run.output = process.readAllStandardOutput();
    return run;
}
} // namespace

const QString UpdateApplication::kToolSetting = QStringLiteral("Updates/MaintenanceToolPath");

// Created on first use and never deleted, so the pointer stays valid until the process ends.
UpdateApplication *UpdateApplication::getInstance()
{
    static UpdateApplication *instance = new UpdateApplication;
    return instance;
}

UpdateApplication::UpdateApplication()
    : QObject(nullptr)
{
    qRegisterMetaType<APPLICATION_UPDATE_STATUS>("APPLICATION_UPDATE_STATUS");
    statusTexts.insert(STATUS_UP_TO_DATE, {QStringLiteral("Suite is up to date")});
    statusTexts.insert(STATUS_CHECK_FAILED,
                       {QStringLiteral("Get updates status failed\r\n"), QStringLiteral("Try again")});
    statusTexts.insert(STATUS_TOOL_MISSING, {QStringLiteral("Maintenance tool missing")});
}

// Without a stored setting the tool is expected one folder above the program: for a program in
// /opt/suite/bin the result is "/opt/suite/Qforge Maintenance Tool".
QString UpdateApplication::configuredToolPath() const
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    const QString fallback = QDir::cleanPath(QCoreApplication::applicationDirPath()
                                             + QStringLiteral("/../Qforge Maintenance Tool"));
    return settings->value(kToolSetting, fallback).toString();
}

// The empty string stands for "no tool": runTool() then fails without starting a process, and
// slotDialogDestroyed() starts no updater.
QString UpdateApplication::toolPath() const
{
    const QString path = configuredToolPath();
    // A relative path would depend on the working directory: no tool.
    return QFileInfo(path).isAbsolute() ? path : QString();
}

QString UpdateApplication::statusText(APPLICATION_UPDATE_STATUS shown) const
{
    // The parts are joined without a separator, so line breaks belong in the parts themselves. A
    // status without an entry, such as STATUS_NEW_VERSION, gives an empty text.
    QString text = statusTexts.value(shown).join(QString());
    // Where the user looks for the tool, and what to change when it lies elsewhere.
    if (shown == STATUS_TOOL_MISSING)
        text += QStringLiteral("\r\nThe setting \"%1\" names it: %2")
                        .arg(kToolSetting, QDir::toNativeSeparators(configuredToolPath()));
    return text;
}

// Tests run from the strongest evidence to the weakest: tool failure, error text, empty output,
// then the XML. version and changesText are written only for STATUS_NEW_VERSION and otherwise keep
// the caller's values.
UpdateApplication::APPLICATION_UPDATE_STATUS
UpdateApplication::evaluate(bool toolFailed, const QByteArray &errorOutput,
                            const QByteArray &output, QString &version, QString &changesText)
{
    if (toolFailed)
        return STATUS_TOOL_MISSING;
    // "Cannot retrieve" is the tool's own word for a failed look-up; any other error text is a
    // failed check as well, never an up-to-date suite.
    if (!errorOutput.isEmpty())
        return STATUS_CHECK_FAILED;
    // Blank output means no update. It must be caught before the parser, which reports an empty
    // document as an error and would turn it into a failed check.
    if (output.trimmed().isEmpty())
        return STATUS_UP_TO_DATE;
    QXmlStreamReader reader(output);
    reader.setNamespaceProcessing(false);
    APPLICATION_UPDATE_STATUS result = STATUS_UP_TO_DATE;
    QString foundVersion;
    QString foundChanges;
    // An update element counts only if its name attribute is "Suite"; with several, the last one
    // wins. One with version "2.1.0" yields that version, one without the attribute yields
    // "0.0.0".
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement() && reader.name() == QLatin1String("update")
            && reader.attributes().value(QLatin1String("name")) == QLatin1String("Suite")) {
            const QXmlStreamAttributes attributes = reader.attributes();
            foundVersion = attributes.hasAttribute(QLatin1String("version"))
                    ? attributes.value(QLatin1String("version")).toString()
                    : QStringLiteral("0.0.0");
            foundChanges = attributes.value(QLatin1String("changes")).toString();
            result = STATUS_NEW_VERSION;
        }
    }
    // Malformed XML discards even a match found before the error, which is why the findings stay
    // in locals until here.
    if (reader.hasError())
        return STATUS_CHECK_FAILED;
    if (result == STATUS_NEW_VERSION) {
        version = foundVersion;
        changesText = foundChanges;
    }
    return result;
}

void UpdateApplication::startCheck()
{
    // A call during a running check is dropped. The flag is freed by checkFinished() or
    // stopCheck().
    if (!checkRunning.testAndSetOrdered(0, 1))
        return;
    status = STATUS_UP_TO_DATE;
    if (checkThread) {
        // Its result is out: the thread is ending or has ended.
        checkThread->wait();
        delete checkThread;
    }
    stopRequested.storeRelease(0);
    // Path and time limit are read here and captured by value, so the worker touches neither the
    // settings nor the member.
    const QString path = toolPath();
    const int timeoutMs = toolTimeoutMs;
    checkThread = QThread::create([this, path, timeoutMs] {
        const ToolRun run = runTool(path, timeoutMs, stopRequested);
        // A stopped run comes back marked as failed; without this return it would be reported as a
        // missing tool.
        if (stopRequested.loadAcquire() != 0)
            return;
        QString version;
        QString changesText;
        const APPLICATION_UPDATE_STATUS result
                = evaluate(run.failed, run.errorOutput, run.output, version, changesText);
        // The queued call moves the result to this object's thread, so status, newVersion and
        // changes are written there and not by the worker.
        QMetaObject::invokeMethod(
                this, [this, result, version, changesText] {
                    checkFinished(result, version, changesText);
                },
                Qt::QueuedConnection);
    });
    checkThread->setObjectName(QStringLiteral("Update Check"));
    checkThread->start(QThread::InheritPriority);
}

// Blocks the caller until the worker has left its function, which includes ending a tool that is
// still running.
void UpdateApplication::stopCheck()
{
    if (!checkThread)
        return;
    stopRequested.storeRelease(1);
    checkThread->wait();
    // A stopped check sends no result (one posted before the stop still arrives); the next
    // check may start.
    checkRunning.storeRelease(0);
}

void UpdateApplication::checkFinished(APPLICATION_UPDATE_STATUS result, const QString &version,
                                      const QString &changesText)
{
    status = result;
    if (result == STATUS_NEW_VERSION) {
        newVersion = version;
        changes = changesText;
    }
    // The flag is released after the signal, so a directly connected slot that calls startCheck()
    // has no effect; a new check can start once this method has returned.
    emit signalCheckUpdateStatus(status);
    checkRunning.storeRelease(0);
}

// With a new version the dialog asks for consent; for any other status it only informs, with the
// accept button hidden and disabled.
void UpdateApplication::showUpdateDialog(QWidget *parent)
{
    dialogAccepted = false;
    dialogParent = parent;
    auto *dialog = new UtilsDialog(parent);
    dialog->setObjectName(QStringLiteral("UpdateDialog"));
    if (status == STATUS_NEW_VERSION) {
        dialog->setMessage(QStringLiteral("Current version: ") + SuiteVersion::applicationVersion()
                           + QStringLiteral("\nDo you want to update Suite to version: ")
                           + newVersion);
        dialog->enableAcceptButton(true);
        dialog->getCancelButton()->setText(QStringLiteral("CANCEL"));
    } else {
        dialog->setMessage(statusText(status));
        dialog->getCancelButton()->setText(QStringLiteral("OK"));
        dialog->getAcceptButton()->hide();
        dialog->enableAcceptButton(false);
    }
    dialog->enableCancelButton(true);
    connect(dialog, &QDialog::accepted, this, &UpdateApplication::slotDialogAccept);
    connect(dialog, &QObject::destroyed, this, &UpdateApplication::slotDialogDestroyed);
    dialog->show();
}

void UpdateApplication::slotDialogAccept()
{
    dialogAccepted = true;
}

// The update starts when the accepted dialog is destroyed, not at the click. A dialog that was
// cancelled leaves dialogAccepted false and ends here.
void UpdateApplication::slotDialogDestroyed()
{
    if (!dialogAccepted)
        return;
    dialogAccepted = false;
    const QString path = toolPath();
    ChildProcess updater;
    updater.setProgram(path);
    updater.setArguments({QStringLiteral("--updater")});
    // startDetached() lets the updater outlive the suite, which closes its own windows next.
    if (path.isEmpty() || !updater.startDetached()) {
        // Nothing would install the update: the suite stays open and says why.
        auto *dialog = new UtilsDialog(dialogParent);
        dialog->setObjectName(QStringLiteral("UpdateDialog"));
        dialog->setMessage(statusText(STATUS_TOOL_MISSING));
        dialog->getCancelButton()->setText(QStringLiteral("OK"));
        dialog->getAcceptButton()->hide();
        dialog->enableAcceptButton(false);
        dialog->enableCancelButton(true);
        dialog->show();
        return;
    }
    QApplication::closeAllWindows();
}
