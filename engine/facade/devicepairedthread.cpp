/*
 * Asks the engine for the link state at each timer tick, from start() until stop() or destruction.
 */
#include "facade/devicepairedthread.h"

#include "facade/halvaneinterface.h"

#include <QTimer>

// An engine that is no QObject makes the cast null, and slotPaired() then skips its polls; the
// timer goes with its parent.
DevicePairedThread::DevicePairedThread(HalvaneInterface *engine, int intervalMs)
    : m_engine(engine)
    , m_engineObject(dynamic_cast<QObject *>(engine))
    , m_timer(new QTimer(this))
    , m_intervalMs(intervalMs)
{
    connect(m_timer, &QTimer::timeout, this, &DevicePairedThread::slotPaired);
}

DevicePairedThread::~DevicePairedThread() = default;

void DevicePairedThread::start()
{
    m_timer->start(m_intervalMs);
}

void DevicePairedThread::stop()
{
    m_timer->stop();
}

bool DevicePairedThread::isActive() const
{
    return m_timer->isActive();
}

void DevicePairedThread::slotPaired()
{
    if (m_engineObject)
        m_engine->UpdatePairedStatus(nullptr, nullptr);
}
