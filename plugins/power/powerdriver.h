#pragma once

#include "tpowernotificationcodes.h"

#include <QObject>
#include <QPointer>
#include <QString>

class HalvaneInterface;
class PowerMonitoringWorker;
class PowerOutputsWidget;
class QWidget;
class UtilsHalvaneStatus;
class UtilsHalvaneThread;
struct TConfiguration;
struct TSelectedDevice;

// The common base of the board drivers: owns the pages of one kind of power module, runs the
// user's output commands on an engine runner of its own, shows each command's result and ties a
// monitoring worker to the outputs page. One output command runs at a time: a command that
// arrives while one runs is not started, does not pause monitoring, and is logged.
class PowerDriver : public QObject
{
    Q_OBJECT

public:
    explicit PowerDriver(QObject *parent = nullptr);
    ~PowerDriver() override;

    virtual QWidget *getOutputsWidget();
    virtual QWidget *getInputsWidget();
    virtual QWidget *getOptionsWidget();
    virtual QWidget *getUpdateWidget();
    virtual QWidget *getNotificationWidget();
    // Covers the outputs page with the unknown-module overlay (false) or uncovers it (true).
    virtual void enableControls(bool enable);
    virtual void initializeMonitoring();

    bool checkIfDeviceExists();
    int getDeviceConfiguration(TConfiguration *out);
    int getSelectedDevice(TSelectedDevice *out);
    HalvaneInterface *getHalvane() const { return halvane; }
    bool getIsMonitoringAvailable() const { return monitoringAvailable; }
    void setIsMonitoringAvailable(bool available) { monitoringAvailable = available; }
    bool getAreNotificationsAvailable() const { return notificationsAvailable; }
    PowerMonitoringWorker *getMonitoringWorker() const { return monitoringWorker; }
    UtilsHalvaneThread *getOperationRunner() const { return operationRunner; }
    // Whether an output command is running (from its start to its completion).
    bool isCommandRunning() const { return commandRunning; }

signals:
    void signalPowerNotification(TPowerNotificationCodes code, QString text);
    void signalMonitoringActive(bool active);
    void signalPauseMonitoring();
    void signalRestartMonitoring();
    void signalBlockSignals(bool block);
    void signalNumberOfNotificationsChanged(int count);

public slots:
    void slotSwitchPowerOutput(bool state, int channel);
    void slotSetVoltage(double newVoltage, int channel);
    void slotSetBatteryOptions(uint32_t chargingCurrent);
    void slotOperationCompleted(int status, QString errorMessage = QString());
    virtual void slotSelectedDeviceExists(bool exists);

protected:
    // The board drivers' common set-up: monitoring available, the reading length, and the
    // outputs page, made the driver's page and wired to it.
    void installOutputsPage(PowerOutputsWidget *page, int length);
    // Pauses monitoring and marks the command running; false (nothing done) while one runs.
    bool beginCommand(const char *command);
    // The runner refused to start: nothing runs, the page is let go again.
    void commandNotStarted(int result);

    HalvaneInterface *halvane;
    UtilsHalvaneStatus *statusPresenter;
    UtilsHalvaneThread *operationRunner;
    QPointer<QWidget> outputsWidget;
    QPointer<QWidget> inputsWidget;
    QPointer<QWidget> optionsWidget;
    QPointer<QWidget> notificationWidget;
    QPointer<QWidget> updateWidget;
    PowerMonitoringWorker *monitoringWorker = nullptr;
    int readingsLength = 0;
    bool monitoringAvailable = false;
    bool notificationsAvailable = false;

private:
    bool commandRunning = false;
};
