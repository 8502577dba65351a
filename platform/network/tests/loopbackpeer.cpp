/*
 * Plays the far end of TCP, TLS, UDP and HTTP proxy connections for tests, with its sockets living
 * on a thread of its own. Calls that touch the sockets go through run(), which blocks until that
 * thread has done the work; the socket handlers later run there by themselves. What they collect
 * (received bytes, the client flag, the proxy request) is shared under m_mutex, and m_changed
 * wakes waitForReceived() and waitForClient(). A listen call comes first and returns the port to
 * connect to, or 0; sendRaw() and closeClient() do nothing until a client has been accepted.
 */
#include "loopbackpeer.h"

#include "networkiothread.h"
#include <QDeadlineTimer>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

// Must not be called from the peer's own thread: a blocking queued call to the current thread
// deadlocks. Because the caller waits, the lambda below may refer to its locals.
template<typename Work> auto LoopbackPeer::run(Work work)
{
    using Result = decltype(work());
    if constexpr (std::is_void_v<Result>) {
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
    } else {
        Result result{};
        QMetaObject::invokeMethod(
                this, [&result, &work] { result = work(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

LoopbackPeer::LoopbackPeer()
    : m_thread(NetworkIoThread::start(QStringLiteral("Loopback Peer")))
{
    moveToThread(m_thread);
}

LoopbackPeer::~LoopbackPeer()
{
    run([this] {
        // The client goes before its server: an accepted socket is a child of the server, which
        // would otherwise delete it first and leave m_client dangling.
        delete m_client;
        delete m_server;
        delete m_proxy;
        qDeleteAll(m_udp);
        // Children (proxy tunnels) go with this object's thread affinity: delete them here.
        qDeleteAll(findChildren<QObject *>(Qt::FindDirectChildrenOnly));
        // An object can only be moved away by the thread it lives on, so this happens here, before
        // that thread is stopped.
        moveToThread(nullptr);
    });
    NetworkIoThread::stop(m_thread);
}

quint16 LoopbackPeer::listenTcp(const QHostAddress &address, const QSslConfiguration &tls)
{
    return run([this, address, tls]() -> quint16 {
        if (!tls.localCertificate().isNull()) {
            auto *server = new QSslServer;
            server->setSslConfiguration(tls);
            // A TLS client counts as accepted only once its handshake is complete, so
            // waitForClient() keeps waiting when the other side refuses the certificate.
            connect(server, &QSslServer::startedEncryptionHandshake, this,
                    [this](QSslSocket *socket) {
                        connect(socket, &QSslSocket::encrypted, this,
                                [this, socket] { acceptClient(socket); });
                    });
            // Acceptance goes through the encrypted signal above; this only empties the server's
            // queue, which would stop taking connections when full.
            connect(server, &QSslServer::pendingConnectionAvailable, this, [this, server] {
                while (server->hasPendingConnections())
                    server->nextPendingConnection();
            });
            m_server = server;
        } else {
            m_server = new QTcpServer;
            connect(m_server, &QTcpServer::newConnection, this, [this] {
                while (m_server->hasPendingConnections())
                    acceptClient(m_server->nextPendingConnection());
            });
        }
        return m_server->listen(address, 0) ? m_server->serverPort() : 0;
    });
}

void LoopbackPeer::acceptClient(QTcpSocket *client)
{
    // A later client replaces this one for sendRaw() and closeClient(), while the bytes of all
    // clients collect in m_received.
    m_client = client;
    connect(client, &QIODevice::readyRead, this, [this, client] {
        const QByteArray bytes = client->readAll();
        QMutexLocker lock(&m_mutex);
        m_received.append(bytes);
        m_changed.wakeAll();
    });
    QMutexLocker lock(&m_mutex);
    m_clientReady = true;
    m_changed.wakeAll();
}

QByteArray LoopbackPeer::received() const
{
    QMutexLocker lock(&m_mutex);
    return m_received;
}

bool LoopbackPeer::waitForReceived(qsizetype count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    // One deadline covers all rounds: waiting for 10 bytes that arrive as 4 and 6, the first wake
    // finds 4 and sleeps on for the remaining time.
    while (m_received.size() < count) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    return m_received.size() >= count;
}

bool LoopbackPeer::waitForClient(int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    QMutexLocker lock(&m_mutex);
    while (!m_clientReady) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    return m_clientReady;
}

void LoopbackPeer::sendRaw(const QByteArray &bytes)
{
    run([this, bytes] {
        if (m_client) {
            m_client->write(bytes);
            // Starts sending at once instead of at the next turn of the event loop. The bytes go
            // out unframed, so a caller can cut a packet anywhere.
            m_client->flush();
        }
    });
}

void LoopbackPeer::closeClient()
{
    run([this] {
        if (m_client)
            m_client->disconnectFromHost();
    });
}

quint16 LoopbackPeer::listenUdpEcho(const QHostAddress &address)
{
    return run([this, address]() -> quint16 {
        auto *socket = new QUdpSocket;
        if (!socket->bind(address, 0)) {
            delete socket;
            return 0;
        }
        m_udp.append(socket);
        connect(socket, &QIODevice::readyRead, this, [socket] {
            // Drains everything, since readyRead is not emitted again for datagrams left unread.
            // "hi" goes back as "echo:hi".
            while (socket->hasPendingDatagrams()) {
                QByteArray data(int(socket->pendingDatagramSize()), Qt::Uninitialized);
                QHostAddress from;
                quint16 port = 0;
                socket->readDatagram(data.data(), data.size(), &from, &port);
                socket->writeDatagram("echo:" + data, from, port);
            }
        });
        return socket->localPort();
    });
}

quint16 LoopbackPeer::listenUdpReply(const QHostAddress &address, const QByteArray &reply,
                                     const QHostAddress &replyFrom)
{
    return run([this, address, reply, replyFrom]() -> quint16 {
        auto *socket = new QUdpSocket;
        if (!socket->bind(address, 0)) {
            delete socket;
            return 0;
        }
        m_udp.append(socket);
        QUdpSocket *sender = socket;
        // With replyFrom set, the answer comes from another socket, so its source differs from the
        // address and port the request was sent to.
        if (!replyFrom.isNull()) {
            sender = new QUdpSocket;
            m_udp.append(sender);
            if (!sender->bind(replyFrom, 0))
                return 0;
        }
        connect(socket, &QIODevice::readyRead, this, [socket, sender, reply] {
            while (socket->hasPendingDatagrams()) {
                QByteArray data(int(socket->pendingDatagramSize()), Qt::Uninitialized);
                QHostAddress from;
                quint16 port = 0;
                socket->readDatagram(data.data(), data.size(), &from, &port);
                sender->writeDatagram(reply, from, port);
            }
        });
        return socket->localPort();
    });
}

quint16 LoopbackPeer::listenProxy(const QHostAddress &address)
{
    return run([this, address]() -> quint16 {
        m_proxy = new QTcpServer;
        connect(m_proxy, &QTcpServer::newConnection, this, &LoopbackPeer::onProxyClient);
        return m_proxy->listen(address, 0) ? m_proxy->serverPort() : 0;
    });
}

QByteArray LoopbackPeer::proxyRequest() const
{
    QMutexLocker lock(&m_mutex);
    return m_proxyRequest;
}

void LoopbackPeer::onProxyClient()
{
    while (m_proxy->hasPendingConnections()) {
        QTcpSocket *inbound = m_proxy->nextPendingConnection();
        // Taken from the proxy server so that the tunnel's two sockets have the same owner and the
        // destructor deletes them as children.
        inbound->setParent(this);
        auto *header = new QByteArray;
        auto *outbound = new QTcpSocket(this);
        connect(inbound, &QObject::destroyed, [header] { delete header; });
        connect(inbound, &QIODevice::readyRead, this, [this, inbound, outbound, header] {
            // Until connectToHost() is called below, incoming bytes belong to the request header;
            // afterwards they are tunnel payload.
            if (outbound->state() != QAbstractSocket::UnconnectedState) {
                outbound->write(inbound->readAll());
                return;
            }
            header->append(inbound->readAll());
            // The header may arrive in pieces, so it is gathered across calls until its blank line
            // is there.
            const qsizetype end = header->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            {
                QMutexLocker lock(&m_mutex);
                m_proxyRequest = header->left(end);
            }
            const QList<QByteArray> words = header->left(header->indexOf("\r\n")).split(' ');
            const QByteArray target = words.value(1);
            const qsizetype colon = target.lastIndexOf(':');
            const QByteArray rest = header->mid(end + 4);
            // The client hears of success only when the target link stands; payload that came
            // along with the header is passed on then.
            connect(outbound, &QAbstractSocket::connected, inbound, [inbound, outbound, rest] {
                inbound->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    outbound->write(rest);
            });
            connect(outbound, &QIODevice::readyRead, inbound,
                    [inbound, outbound] { inbound->write(outbound->readAll()); });
            connect(outbound, &QAbstractSocket::disconnected, inbound,
                    &QAbstractSocket::disconnectFromHost);
            outbound->connectToHost(QString::fromLatin1(target.left(colon)),
                                    target.mid(colon + 1).toUShort());
        });
    }
}
