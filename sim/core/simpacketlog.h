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

// Record of every link packet a probe received and sent. Safe to use from any thread: the
// probe's front appends from its I/O thread while a test reads.
class SimPacketLog
{
public:
    SimPacketLog();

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
};
