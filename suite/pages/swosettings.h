#pragma once

// The SWO page's stored monitoring interval and baud rate: read from the settings group
// "TTargetOptions" when made, written back when destroyed.
class SwoSettings
{
public:
    SwoSettings();
    ~SwoSettings();
    SwoSettings(const SwoSettings &) = delete;
    SwoSettings &operator=(const SwoSettings &) = delete;

    int getMonitoringInterval() const { return monitoringInterval; }
    void setMonitoringInterval(int milliseconds) { monitoringInterval = milliseconds; }
    int getBaudRate() const { return baudRate; }
    void setBaudRate(int baud) { baudRate = baud; }

private:
    int monitoringInterval;
    int baudRate;
};
