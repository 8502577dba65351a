/*
 * Serves one probe core over a UDP port and two stream ports. Datagrams are answered here through
 * a timed queue, while accepted sockets go to SimStreamConnection objects that share the same core
 * and log. A close or restart request from a connection ends in closeAll(), which may exchange the
 * servers and keep the probe unreachable until the restart timer fires. Sockets and timers belong
 * to this object's thread, so start() must run there.
 */
#include "simnetworkprobe.h"

#include "simstreamconnection.h"

#include <QNetworkDatagram>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>

namespace {
constexpr qint64 kNsPerMs = 1000000;
// Attempts at finding a free port number that is free for both UDP and TCP.
constexpr int kFreePortAttempts = 32;

// The protocol test turns down the IPv6 loopback ::1, which isLoopback() alone would accept.
bool isLoopback(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol && address.isLoopback();
}
} // namespace

SimNetworkProbe::SimNetworkProbe(const SimProbeSettings &settings, const SimEndpoint &endpoint)
    : m_endpoint(endpoint)
    , m_core(settings)
    , m_tls(settings.ssl)
{ }

SimNetworkProbe::~SimNetworkProbe()
{
    stop();
}

bool SimNetworkProbe::start(QString *error)
{
    // Each failure runs stop(), so that a half-started probe gives back the ports and the core
    // link it already took.
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        stop();
        return false;
    };
    if (!isLoopback(m_endpoint.address))
        return fail(
                QStringLiteral("%1 is not a loopback address").arg(m_endpoint.address.toString()));
    if (m_tls && !hasTlsIdentity())
        return fail(
                QStringLiteral("the probe's SSL flag is set but it has no certificate and key"));

    m_udpLinkId = m_core.openLink(SimLinkKind::Udp);
    m_udpTimer = new QTimer(this);
    m_udpTimer->setSingleShot(true);
    m_udpTimer->setTimerType(Qt::PreciseTimer);
    connect(m_udpTimer, &QTimer::timeout, this, &SimNetworkProbe::sendDueDatagrams);
    m_restartTimer = new QTimer(this);
    m_restartTimer->setSingleShot(true);
    connect(m_restartTimer, &QTimer::timeout, this, [this] {
        m_restarting = false;
        // setRefuseTcp() only stores its flag during the downtime; it takes effect here.
        setListening(!m_refuseTcp);
    });

    QString bindError;
    if (!bindPorts(&bindError))
        return fail(bindError);
    return true;
}

// The configuration link needs the same number on TCP as on UDP. With port 0 the system picks a
// free UDP number whose TCP twin may be taken, so the pair is tried again with a new socket, up to
// 32 times. A fixed port fails at the first conflict.
bool SimNetworkProbe::bindPorts(QString *error)
{
    const QString where = m_endpoint.address.toString();
    m_configurationServer = makeServer();
    m_debugServer = makeServer();
    for (int attempt = 0; attempt < kFreePortAttempts; ++attempt) {
        delete m_udp;
        m_udp = new QUdpSocket(this);
        // No address sharing: a second probe on the same address and port must fail to start.
        if (!m_udp->bind(m_endpoint.address, m_endpoint.udpPort,
                         QAbstractSocket::DontShareAddress)) {
            *error = QStringLiteral("UDP port %1 on %2: %3")
                             .arg(m_endpoint.udpPort)
                             .arg(where, m_udp->errorString());
            return false;
        }
        m_udpPort = m_udp->localPort();
        if (listen(m_configurationServer, m_udpPort))
            break;
        if (m_endpoint.udpPort != 0 || attempt + 1 == kFreePortAttempts) {
            *error = QStringLiteral("TCP port %1 on %2: %3")
                             .arg(m_udpPort)
                             .arg(where, m_configurationServer->errorString());
            return false;
        }
    }
    if (!listen(m_debugServer, m_endpoint.debugPort)) {
        *error = QStringLiteral("TCP port %1 on %2: %3")
                         .arg(m_endpoint.debugPort)
                         .arg(where, m_debugServer->errorString());
        return false;
    }
    // With debugPort 0 the number is known only now. It is kept so that setListening() reopens the
    // same port later.
    m_debugPort = m_debugServer->serverPort();
    connect(m_udp, &QUdpSocket::readyRead, this, &SimNetworkProbe::readDatagrams);
    connectServers();
    return true;
}

void SimNetworkProbe::connectServers()
{
    // A TLS server hands a connection over only after its handshake, which is later than the
    // new-connection signal; the pending-connection signal covers both kinds of server.
    connect(m_configurationServer, &QTcpServer::pendingConnectionAvailable, this,
            [this] { acceptConnections(m_configurationServer, SimLinkKind::Configuration); });
    connect(m_debugServer, &QTcpServer::pendingConnectionAvailable, this,
            [this] { acceptConnections(m_debugServer, SimLinkKind::Debug); });
}

bool SimNetworkProbe::hasTlsIdentity() const
{
    return !m_endpoint.certificate.isNull() && !m_endpoint.privateKey.isNull();
}

// Plain and TLS servers are different classes, so a changed SSL flag needs new servers, not a new
// setting on the old ones.
void SimNetworkProbe::takeTransportFromCore()
{
    const bool tls = m_core.isSsl();
    if (tls == m_tls.load() || !m_configurationServer || !m_debugServer)
        return;
    // Set before the servers are rebuilt, because makeServer() and listen() both read it.
    m_tls = tls;
    if (tls && !hasTlsIdentity())
        qWarning("simulated probe on %s: its record turns SSL on but it has no certificate and "
                 "key; no stream port listens",
                 qPrintable(m_endpoint.address.toString()));
    // Accepted sockets belong to their connections, so the old listeners can go at once; they
    // close their ports before the new ones take the same numbers.
    const bool listening = m_configurationServer->isListening();
    delete m_configurationServer;
    delete m_debugServer;
    m_configurationServer = makeServer();
    m_debugServer = makeServer();
    connectServers();
    // Servers that were closed before the change, for instance by setRefuseTcp(), stay closed
    // after it.
    if (listening)
        setListening(true);
}

QTcpServer *SimNetworkProbe::makeServer()
{
    if (!m_tls)
        return new QTcpServer(this);
    auto *server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(m_endpoint.certificate);
    // The chain starts with the probe's own certificate, followed by the intermediates, the order
    // TLS sends them in.
    configuration.setLocalCertificateChain(QList<QSslCertificate>{m_endpoint.certificate}
                                           + m_endpoint.certificateChain);
    configuration.setPrivateKey(m_endpoint.privateKey);
    // Clients are not asked for a certificate of their own.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    return server;
}

bool SimNetworkProbe::listen(QTcpServer *server, quint16 port)
{
    // Without an identity a TLS server could open its port but complete no handshake, so it does
    // not listen at all.
    if (m_tls && !hasTlsIdentity())
        return false;
    return server->listen(m_endpoint.address, port);
}

// Closing a server ends only the listening; accepted connections go on. Reopening uses the port
// numbers found by bindPorts(), as those in the endpoint may be 0.
void SimNetworkProbe::setListening(bool listening)
{
    if (!m_configurationServer || !m_debugServer)
        return;
    if (!listening) {
        m_configurationServer->close();
        m_debugServer->close();
        return;
    }
    if (!m_configurationServer->isListening())
        listen(m_configurationServer, m_udpPort);
    if (!m_debugServer->isListening())
        listen(m_debugServer, m_debugPort);
}

// Runs after a failed start() and from the destructor. Pointers and the link id are cleared on the
// way, so a second call finds nothing left to release.
void SimNetworkProbe::stop()
{
    // Finished connections waiting for their deferred deletion are children too; all of them use
    // the core, so they go before it.
    qDeleteAll(findChildren<SimStreamConnection *>(Qt::FindDirectChildrenOnly));
    m_connections.clear();
    m_connectionCount = 0;
    delete m_configurationServer;
    m_configurationServer = nullptr;
    delete m_debugServer;
    m_debugServer = nullptr;
    delete m_udp;
    m_udp = nullptr;
    delete m_udpTimer;
    m_udpTimer = nullptr;
    delete m_restartTimer;
    m_restartTimer = nullptr;
    m_udpQueue.clear();
    if (m_udpLinkId != 0) {
        m_core.closeLink(m_udpLinkId);
        m_udpLinkId = 0;
    }
}

// A blocking queued call to the current thread would deadlock, so work runs directly there. From
// another thread the caller waits until the work is done, which needs this object's event loop
// running.
void SimNetworkProbe::runOnOwnThread(const std::function<void()> &work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
}

void SimNetworkProbe::setRefuseTcp(bool refuse)
{
    runOnOwnThread([this, refuse] {
        m_refuseTcp = refuse;
        if (!m_restarting)
            setListening(!refuse);
    });
}

void SimNetworkProbe::closeAllConnections()
{
    runOnOwnThread([this] { closeAll(false); });
}

void SimNetworkProbe::acceptConnections(QTcpServer *server, SimLinkKind kind)
{
    // One signal may stand for several waiting connections, so all are taken. Each becomes a child
    // of this object, which is how stop() finds it.
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        ++m_acceptedCount;
        addConnection(new SimStreamConnection(socket, kind, m_core, m_log, m_latencyMs, this));
    }
}

void SimNetworkProbe::addConnection(SimStreamConnection *connection)
{
    m_connections.append(connection);
    m_connectionCount = int(m_connections.size());
    connect(connection, &SimStreamConnection::finished, this,
            [this](SimStreamConnection *finished) {
                m_connections.removeOne(finished);
                m_connectionCount = int(m_connections.size());
                // The connection is still emitting its signal here, so its deletion waits for the
                // event loop.
                finished->deleteLater();
            });
    // Queued, so that closeAll() runs after the connection has returned from the code that asked
    // for it.
    connect(connection, &SimStreamConnection::closeAllRequested, this, &SimNetworkProbe::closeAll,
            Qt::QueuedConnection);
}

void SimNetworkProbe::closeAll(bool probeRestart)
{
    // A restart brings up the links the stored record asks for.
    if (probeRestart)
        takeTransportFromCore();
    // Stop listening before the links drop, so that a host reconnecting as soon as it sees its
    // link close finds the restarting probe unreachable.
    if (probeRestart && m_endpoint.restartDowntimeMs > 0 && m_restartTimer) {
        m_restarting = true;
        // Replies still waiting are dropped, or they would leave during the downtime.
        m_udpQueue.clear();
        setListening(false);
        m_restartTimer->start(m_endpoint.restartDowntimeMs);
    }
    // A connection may finish inside close() and leave m_connections at once; walk a copy.
    const QList<SimStreamConnection *> connections = m_connections;
    for (SimStreamConnection *connection : connections)
        connection->close();
}

void SimNetworkProbe::setUdpObserver(UdpObserver observer)
{
    // readDatagrams() calls the observer with this mutex held, so another thread replacing it
    // waits for a running call to end.
    QMutexLocker lock(&m_observerMutex);
    m_udpObserver = std::move(observer);
}

void SimNetworkProbe::readDatagrams()
{
    while (m_udp && m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_udp->receiveDatagram();
        const qint64 arrivalNs = m_log.nowNs();
        m_log.append(arrivalNs, m_udpLinkId, SimLinkKind::Udp, SimDirection::In, datagram.data());
        // Datagrams are still read and logged during a restart, since unread ones would hold back
        // further readyRead signals, but the core never sees them.
        if (m_restarting)
            continue;
        const SimReplyBatch batch = m_core.handlePacket(m_udpLinkId, datagram.data());
        SimReplyQueue::Item item;
        // Counted from arrival, not from the end of handling: latency 5 and delay 20 make the
        // reply due 25,000,000 ns after arrival.
        item.dueNs = arrivalNs + qint64(m_latencyMs.load() + batch.delayMs) * kNsPerMs;
        item.peerAddress = datagram.senderAddress().toString();
        item.peerPort = quint16(datagram.senderPort());
        // The observer sees the replies when they are made, before their delay has passed.
        if (!batch.packets.isEmpty()) {
            QMutexLocker lock(&m_observerMutex);
            if (m_udpObserver)
                m_udpObserver(datagram.senderAddress(), item.peerPort, batch.packets);
        }
        // All packets of a batch share one due time and destination, and leave in the order
        // pushed.
        for (const QByteArray &packet : batch.packets) {
            item.packet = packet;
            m_udpQueue.push(item);
        }
    }
    sendDueDatagrams();
}

void SimNetworkProbe::sendDueDatagrams()
{
    if (!m_udp)
        return;
    const QList<SimReplyQueue::Item> due = m_udpQueue.takeDue(m_log.nowNs());
    for (const SimReplyQueue::Item &item : due) {
        m_log.append(m_udpLinkId, SimLinkKind::Udp, SimDirection::Out, item.packet);
        m_udp->writeDatagram(item.packet, QHostAddress(item.peerAddress), item.peerPort);
    }
    if (m_udpQueue.isEmpty()) {
        m_udpTimer->stop();
        return;
    }
    // Rearms the single-shot timer for the new head. With 2.4 ms left it fires after about 2 ms,
    // finds nothing due and continues with zero intervals until the time is reached.
    m_udpTimer->start(m_udpQueue.timerIntervalMs(m_log.nowNs()));
}
