/*
 * Holds one link's replies in request order and releases them from the head only, so an early item
 * still waits behind a later one.
 */
#include "simreplyqueue.h"

void SimReplyQueue::push(const Item &item)
{
    m_items.append(item);
}

bool SimReplyQueue::isEmpty() const
{
    return m_items.isEmpty();
}

qint64 SimReplyQueue::nextDueNs() const
{
    return m_items.isEmpty() ? 0 : m_items.first().dueNs;
}

QList<SimReplyQueue::Item> SimReplyQueue::takeDue(qint64 nowNs)
{
    QList<Item> due;
    while (!m_items.isEmpty() && m_items.first().dueNs <= nowNs)
        due.append(m_items.takeFirst());
    return due;
}

void SimReplyQueue::clear()
{
    m_items.clear();
}

int SimReplyQueue::timerIntervalMs(qint64 nowNs) const
{
    constexpr qint64 nsPerMs = 1000000;
    const qint64 waitNs = nextDueNs() - nowNs;
    // 2,700,000 ns left gives 2, 400,000 ns gives 0.
    return waitNs <= 0 ? 0 : int(waitNs / nsPerMs);
}
