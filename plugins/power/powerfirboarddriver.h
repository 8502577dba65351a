#pragma once

#include "powerdriver.h"
#include "powerfirboardinputswidget.h"
#include "powerfirboardoutputswidget.h"
#include "powernotificationwidget.h"
#include "poweroptionswidget.h"
#include "powerupdatewidget.h"
#include "tmonitoringdata.h"

#include <QByteArray>
#include <QMap>
#include <QPointer>
#include <QTime>


// The Firboard development board's power module (type 1): five pages, its own 126-byte reading
// decoded here, and notifications from the module's status codes and the socket thresholds.
// Monitoring follows the user's options and the probe's presence, not a page being shown.
class PowerFirboardDriver : public PowerDriver
{
    Q_OBJECT

public:
    PowerFirboardDriver();
    ~PowerFirboardDriver() override;

    QWidget *getOutputsWidget() override;
    QWidget *getInputsWidget() override;
    QWidget *getOptionsWidget() override;
    QWidget *getUpdateWidget() override;
    QWidget *getNotificationWidget() override;
    void enableControls(bool enable) override;
    void initializeMonitoring() override;

    const TMonitoringData &currentData() const { return monitoringData; }
    PowerFirboardOutputsWidget *firboardOutputs() const { return outputsPage.data(); }
    PowerFirboardInputsWidget *firboardInputs() const { return inputsPage.data(); }
    PowerOptionsWidget *options() const { return optionsPage.data(); }
    PowerNotificationWidget *notifications() const { return notificationPage.data(); }
    PowerUpdateWidget *update() const { return updatePage.data(); }

signals:
    void signalDataReceived(TMonitoringData data);

public slots:
    void slotUpdateMonitoringData(QByteArray rawMonitoringData);
    void slotSelectedDeviceExists(bool exists) override;
    void slotThresholdNotification(int notificationCode);

private slots:
    // A start of monitoring with the options' period in seconds; it applies at once.
    void slotStartMonitoring(int periodSeconds);

private:
    void startMonitoringFromOptions();
    // The reading pages say whether their values are read.
    void showMonitoringOffNotes(bool off);
    // The reading pages say that the readings stopped, and why; a reading taken hides it.
    void showReadingsStopped(const QString &reason);
    void hideReadingsStopped();

    TMonitoringData monitoringData;
    // When the values the pages show were read (invalid before the first reading).
    QTime lastReading;
    QMap<quint16, QString> statusTexts;
    QPointer<PowerFirboardOutputsWidget> outputsPage;
    QPointer<PowerFirboardInputsWidget> inputsPage;
    QPointer<PowerOptionsWidget> optionsPage;
    QPointer<PowerUpdateWidget> updatePage;
    QPointer<PowerNotificationWidget> notificationPage;
};
