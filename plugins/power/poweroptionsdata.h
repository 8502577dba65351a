#pragma once

#include <QMap>
#include <QObject>
#include <QString>

// The Firboard's monitoring options as the user sets them.
struct TPowerOptionsData
{
    bool MonitoringEnabled = false;
    int MonitoringPeriod = 2; // seconds, 1 to 60
    bool ThresholdNotificationEnabled = false;
};

// Holds the options, keeps them in the application's settings (group "TPowerOptionsData") and
// announces every change.
class PowerOptionsData : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMinimumPeriod = 1;
    static constexpr int kMaximumPeriod = 60;

    explicit PowerOptionsData(QObject *parent = nullptr);

    void loadOptions();
    void saveOptions();
    bool getMonitoringEnabled() const { return options.MonitoringEnabled; }
    int getMonitoringPeriod() const { return options.MonitoringPeriod; }
    bool getThresholdNotificationEnabled() const { return options.ThresholdNotificationEnabled; }
    // Each setter announces the change and saves the options, so a change outlives a crash.
    void setMonitoringEnabled(int value);
    void setMonitoringPeriod(int value);
    void setThresholdNotificationEnabled(int value);
    QMap<QString, int> getMonitoringEnabledChoices() const { return monitoringChoices; }
    QMap<QString, int> getThresholdNotificationChoices() const { return thresholdChoices; }

signals:
    void signalStartMonitoring(int period);
    void signalStopMonitoring();
    void signalThresholdsEnabled(bool enabled);

private:
    TPowerOptionsData options;
    QMap<QString, int> monitoringChoices;
    QMap<QString, int> thresholdChoices;
};
