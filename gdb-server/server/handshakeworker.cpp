/*
 * Carries a server-side TLS handshake from a bare descriptor to an encrypted socket on another
 * thread. Public calls are posted to m_home and so run one after another on the worker's thread,
 * where run() enters the socket in m_sockets. Completion, failure and abort each claim it through
 * take(); the first one gets the socket and later ones find nothing, so a handshake has one end.
 */
#include "server/handshakeworker.h"

#include <QSslSocket>
#include <QtNetwork/private/qsslsocket_p.h>

#include <unistd.h>

HandshakeWorker::HandshakeWorker(const QSslConfiguration &configuration, QThread *target,
                                 Report report)
    : m_configuration(configuration),
      m_target(target),
      m_report(std::move(report)),
      m_home(new QObject)
{
    m_thread.setObjectName(QStringLiteral("TLS handshakes"));
    m_home->moveToThread(&m_thread);
    m_thread.start();
}

HandshakeWorker::~HandshakeWorker()
{
    // Blocks until the sockets are closed on their own thread; called on that thread it would
    // deadlock. Work posted earlier runs first, so a start() still queued is closed too.
    QMetaObject::invokeMethod(m_home, [this] { closeAll(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    delete m_home;
}

void HandshakeWorker::start(quint64 id, qintptr descriptor)
{
    QMetaObject::invokeMethod(
            m_home, [this, id, descriptor] { run(id, descriptor); }, Qt::QueuedConnection);
}

void HandshakeWorker::abort(quint64 id)
{
    QMetaObject::invokeMethod(
            m_home,
            [this, id] {
                if (QSslSocket *socket = take(id)) {
                    socket->abort();
                    socket->deleteLater();
                }
            },
            Qt::QueuedConnection);
}

void HandshakeWorker::run(quint64 id, qintptr descriptor)
{
    auto *socket = new QSslSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        m_report(id, nullptr);
        return;
    }
    // Entered before any signal is connected, since fail() finds the socket by id. Ids must differ
    // among running handshakes: emplace() keeps the old entry.
    m_sockets.emplace(id, socket);
    socket->setSslConfiguration(m_configuration);
    // TLS errors are not ignored, so a handshake that meets one fails.
    QObject::connect(socket, &QAbstractSocket::errorOccurred, m_home, [this, id] { fail(id); });
    QObject::connect(socket, &QAbstractSocket::disconnected, m_home, [this, id] { fail(id); });
    // Handed over once the socket's own handling of the handshake's last record has returned,
    // so that nothing of it runs on this thread once the socket belongs to the main thread.
    QObject::connect(socket, &QSslSocket::encrypted, m_home, [this, id, socket] {
        QObject::disconnect(socket, nullptr, m_home, nullptr);
        QMetaObject::invokeMethod(m_home, [this, id] { handOver(id); }, Qt::QueuedConnection);
    });
    if (m_context)
        QSslSocketPrivate::checkSettingSslContext(socket, m_context);
    socket->startServerEncryption();
    // The socket is still valid even if the start failed at once, because fail() deletes it only
    // later.
    if (!m_context)
        m_context = QSslSocketPrivate::sslContext(socket);
}

void HandshakeWorker::fail(quint64 id)
{
    QSslSocket *socket = take(id);
    if (!socket)
        return;
    socket->abort();
    socket->deleteLater();
    m_report(id, nullptr);
}

void HandshakeWorker::handOver(quint64 id)
{
    QSslSocket *socket = take(id);
    if (!socket)
        return;
    // Moved before the report, as only the thread owning a QObject may push it to another.
    socket->moveToThread(m_target);
    m_report(id, socket);
}

QSslSocket *HandshakeWorker::take(quint64 id)
{
    const auto found = m_sockets.find(id);
    if (found == m_sockets.end())
        return nullptr;
    QSslSocket *socket = found->second;
    m_sockets.erase(found);
    QObject::disconnect(socket, nullptr, m_home, nullptr);
    return socket;
}

void HandshakeWorker::closeAll()
{
    for (const auto &[id, socket] : m_sockets) {
        // Disconnected first: abort() would otherwise reach fail(), which erases from the map
        // being walked.
        QObject::disconnect(socket, nullptr, m_home, nullptr);
        socket->abort();
        delete socket;
    }
    m_sockets.clear();
}
