/*
 * Keeps the monitoring options in memory, mirrors them in the settings and tells listeners by
 * signal what to do. Loading reads, repairs and announces the values without writing them back; a
 * setter stores first and announces afterwards, so a directly connected slot runs when the
 * settings are already updated. Setters do not compare with the old value, so setting the same
 * value again saves and may signal again.
 */
#include "poweroptionsdata.h"

#include "utilssingleinstance.h"

#include <QSettings>

namespace {
const QString kGroup = QStringLiteral("TPowerOptionsData");
const QString kMonitoringEnabled = QStringLiteral("MonitoringEnabled");
const QString kMonitoringPeriod = QStringLiteral("MonitoringPeriod");
const QString kThresholdNotificationEnabled = QStringLiteral("ThresholdNotificationEnabled");

// A stored value that is not a whole number reads as the default.
int storedInt(const QSettings &settings, const QString &key, int fallback)
{
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}
} // namespace

// QMap sorts by key, so "Disabled" comes before "Enabled" and an entry's position equals its
// value. The options page relies on this when it passes a combo box index as the value.
PowerOptionsData::PowerOptionsData(QObject *parent)
    : QObject(parent)
    , monitoringChoices{{QStringLiteral("Disabled"), 0}, {QStringLiteral("Enabled"), 1}}
    , thresholdChoices{{QStringLiteral("Disabled"), 0}, {QStringLiteral("Enabled"), 1}}
{ }

void PowerOptionsData::loadOptions()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    options.MonitoringEnabled = storedInt(*settings, kMonitoringEnabled, 0) != 0;
    const int period = storedInt(*settings, kMonitoringPeriod, 2);
    // The page offers 1 to 60 seconds only; anything else stored is not the user's choice.
    options.MonitoringPeriod = period >= kMinimumPeriod && period <= kMaximumPeriod ? period : 2;
    if (options.MonitoringEnabled)
        emit signalStartMonitoring(options.MonitoringPeriod);
    else
        emit signalStopMonitoring();
    options.ThresholdNotificationEnabled
            = storedInt(*settings, kThresholdNotificationEnabled, 0) != 0;
    emit signalThresholdsEnabled(options.ThresholdNotificationEnabled);
}

void PowerOptionsData::saveOptions()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    settings->setValue(kMonitoringEnabled, options.MonitoringEnabled ? 1 : 0);
    // The cast loses nothing, because loading and the setter both keep the period within 1 to 60.
    settings->setValue(kMonitoringPeriod, uint(options.MonitoringPeriod));
    settings->setValue(kThresholdNotificationEnabled, options.ThresholdNotificationEnabled ? 1 : 0);
    UtilsSingleInstance::saveSettings(*settings);
}

void PowerOptionsData::setMonitoringEnabled(int value)
{
    options.MonitoringEnabled = value != 0;
    saveOptions();
    if (options.MonitoringEnabled)
        emit signalStartMonitoring(options.MonitoringPeriod);
    else
        emit signalStopMonitoring();
}

void PowerOptionsData::setMonitoringPeriod(int value)
{
    options.MonitoringPeriod = qBound(kMinimumPeriod, value, kMaximumPeriod);
    saveOptions();
    // The start signal also serves to change the period, so its receiver must accept it while
    // monitoring already runs. With monitoring off the period is just stored and goes out with the
    // next start.
    if (options.MonitoringEnabled)
        emit signalStartMonitoring(options.MonitoringPeriod);
}

void PowerOptionsData::setThresholdNotificationEnabled(int value)
{
    options.ThresholdNotificationEnabled = value != 0;
    saveOptions();
    emit signalThresholdsEnabled(options.ThresholdNotificationEnabled);
}
