#pragma once

#include "bootloaderlistitem.h"
#include "halvanetypes.h"
#include "scanlistitem.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

class HalvaneInterface;
class QThread;
class UtilsHalvaneThread;

// The probe firmware work of the firmware update page, on a thread of its own: holds probes found
// in bootloader mode in that mode and reads their information, sends them back to normal mode,
// writes the carried firmware image into a chosen probe, and tells through the notification
// centre when the selected probe's firmware is older than the carried image.
//
// Enter, exit and update requests wait in one queue and are served one at a time on the driver's
// thread, each as a procedure of the driver's own runner (whose home is that thread). The request
// operations may be called from any thread: they post the request into the driver's thread. The
// held probes are read by the page on the GUI thread, so they are guarded by a lock.
class BootloaderDriver : public QObject
{
    Q_OBJECT

public:
    static const QString kNoVersionText;
    static const QString kLargeImageName;
    static const QString kSmallImageName;
    static const QString kInformationMissingText;
    static const QString kNoImageText;

    // Lives on `driverThread` from construction on, with its runner.
    BootloaderDriver(HalvaneInterface *engine, QThread *driverThread);
    // Call once the driver's thread has ended: a running procedure is awaited.
    ~BootloaderDriver() override;

    void requestEnterBootloader(ScanListItem item);
    void requestExitBootloader(ScanListItem item);
    // A copy of the probes held in bootloader mode, in the order they entered it.
    QList<BootloaderListItem> getBootloaderDevices() const;
    // The version text of the carried image, or "NO AVAILABLE VERSION FOUND".
    QString getAvailableFirmwareVersion() const;
    // The carried image for the probe's microcontroller; empty when the information names neither.
    QString getFirmwareImagePath(const BootloaderListItem &device) const;
    // Where the carried images are looked for: the plug-in's resources unless a test says.
    void setImageLocation(const QString &prefix);
    // No request is on its way, waits or runs.
    bool isIdle() const;

    // Plain texts compared as version numbers; a text that is no version number gives false.
    static bool isFirmwareOlder(const QString &probeVersion, const QString &imageVersion);

signals:
    void signalProcedureCompleted(int status, QString argErrorMessage = QString());
    // Nothing runs, waits or is on its way to the driver's thread any more.
    void signalIdle();
    void signalUpdateLog(QString message, LOGGER_MESSAGE_TYPE messageType = LOGGER_DEFAULT);
    void signalUpdateProgressbar(int percent);

public slots:
    void slotClearDeviceLists();
    void slotStartBootloadingProcess(ScanListItem device);
    void slotConfigurationOfDeviceChanged(bool exist);

private:
    struct Request
    {
        enum Kind { Enter, Exit, Update };
        Kind kind = Enter;
        ScanListItem item;
    };

    void post(Request::Kind kind, const ScanListItem &item);
    void queueRequest(const Request &request);
    void serveNext();
    void reportIfIdle();
    // Starts the request's procedure; false when it ends at once without one.
    bool startRequest(const Request &request);
    void procedureCompleted(int status, const QString &text);
    void updateRefused(const QString &text);
    bool isHeld(const ScanListItem &item) const;
    bool isRunning(Request::Kind kind) const;
    static void postNotification(bool add);

    HalvaneInterface *engine;
    UtilsHalvaneThread *halvaneThread;
    QString imageLocation;

    mutable QMutex mutex; // guards every member below
    QList<Request> requestQueue;
    Request current;
    bool running = false;
    // Requests posted into the driver's thread and not yet queued there.
    int posted = 0;
    // The information the running enter procedure fills; read once it has completed.
    QByteArray currentInformation;
    QList<BootloaderListItem> bootloaderDevices;
};
