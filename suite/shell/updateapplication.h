#pragma once

#include <QAtomicInteger>
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class QThread;
class QWidget;

// Finds out, through the installer's maintenance tool, whether a newer suite is available, and on
// the user's consent hands over to that tool to install it. The tool runs off the GUI thread; its
// reply is reduced to one status that comes back to the GUI thread as a queued signal.
//
// The tool is the setting "Updates/MaintenanceToolPath" (an absolute path), by default
// "Qforge Maintenance Tool" in the parent of the application's folder; nothing is resolved
// against the working directory and no shell is involved.
class UpdateApplication : public QObject
{
    Q_OBJECT

public:
    enum APPLICATION_UPDATE_STATUS : int {
        STATUS_CHECKING = 0,
        STATUS_UP_TO_DATE = 1,
        STATUS_NEW_VERSION = 2,
        STATUS_CHECK_FAILED = 3,
        STATUS_TOOL_MISSING = 4,
    };
    Q_ENUM(APPLICATION_UPDATE_STATUS)

    static constexpr int kToolTimeoutMs = 30000;
    // The most of the tool's output that is read; a tool that writes more has failed.
    static constexpr qint64 kMaxOutputBytes = 1024 * 1024;
    static const QString kToolSetting;

    static UpdateApplication *getInstance();

    // Starts one check on a thread of its own; ignored while a check runs.
    void startCheck();
    // Ends a check that still runs, at once and without a result: the tool is stopped, never
    // left running after the suite. For the window that started it, when it goes.
    void stopCheck();
    // The result dialog for the current status over `parent`; returns at once.
    void showUpdateDialog(QWidget *parent);
    QString getChanges() const { return changes; }
    QString getNewVersion() const { return newVersion; }
    APPLICATION_UPDATE_STATUS getStatus() const { return status; }
    bool isCheckRunning() const { return checkRunning.loadAcquire() != 0; }
    QString toolPath() const;
    // The dialog text of a status; the missing tool's names the setting and the path it gives.
    QString statusText(APPLICATION_UPDATE_STATUS shown) const;
    // How long the tool may take; tests shorten it.
    void setToolTimeoutMs(int milliseconds) { toolTimeoutMs = milliseconds; }

    // The status a tool run gives: whether the tool failed to run, its error output and its
    // standard output; version and changes are set from the last "Suite" update element.
    static APPLICATION_UPDATE_STATUS evaluate(bool toolFailed, const QByteArray &errorOutput,
                                              const QByteArray &output, QString &version,
                                              QString &changes);

signals:
    void signalCheckUpdateStatus(UpdateApplication::APPLICATION_UPDATE_STATUS m_status);

public slots:
    void slotDialogAccept();
    void slotDialogDestroyed();

private:
    UpdateApplication();
    // The setting's value, or the default path when it is unset; absolute or not.
    QString configuredToolPath() const;
    void checkFinished(APPLICATION_UPDATE_STATUS result, const QString &version,
                       const QString &changesText);

    QString newVersion;
    QString changes;
    bool dialogAccepted = false;
    QAtomicInteger<int> checkRunning = 0;
    // Set by stopCheck, read by the check's thread.
    QAtomicInteger<int> stopRequested = 0;
    APPLICATION_UPDATE_STATUS status = STATUS_UP_TO_DATE;
    QMap<int, QStringList> statusTexts;
    int toolTimeoutMs = kToolTimeoutMs;
    QPointer<QWidget> dialogParent;
    // The thread of the last check, kept until the next one so that it is always released.
    QThread *checkThread = nullptr;
};

Q_DECLARE_METATYPE(UpdateApplication::APPLICATION_UPDATE_STATUS)
