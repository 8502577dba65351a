#pragma once

#include "simtypes.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>

struct SimPacketLogEntry
{
    // Nanoseconds since the log was made (monotonic clock).
    qint64 timeNs = 0;
    int linkId = 0;
    SimLinkKind link = SimLinkKind::Udp;
    SimDirection direction = SimDirection::In;
    // One link packet as it crossed the wire, without the stream framing's length prefix.
    QByteArray bytes;
};

// Record of the latest link packets a probe received and sent: a ring bounded in packets and in
// bytes, whose oldest packets make room for new ones, so that a long-running probe does not grow
// without end. Safe to use from any thread: the probe's front appends from its I/O thread while a
// test reads.
class SimPacketLog
{
public:
    static constexpr int kDefaultMaxEntries = 16384;
    static constexpr qint64 kDefaultMaxBytes = 16 * 1024 * 1024;

    SimPacketLog();

    // Keeps at most this many packets and this many packet bytes (the newest packet always).
    void setBounds(int maxEntries, qint64 maxBytes);

    qint64 nowNs() const;
    void append(int linkId, SimLinkKind link, SimDirection direction, const QByteArray &bytes);
    void append(qint64 timeNs, int linkId, SimLinkKind link, SimDirection direction,
                const QByteArray &bytes);

    QList<SimPacketLogEntry> entries() const;
    QList<QByteArray> packets(SimDirection direction) const;
    int count(SimDirection direction) const;
    void clear();

private:
    QElapsedTimer m_clock;
    mutable QMutex m_mutex;
    QList<SimPacketLogEntry> m_entries;
    qint64 m_bytes = 0;
    int m_maxEntries = kDefaultMaxEntries;
    qint64 m_maxBytes = kDefaultMaxBytes;

    void trim();
};
