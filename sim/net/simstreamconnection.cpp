#include "simstreamconnection.h"

#include "probesimcore.h"
#include "simpacketlog.h"

#include <QTcpSocket>
#include <QtEndian>

namespace {
constexpr qint64 kNsPerMs = 1000000;
} // namespace

SimStreamConnection::SimStreamConnection(QTcpSocket *socket, SimLinkKind kind, ProbeSimCore &core,
                                         SimPacketLog &log, const std::atomic<int> &latencyMs,
                                         QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_kind(kind)
    , m_core(core)
    , m_log(log)
    , m_latencyMs(latencyMs)
    , m_linkId(core.openLink(kind))
    , m_packetsInFlight(core.packetsInFlight())
{
    m_socket->setParent(this);
    // Replies go out at once, as the engine's own sockets send: with Nagle's algorithm a reply
    // would wait for the acknowledge of the previous one and stall pipelined batches.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SimStreamConnection::sendDue);
    connect(m_socket, &QTcpSocket::readyRead, this, &SimStreamConnection::readFrames);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        if (!m_finished) {
            m_finished = true;
            m_timer.stop();
            // Tell the core now rather than when this object is deleted later: another link may
            // ask for the port or the interface lock this one held before then.
            m_core.closeLink(m_linkId);
            emit finished(this);
        }
    });
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SimStreamConnection::readFrames, Qt::QueuedConnection);
}

SimStreamConnection::~SimStreamConnection()
{
    // The socket must not report its own teardown to a half-destroyed connection.
    disconnect(m_socket, nullptr, this, nullptr);
    delete m_socket;
    // Also when the connection is torn down without having seen its socket disconnect.
    m_core.closeLink(m_linkId);
}

void SimStreamConnection::close()
{
    m_closing = true;
    m_queue.clear();
    m_timer.stop();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        m_socket->disconnectFromHost();
}

void SimStreamConnection::readFrames()
{
    m_buffer.append(m_socket->readAll());
    while (!m_closing && m_buffer.size() >= kLengthPrefixSize) {
        const int length = qFromLittleEndian<quint16>(m_buffer.constData());
        if (m_buffer.size() < kLengthPrefixSize + length)
            break;
        const QByteArray packet = m_buffer.mid(kLengthPrefixSize, length);
        m_buffer.remove(0, kLengthPrefixSize + length);
        const qint64 arrivalNs = m_log.nowNs();
        if (m_unanswered >= m_packetsInFlight) {
            // More packets in flight than the probe takes: a host that does so has lost count.
            m_log.append(arrivalNs, m_linkId, m_kind, SimDirection::Refused, packet);
            continue;
        }
        m_log.append(arrivalNs, m_linkId, m_kind, SimDirection::In, packet);
        schedule(m_core.handlePacket(m_linkId, packet), arrivalNs);
    }
    sendDue();
}

void SimStreamConnection::schedule(const SimReplyBatch &batch, qint64 arrivalNs)
{
    SimReplyQueue::Item item;
    item.dueNs = arrivalNs + qint64(m_latencyMs.load() + batch.delayMs) * kNsPerMs;
    for (int i = 0; i < batch.packets.size(); ++i) {
        item.packet = batch.packets.at(i);
        item.endsReply = i == batch.packets.size() - 1;
        m_queue.push(item);
    }
    if (!batch.packets.isEmpty())
        ++m_unanswered;
    item.packet.clear();
    item.endsReply = false;
    if (batch.closeAllLinks) {
        item.action = batch.probeRestart ? SimReplyQueue::Action::RestartProbe
                                         : SimReplyQueue::Action::CloseAllLinks;
        m_queue.push(item);
        m_closing = true;
    } else if (batch.closeLink) {
        item.action = SimReplyQueue::Action::CloseLink;
        m_queue.push(item);
        m_closing = true;
    }
}

void SimStreamConnection::sendDue()
{
    const QList<SimReplyQueue::Item> due = m_queue.takeDue(m_log.nowNs());
    for (const SimReplyQueue::Item &item : due) {
        switch (item.action) {
        case SimReplyQueue::Action::Send:
            writePacket(item.packet);
            if (item.endsReply)
                --m_unanswered;
            break;
        case SimReplyQueue::Action::CloseLink:
            close();
            return;
        case SimReplyQueue::Action::CloseAllLinks:
        case SimReplyQueue::Action::RestartProbe:
            m_queue.clear();
            emit closeAllRequested(item.action == SimReplyQueue::Action::RestartProbe);
            return;
        }
    }
    armTimer();
}

void SimStreamConnection::armTimer()
{
    if (m_queue.isEmpty()) {
        m_timer.stop();
        return;
    }
    m_timer.start(m_queue.timerIntervalMs(m_log.nowNs()));
}

void SimStreamConnection::writePacket(const QByteArray &packet)
{
    QByteArray frame(kLengthPrefixSize, '\0');
    qToLittleEndian<quint16>(quint16(packet.size()), frame.data());
    frame.append(packet);
    m_log.append(m_linkId, m_kind, SimDirection::Out, packet);
    m_socket->write(frame);
}
