#pragma once

#include "simreplyqueue.h"
#include "simtypes.h"

#include <QObject>
#include <QTimer>

#include <atomic>

class ProbeSimCore;
class QTcpSocket;
class SimPacketLog;

// One TCP or TLS connection to a simulated probe. Link packets travel both ways as a u16
// little-endian length followed by the packet bytes. Replies wait in a queue until their due
// time (request arrival + reply latency + injected delay) and leave in request order. A packet
// that arrives while the probe's count of requests in flight still waits for replies is refused:
// logged as SimDirection::Refused and never answered.
class SimStreamConnection : public QObject
{
    Q_OBJECT

public:
    SimStreamConnection(QTcpSocket *socket, SimLinkKind kind, ProbeSimCore &core, SimPacketLog &log,
                        const std::atomic<int> &latencyMs, QObject *parent = nullptr);
    ~SimStreamConnection() override;

    int linkId() const { return m_linkId; }
    SimLinkKind kind() const { return m_kind; }
    // Drops whatever is still queued and closes the connection after pending writes.
    void close();

    static constexpr int kLengthPrefixSize = 2;

signals:
    void finished(SimStreamConnection *connection);
    void closeAllRequested(bool probeRestart);

private:
    void readFrames();
    void schedule(const SimReplyBatch &batch, qint64 arrivalNs);
    void sendDue();
    void armTimer();
    void writePacket(const QByteArray &packet);

    QTcpSocket *m_socket;
    SimLinkKind m_kind;
    ProbeSimCore &m_core;
    SimPacketLog &m_log;
    const std::atomic<int> &m_latencyMs;
    int m_linkId;
    int m_packetsInFlight;
    // Requests received whose replies have not all left yet.
    int m_unanswered = 0;
    QByteArray m_buffer;
    SimReplyQueue m_queue;
    QTimer m_timer;
    bool m_closing = false;
    bool m_finished = false;
};
