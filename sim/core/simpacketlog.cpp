/*
 * Keeps packets in arrival order together with a running total of their bytes, and drops the
 * oldest when either bound is exceeded. One mutex guards the list, the total and the bounds; the
 * clock is started once on construction and read without it.
 */
#include "simpacketlog.h"

SimPacketLog::SimPacketLog()
{
    m_clock.start();
}

void SimPacketLog::setBounds(int maxEntries, qint64 maxBytes)
{
    QMutexLocker lock(&m_mutex);
    // At least one entry is kept, to match trim(), which leaves the newest packet in place.
    m_maxEntries = qMax(1, maxEntries);
    m_maxBytes = qMax<qint64>(0, maxBytes);
    trim();
}

void SimPacketLog::trim()
{
    // The caller holds m_mutex, so trim() must not lock it again. A single 100-byte packet stays
    // even when the byte bound is 50.
    while (m_entries.size() > 1 && (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes)) {
        m_bytes -= m_entries.constFirst().bytes.size();
        m_entries.removeFirst();
    }
}

qint64 SimPacketLog::nowNs() const
{
    return m_clock.nsecsElapsed();
}

void SimPacketLog::append(int linkId, SimLinkKind link, SimDirection direction,
                          const QByteArray &bytes)
{
    // The time is taken before the lock, so with several threads the list order may differ from
    // the time order.
    append(nowNs(), linkId, link, direction, bytes);
}

void SimPacketLog::append(qint64 timeNs, int linkId, SimLinkKind link, SimDirection direction,
                          const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    m_entries.append({timeNs, linkId, link, direction, bytes});
    m_bytes += bytes.size();
    trim();
}

QList<SimPacketLogEntry> SimPacketLog::entries() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries;
}

QList<QByteArray> SimPacketLog::packets(SimDirection direction) const
{
    QMutexLocker lock(&m_mutex);
    QList<QByteArray> result;
    for (const SimPacketLogEntry &entry : m_entries) {
        if (entry.direction == direction)
            result.append(entry.bytes);
    }
    return result;
}

int SimPacketLog::count(SimDirection direction) const
{
    QMutexLocker lock(&m_mutex);
    int result = 0;
    for (const SimPacketLogEntry &entry : m_entries)
        result += entry.direction == direction ? 1 : 0;
    return result;
}

void SimPacketLog::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_bytes = 0;
}
