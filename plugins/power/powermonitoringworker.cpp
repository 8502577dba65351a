/*
 * Polls the engine for readings, one at a time. The timer triggers slotUpdateReadings, the runner
 * fills the buffer, and slotReadingCompleted passes on the result and, while monitoring is active,
 * starts the timer again through signalStartTimer. End the worker with dispose, which lets a
 * running reading finish first.
 */
#include "powermonitoringworker.h"

#include "runners/utilshalvanethread.h"

#include <QTimer>

PowerMonitoringWorker::PowerMonitoringWorker(HalvaneInterface *engine, int readingsLength)
    : QObject(nullptr)
    , engine(engine)
    , runner(new UtilsHalvaneThread(engine, nullptr))
    , timer(new QTimer)
    , buffer(qMax(readingsLength, 0), char(0xFF))
{
    // Single shot, so the next period begins only after a reading has completed.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &PowerMonitoringWorker::slotUpdateReadings);
    // Every reading's thread takes this name.
    runner->setObjectName(QStringLiteral("Power Monitoring Thread"));
    connect(runner, &UtilsHalvaneThread::SignalProcedureCompleted, this,
            &PowerMonitoringWorker::slotReadingCompleted);
}

PowerMonitoringWorker::~PowerMonitoringWorker()
{
    disconnect(rearmConnection);
    delete timer;
    // No reading is in flight here (dispose waits for it), so the runner goes at once.
    delete runner;
}

bool PowerMonitoringWorker::isTimerRunning() const
{
    return timer->isActive();
}

void PowerMonitoringWorker::dispose()
{
    disposing = true;
    timer->stop();
    disconnect(rearmConnection);
    active = false;
    // With a reading in flight, slotReadingCompleted does the deleting, since the runner may still
    // write into the buffer.
    if (!readingInFlight)
        deleteLater();
}

void PowerMonitoringWorker::slotUpdateReadings()
{
    if (readingInFlight || disposing)
        return;
    // data() detaches the buffer from a copy a receiver still holds, here on the GUI thread, so
    // the procedure writes into memory nobody else reads.
    uint8_t *data = reinterpret_cast<uint8_t *>(buffer.data());
    // Set before the call, so a completion arriving during it is not overwritten.
    readingInFlight = true;
    if (runner->PowerGetReadings(data, int(buffer.size())) != 0)
        readingInFlight = false;
}

void PowerMonitoringWorker::slotReadingCompleted(int status, QString errorMessage)
{
    readingInFlight = false;
    if (disposing) {
        deleteLater();
        return;
    }
    if (status == 0) {
        emit signalDataReceived(buffer);
        emit signalMonitoringActive(true);
    } else {
        emit signalReadingFailed(errorMessage);
    }
    if (active)
        emit signalStartTimer();
}

void PowerMonitoringWorker::slotStartMonitoring()
{
    active = true;
    timer->start(period);
    // Drops the connection of an earlier start, so repeated starts do not pile up connections.
    disconnect(rearmConnection);
    // start() without an argument reuses the interval set by start(period) above.
    rearmConnection = connect(this, &PowerMonitoringWorker::signalStartTimer, timer,
                              qOverload<>(&QTimer::start));
    emit signalMonitoringActive(true);
}

void PowerMonitoringWorker::slotStopMonitoring()
{
    active = false;
    timer->stop();
    disconnect(rearmConnection);
    emit signalMonitoringActive(false);
}

void PowerMonitoringWorker::slotRestartMonitoring()
{
    timer->start(period);
}

// Leaves active and the rearm connection in place, so slotRestartMonitoring only has to start the
// timer.
void PowerMonitoringWorker::slotPauseMonitoring()
{
    timer->stop();
}
