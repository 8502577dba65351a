#include "pic/common/picpollwatchdog.h"

#include "networkiothread.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

PicPollWatchdog::PicPollWatchdog(int limitMs)
    : m_limitMs(limitMs)
{
}

PicPollWatchdog::~PicPollWatchdog()
{
    release();
}

QThread *PicPollWatchdog::startWatchdog()
{
    release();
    m_timedOut.store(false);
    // A thread whose event loop serves its timer also in a host program without an application
    // object, as one calling the flat functions; a plain QThread drops the timer's events there,
    // and the poll would never end.
    QThread *thread = NetworkIoThread::start(QStringLiteral("PIC poll watchdog"));
    auto *timer = new QTimer;
    timer->setInterval(m_limitMs);
    timer->setSingleShot(true);
    timer->moveToThread(thread);

    QObject::connect(
            timer, &QTimer::timeout, timer, [this] { onWatchdogTimeout(); }, Qt::DirectConnection);
    QObject::connect(timer, &QTimer::timeout, thread, &QThread::quit);
    QObject::connect(thread, &QThread::finished, timer, &QTimer::stop, Qt::DirectConnection);
    // The thread runs already: the timer starts on it with its event loop's next turn.
    QMetaObject::invokeMethod(timer, qOverload<>(&QTimer::start), Qt::QueuedConnection);
    // No deleteLater for either object: release() deletes both once the thread has finished.

    m_thread = thread;
    m_timer = timer;
    return thread;
}

void PicPollWatchdog::onWatchdogTimeout()
{
    m_timedOut.store(true);
    qDebug("TIMEOUT!!");
}

int PicPollWatchdog::waitForValue(uint16_t expected, const ReadOnce &readOnce)
{
    struct Release
    {
        PicPollWatchdog *watchdog;
        ~Release() { watchdog->release(); }
    } release{this};

    startWatchdog();
    const uint16_t wanted = uint16_t(expected & 0x7FFF);
    while (!m_timedOut.load()) {
        uint16_t value = 0;
        if (readOnce(value) == 0 && value == wanted)
            return 0;
    }
    return kTimedOut;
}

void PicPollWatchdog::release()
{
    if (!m_thread)
        return;
    // Ends the thread and waits for it: its timer stopped there, and nothing runs on either
    // object any more.
    NetworkIoThread::stop(m_thread);
    delete m_timer;
    m_thread = nullptr;
    m_timer = nullptr;
}
