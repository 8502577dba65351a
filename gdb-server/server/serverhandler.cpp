/*
 * Binds one port on its addresses and passes the connections to the processor one at a time. The
 * constructor opens the servers; each pendingConnectionAvailable then leads to slotNewConnection,
 * which attaches a client or turns newcomers away. A session ends in endSession, reached from the
 * socket's disconnected signal or from a newcomer that finds the served client gone, and that
 * either quits the application or looks for the next client. m_clientAttached marks an open
 * session, because m_client becomes null by itself if the socket is deleted.
 */
#include "server/serverhandler.h"

#include "server/peerwatch.h"
#include "server/processingserver.h"
#include "server/serverconfiguration.h"
#include "server/sslserver.h"
#include "server/turnedawayclient.h"

#include <QCoreApplication>


// Failure does not throw: isListening() stays false and errorString() gives the cause.
ServerHandler::ServerHandler(uint16_t port, bool exitOnSessionEnd, bool sslEnabled,
                             ProcessingServer *processor, QObject *parent)
    : QObject(parent),
      m_processor(processor),
      m_sslEnabled(sslEnabled),
      m_exitOnSessionEnd(exitOnSessionEnd)
{
    const QString configured = ServerConfiguration::instance().listenAddress;
    const QList<QHostAddress> addresses = listenAddresses(configured);
    if (addresses.isEmpty()) {
        m_error = QStringLiteral("\"%1\" is no address to listen on (Listen/Address)").arg(configured);
        return;
    }
    for (const QHostAddress &address : addresses) {
        QTcpServer *server = createServer();
        const uint16_t chosen = m_servers.isEmpty() ? port : serverPort();
        if (server->listen(address, chosen)) {
            m_servers.append(server);
        } else if (m_servers.isEmpty()) {
            // The first address must bind, else no further one is tried; the message is built
            // before the server holding the error text is deleted.
            m_error = QStringLiteral("cannot listen on %1 port %2: %3")
                              .arg(address.toString())
                              .arg(port)
                              .arg(server->errorString());
            delete server;
            return;
        } else {
            delete server; // a further loopback address this machine does not offer
        }
    }
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ServerHandler::slotStopServer);
}

ServerHandler::~ServerHandler()
{
    // Deleting a server deletes the sockets it still owns, and their disconnected signal would
    // otherwise start endSession in a half-destroyed handler.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    for (const QPointer<QTcpServer> &server : std::as_const(m_servers)) {
        if (server)
            disconnect(server, nullptr, this, nullptr);
        delete server;
    }
}

QTcpServer *ServerHandler::createServer()
{
    QTcpServer *server = m_sslEnabled ? new SslServer(this) : new QTcpServer(this);
    // A TLS connection is offered only once its handshake completed, which is what
    // pendingConnectionAvailable reports for both kinds of server.
    connect(server, &QTcpServer::pendingConnectionAvailable, this,
            &ServerHandler::slotNewConnection);
    return server;
}

QList<QHostAddress> ServerHandler::listenAddresses(const QString &configured)
{
    const QString text = configured.trimmed();
    // The order matters: the constructor insists on the first address and tolerates the failure of
    // later ones.
    if (text.isEmpty() || text.compare(QLatin1String("loopback"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    if (text.compare(QLatin1String("any"), Qt::CaseInsensitive) == 0)
        return {QHostAddress(QHostAddress::Any)};
    const QHostAddress address(text);
    // Only literal addresses parse; a host name gives an empty list, which the constructor reports
    // as an error.
    if (address.isNull())
        return {};
    return {address};
}

bool ServerHandler::isLoopbackOnly(const QString &configured)
{
    const QString text = configured.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("loopback"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(text);
    return !address.isNull() && address.isLoopback();
}

QString ServerHandler::exposureWarning(const QString &portLabel, uint16_t port)
{
    // Label and port are joined without a space, so the label brings its own separator.
    return QStringLiteral("warning: %1%2 is open beyond loopback: any host that reaches it can "
                          "program, erase and read the target and change the probe's passwords, "
                          "with or without TLS")
            .arg(portLabel)
            .arg(port);
}

bool ServerHandler::isListening() const
{
    return !m_servers.isEmpty() && m_servers.constFirst() && m_servers.constFirst()->isListening();
}

uint16_t ServerHandler::serverPort() const
{
    return isListening() ? m_servers.constFirst()->serverPort() : 0;
}

QString ServerHandler::errorString() const
{
    return m_error;
}

void ServerHandler::turnAway(QTcpSocket *socket)
{
    if (!socket || !m_processor)
        return;
    if (TurnedAwayClient::active() >= kMaxTurnedAway) {
        socket->abort(); // a flood of connections gets no answer rather than held sockets
        socket->deleteLater();
        return;
    }
    // The socket is its server's child until here; detached, it is no longer deleted with that
    // server.
    socket->setParent(nullptr);
    new TurnedAwayClient(socket, m_processor->inUseReply(),
                         m_processor->inUseReplyAnswersARequest(), this);
}

QTcpSocket *ServerHandler::takePendingConnection()
{
    for (const QPointer<QTcpServer> &server : std::as_const(m_servers)) {
        // Dead connections are discarded until a live one turns up, so null means that no server
        // has a client to offer.
        while (server && server->hasPendingConnections()) {
            QTcpSocket *socket = server->nextPendingConnection();
            // A client that left while it waited is not served.
            if (socket && socket->state() == QAbstractSocket::ConnectedState)
                return socket;
            if (socket)
                socket->deleteLater();
        }
    }
    return nullptr;
}

bool ServerHandler::clientHasHungUp() const
{
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
        return true;
    // Seen by the socket's state: a client that acknowledged its last reply and closed has left,
    // although its acknowledgement is still unread.
    return PeerWatch::hasHungUp(m_client->socketDescriptor());
}

void ServerHandler::slotNewConnection()
{
    if (!m_processor)
        return;
    // A client that reconnects at once may arrive before its old connection's end was seen.
    if (m_clientAttached && clientHasHungUp()) {
        // endSession calls this slot again with no client attached, which takes the newcomer;
        // going on here would handle the queue twice.
        endSession();
        return;
    }
    if (m_clientAttached) {
        while (QTcpSocket *socket = takePendingConnection())
            turnAway(socket);
        return;
    }
    QTcpSocket *socket = takePendingConnection();
    if (!socket)
        return;
    // Set before the processor gets the socket, so that a connection handled during that call
    // would count as a second client.
    m_clientAttached = true;
    m_client = socket;
    m_processor->setSocket(socket);
    connect(socket, &QAbstractSocket::disconnected, this, &ServerHandler::slotConnectionClosed);
}

void ServerHandler::slotConnectionClosed()
{
    // A late signal from an earlier socket must not end the current session; a direct call has no
    // sender and passes.
    if (!m_clientAttached || (sender() && sender() != m_client))
        return;
    endSession();
}

void ServerHandler::endSession()
{
    // Disconnected first, so that closing the socket cannot re-enter through slotConnectionClosed
    // and end the session twice.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    if (m_processor)
        m_processor->closeSession();
    m_client = nullptr;
    m_clientAttached = false;
    if (m_exitOnSessionEnd) {
        QCoreApplication::quit();
        return;
    }
    // Clients that arrived together with the one that left.
    slotNewConnection();
}

// Ends listening only: the attached client keeps its connection, while serverPort() returns 0 from
// here on.
void ServerHandler::slotStopServer()
{
    for (const QPointer<QTcpServer> &server : std::as_const(m_servers)) {
        if (server)
            server->close();
    }
}
