/*
 * Turns blocking calls from arbitrary threads into work for one worker object on its own I/O
 * thread. Opening, closing and UDP sending run on that thread while the caller waits; waits for a
 * connection, packet or datagram sleep in the caller's thread on state shared with the worker. One
 * mutex serialises most TCP calls and another most UDP calls, so a long read delays a write on its
 * own channel but not on the other. The state queries bypass both and answer meanwhile.
 */
#include "network.h"

#include "networkioworker.h"

#include "networkiothread.h"
#include <QHostInfo>
#include <QThread>

#include <limits>

namespace {

// Runs `work` on the worker's thread and waits for it. Never called from that thread itself.
template<typename Work> auto runOnIoThread(NetworkIoWorker *worker, Work work)
{
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(worker, work, Qt::BlockingQueuedConnection);
    } else {
        // The references captured below stay valid because the blocking call returns only after
        // the work has run.
        Result result{};
        QMetaObject::invokeMethod(
                worker, [&result, &work] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Caps lengths for the short results: 40000 is reported as 32767, where a bare cast would give
// -25536 and look like a failure. The byte array a read fills still has the true length.
short clampToShort(qsizetype n)
{
    return static_cast<short>(qMin<qsizetype>(n, std::numeric_limits<short>::max()));
}

} // namespace

Network::IpAddress::IpAddress(quint32 address, quint16 port)
    : m_address(address)
    , m_port(port)
    , m_null(false)
{ }

Network::IpAddress::IpAddress(const QString &host, const QString &port)
{
    bool portOk = false;
    const uint portNumber = port.trimmed().toUInt(&portOk);
    // Text such as "70000" parses as a number but exceeds 65535, so it gives port 0 just as
    // unreadable text does.
    m_port = (portOk && portNumber <= 0xFFFF) ? static_cast<quint16>(portNumber) : 0;

    const QString hostText = host.trimmed();
    if (hostText.isEmpty())
        return;
    QHostAddress numeric;
    if (numeric.setAddress(hostText)) {
        bool isIpv4 = false;
        const quint32 value = numeric.toIPv4Address(&isIpv4);
        if (isIpv4) {
            m_address = value;
            m_null = false;
        }
        // A numeric address with no IPv4 form stays null and is not looked up as a name.
        return;
    }
    const QHostInfo info = QHostInfo::fromName(hostText);
    // The first IPv4 result wins. A failed lookup has no addresses, so the object stays null but
    // keeps its port.
    for (const QHostAddress &candidate : info.addresses()) {
        bool isIpv4 = false;
        const quint32 value = candidate.toIPv4Address(&isIpv4);
        if (isIpv4) {
            m_address = value;
            m_null = false;
            return;
        }
    }
}

QString Network::IpAddress::toString() const
{
    return m_null ? QString() : QHostAddress(m_address).toString();
}

// The port counts even between null addresses, so two failed lookups with different ports are
// unequal.
bool Network::IpAddress::operator==(const IpAddress &other) const
{
    return m_null == other.m_null && m_address == other.m_address && m_port == other.m_port;
}

Network::Network()
    : m_thread(NetworkIoThread::start(QStringLiteral("Network I/O Thread")))
    , m_worker(new NetworkIoWorker)
{
    m_worker->moveToThread(m_thread);
}

Network::~Network()
{
    NetworkIoWorker *worker = m_worker;
    // The worker's sockets belong to the I/O thread, so it is deleted there. This must come before
    // the stop: without a running event loop the blocking call would never return. No other call
    // may still be in progress, as no mutex is taken here.
    QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    NetworkIoThread::stop(m_thread);
}

// The anchors apply from the next ConnectSSL; an open link keeps the policy it started with.
void Network::setTlsTrustAnchors(const TlsTrustAnchors &anchors)
{
    QMutexLocker lock(&m_tcpCallMutex);
    m_trust = anchors;
}

void Network::setWriteTimeout(int timeoutMs)
{
    QMutexLocker lock(&m_tcpCallMutex);
    m_writeTimeoutMs = timeoutMs;
}

void Network::setMaxPacketSize(int size)
{
    m_worker->setMaxPacketSize(qBound(0, size, int(TcpPacketFramer::kMaxPacketSize)));
}

short Network::Connect(RemoteAddress &remote, int timeoutMs)
{
    QMutexLocker lock(&m_tcpCallMutex);
    m_connectProblem.clear();
    // Refused arguments return before the worker is touched, so an existing link survives them.
    if (remote.host.isEmpty() || remote.port == 0)
        return InvalidArgument;
    // The clock starts before the handover, so time spent reaching the I/O thread counts. Negative
    // values become 0 because -1 would mean waiting for ever.
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    const RemoteAddress target = remote;
    runOnIoThread(m_worker, [this, target] {
        m_worker->startTcp(target, false, ProxySettingsLocal(), TlsTrustPolicy());
    });
    const short result = m_worker->waitForConnect(deadline, &m_connectProblem);
    // After a time-out the attempt is still running; dropping it keeps it from connecting after
    // the caller was told it failed.
    if (result != Ok)
        runOnIoThread(m_worker, [this] { m_worker->dropTcp(); });
    return result;
}

short Network::ConnectSSL(RemoteAddress &remote, ProxySettingsLocal &proxy, int timeoutMs)
{
    QMutexLocker lock(&m_tcpCallMutex);
    m_connectProblem.clear();
    if (remote.host.isEmpty() || remote.port == 0)
        return InvalidArgument;
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    const RemoteAddress target = remote;
    const ProxySettingsLocal via = proxy;
    // The policy is built under the mutex and passed by copy, so later changes to the anchors
    // cannot reach this attempt.
    const TlsTrustPolicy trust(m_trust.caFile, m_trust.pinnedSha256, m_trust.caCertificates);
    runOnIoThread(m_worker,
                  [this, target, via, trust] { m_worker->startTcp(target, true, via, trust); });
    const short result = m_worker->waitForConnect(deadline, &m_connectProblem);
    if (result != Ok)
        runOnIoThread(m_worker, [this] { m_worker->dropTcp(); });
    return result;
}

short Network::Disconnect()
{
    QMutexLocker lock(&m_tcpCallMutex);
    runOnIoThread(m_worker, [this] { m_worker->dropTcp(); });
    return Ok;
}

QString Network::lastConnectProblem()
{
    QMutexLocker lock(&m_tcpCallMutex);
    return m_connectProblem;
}

bool Network::isConnected() const
{
    return m_worker->isConnected();
}

short Network::WriteTCPData(const QByteArray &data, bool flag)
{
    // Every packet is handed to the I/O thread and left to it: the probe's reply, read next,
    // shows whether it arrived, and a link lost meanwhile fails that read or the next write.
    Q_UNUSED(flag);
    QMutexLocker lock(&m_tcpCallMutex);
    const QByteArray framed = TcpPacketFramer::frame(data);
    // An empty frame means the packet cannot be framed; nothing was queued and the link is
    // unaffected.
    if (framed.isEmpty())
        return -1;
    if (!m_worker->queueTcpWrite(framed, QDeadlineTimer(qMax(m_writeTimeoutMs, 0))))
        return -1;
    return clampToShort(data.size());
}

short Network::ReadTCPData(QByteArray &into, int length, int timeoutMs)
{
    Q_UNUSED(length); // one call, one packet: the caller's length is only what it expects
    QMutexLocker lock(&m_tcpCallMutex);
    QByteArray packet;
    const int result = m_worker->waitForPacket(QDeadlineTimer(qMax(timeoutMs, 0)), packet);
    // Assigned on every outcome, so after a time-out or a lost link the caller's old bytes are
    // gone.
    into = packet;
    if (result < 0)
        return -1;
    return clampToShort(into.size());
}

int Network::DiscardTCPData()
{
    QMutexLocker lock(&m_tcpCallMutex);
    // Asked before every exchange: mostly answered without a round trip to the I/O thread.
    int dropped = 0;
    // False means that not all received bytes are known to be taken in; the I/O thread then reads
    // what the socket holds before it drops packets.
    if (m_worker->discardPacketsDirectly(&dropped))
        return dropped;
    return runOnIoThread(m_worker, [this] { return m_worker->discardPackets(); });
}

unsigned Network::OpenUDPSocket(quint16 localPort)
{
    QMutexLocker lock(&m_udpCallMutex);
    return runOnIoThread(m_worker, [this, localPort] { return m_worker->openUdp(localPort); });
}

unsigned Network::CloseUDPSocket()
{
    QMutexLocker lock(&m_udpCallMutex);
    runOnIoThread(m_worker, [this] { m_worker->closeUdp(); });
    return Ok;
}

quint16 Network::udpLocalPort() const
{
    return m_worker->udpLocalPort();
}

short Network::WriteUDPData(const uchar *data, int length, IpAddress destination)
{
    QMutexLocker lock(&m_udpCallMutex);
    if (!data || length < 0 || destination.isNull() || destination.port() == 0)
        return InvalidArgument;
    const QByteArray datagram(reinterpret_cast<const char *>(data), length);
    const QHostAddress address(destination.address());
    const quint16 port = destination.port();
    // The port is non-zero only while the socket is bound, and the mutex keeps another caller from
    // closing it before the send.
    if (m_worker->udpLocalPort() == 0)
        return NotOpen;
    const qint64 sent = runOnIoThread(m_worker, [this, &datagram, &address, port] {
        return m_worker->sendDatagram(datagram, address, port);
    });
    return sent == length ? short(Ok) : short(SocketFailed);
}

unsigned Network::ReadUDPData(uchar *buffer, unsigned maxLength, short timeoutMs, IpAddress &sender)
{
    QMutexLocker lock(&m_udpCallMutex);
    // Cleared first, so a time-out leaves a null sender. An empty datagram also returns 0 but sets
    // the sender, which tells the two apart.
    sender = IpAddress();
    NetworkIoWorker::Datagram datagram;
    if (!m_worker->waitForDatagram(QDeadlineTimer(qMax<int>(timeoutMs, 0)), datagram))
        return 0;
    // The datagram has already left the queue, so bytes beyond maxLength are lost: with 100 bytes
    // and a limit of 64, the last 36 are dropped.
    const unsigned count = qMin<unsigned>(maxLength, static_cast<unsigned>(datagram.data.size()));
    if (buffer && count > 0)
        memcpy(buffer, datagram.data.constData(), count);
    sender = IpAddress(datagram.address, datagram.port);
    return buffer ? count : 0;
}
