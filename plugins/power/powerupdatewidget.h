#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "powerupdateworker.h"
#include "utilsdialog.h"
#include "utilsfocusreturn.h"
#include "utilslogger.h"

class PowerDriver;
class QFrame;
class QLabel;
class QToolButton;
class UtilsHidingWidget;
class UtilsProgressBar;

// The power module's firmware page: the module's identity, the firmware version the plug-in
// carries, and the update over USB, one PowerUpdateWorker per click.
class PowerUpdateWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kBlockSize = 992;
    static constexpr int kMaxVersionLength = 64;

    PowerUpdateWidget(QWidget *parent, PowerDriver *driver);
    ~PowerUpdateWidget() override;

    void enableControls(bool enabled);
    // The container the page offers (the plug-in's resource unless a test names another).
    Q_INVOKABLE void setFirmwareFile(const QString &path);
    QString firmwareFile() const { return firmwarePath; }
    bool isFirmwareAvailable() const { return firmwareValid; }
    // The version text of a well-formed container: at least 8 header bytes, a version text that
    // lies inside the file and is at most kMaxVersionLength bytes, and a non-empty image whose
    // length is a multiple of kBlockSize. Empty (false) for anything else.
    static bool readContainerVersion(const QByteArray &container, QString *version);

    UtilsDialog *lastDialog() const { return dialog.data(); }
    PowerUpdateWorker *runningWorker() const { return worker.data(); }
    UtilsLogger *logger() const { return frame_logger; }
    UtilsProgressBar *progressBar() const { return progress; }
    QToolButton *updateButton() const { return toolButton_updateFw; }

signals:
    void signalWidgetBusy(bool busy);
    void signalBootloadingStarted();
    void signalBootloadingFinished();
    void signalGetConfiguration();

public slots:
    void slotConfigurationOfDeviceChanged(bool exists);
    void slotUpdateProgressBarStatus(int status);
    void slotUpdateLog(QString message, LOGGER_MESSAGE_TYPE messageType);
    void slotBootloaderModeActivated(int status);
    void slotBootloadingStarted();
    void slotBootloadingFinished();
    void slotUpdateVersions(QString firmwareVersion, QString hardwareVersion);
    void slotSelectedDeviceChanged(bool exists);

private slots:
    void on_toolButton_updateFw_clicked();
    int slotUpdateFirmware();

private:
    void showMessage(const QString &message);
    void setValue(QLabel *label, const QString &text, bool enabledColor);
    void refreshUpdateButton();

    QPointer<PowerDriver> driver;
    QFrame *frame_main;
    QLabel *label_deviceSerial;
    QLabel *label_hardwareVersion;
    QLabel *label_currentVersion;
    QLabel *label_availableVersion;
    UtilsLogger *frame_logger;
    UtilsProgressBar *progress;
    QToolButton *toolButton_updateFw;
    UtilsHidingWidget *overlay;
    QString firmwarePath;
    QString availableVersion;
    bool firmwareValid = false;
    bool deviceSelected = false;
    QPointer<UtilsDialog> dialog;
    QPointer<PowerUpdateWorker> worker;
    // UPDATE FIRMWARE has the focus again once the update has ended.
    UtilsFocusReturn focusReturn{this};
};
