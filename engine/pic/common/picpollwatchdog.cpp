#include "pic/common/picpollwatchdog.h"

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
    auto *thread = new QThread;
    auto *timer = new QTimer;
    m_timedOut.store(false);
    timer->setInterval(m_limitMs);
    timer->setSingleShot(true);
    timer->moveToThread(thread);

    QObject::connect(
            timer, &QTimer::timeout, timer, [this] { onWatchdogTimeout(); }, Qt::DirectConnection);
    QObject::connect(timer, &QTimer::timeout, thread, &QThread::quit);
    QObject::connect(thread, &QThread::started, timer, qOverload<>(&QTimer::start));
    QObject::connect(thread, &QThread::finished, timer, &QTimer::stop);
    // No deleteLater for either object: a deferred deletion is delivered only with an
    // application object, and a host program calling the flat functions has none. release()
    // deletes both once the thread has finished.

    m_thread = thread;
    m_timer = timer;
    thread->start();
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
    m_thread->quit();
    m_thread->wait();
    // The thread has ended and its timer stopped there: nothing runs on either object any more.
    delete m_timer;
    delete m_thread;
    m_thread = nullptr;
    m_timer = nullptr;
}
