#pragma once

#include "tpowernotificationcodes.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class HalvaneInterface;
class QTimer;
class UtilsHalvaneThread;

// Reads the power module over and over while monitoring is active and hands every successful
// reading on as raw bytes. The timer is single-shot and re-armed only when a reading has
// completed, so the period is the pause between the end of one reading and the start of the
// next, and at most one reading is in flight: a request that comes while one runs is dropped
// (the running one still waits for the engine lock, so it reads after the command that asked).
class PowerMonitoringWorker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kDefaultPeriodMs = 5000;

    PowerMonitoringWorker(HalvaneInterface *engine, int readingsLength);
    ~PowerMonitoringWorker() override;

    void setMonitoringPeriod(int ms) { period = ms; }
    int monitoringPeriod() const { return period; }
    bool isActive() const { return active; }
    bool isReadingInFlight() const { return readingInFlight; }
    bool isTimerRunning() const;
    // Ends the worker: at once when idle, else as soon as its in-flight reading has completed,
    // because the reading's procedure still writes into the worker's buffer.
    void dispose();

signals:
    void signalDataReceived(QByteArray data);
    void signalStartTimer();
    void signalBlockSignals(bool block);
    void signalMonitoringActive(bool active);
    void signalPowerNotification(TPowerNotificationCodes code, QString text);
    // A reading failed; `reason` is the runner's text for it.
    void signalReadingFailed(QString reason);

public slots:
    void slotUpdateReadings();
    void slotReadingCompleted(int status, QString errorMessage = QString());
    void slotStartMonitoring();
    void slotStopMonitoring();
    void slotRestartMonitoring();
    void slotPauseMonitoring();

private:
    HalvaneInterface *engine;
    UtilsHalvaneThread *runner;
    QTimer *timer;
    QByteArray buffer;
    QMetaObject::Connection rearmConnection;
    int period = kDefaultPeriodMs;
    bool active = false;
    bool readingInFlight = false;
    bool disposing = false;
};
