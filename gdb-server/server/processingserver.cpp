#include "server/processingserver.h"

#include "server/peerwatch.h"
#include "server/processingthread.h"

#include <QThread>

ProcessingServer::ProcessingServer(const QString &settingsPath, int kind, QObject *parent)
    : QObject(parent), m_settingsPath(settingsPath), m_kind(kind)
{
    ProcessingThread::instance();
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(kDefaultRequestDeadlineMs);
    connect(&m_deadline, &QTimer::timeout, this, &ProcessingServer::slotDeadlinePassed);
    m_hangUpWatch.setInterval(kHangUpWatchMs);
    connect(&m_hangUpWatch, &QTimer::timeout, this, &ProcessingServer::slotWatchHangUp);
}

ProcessingServer::~ProcessingServer()
{
    if (m_socket)
        m_socket->deleteLater();
}

void ProcessingServer::setSocket(QTcpSocket *socket)
{
    m_socket = socket;
    m_executorCreated = false;
    m_requestsEnded = 0;
    m_inRequest = false;
    m_peerWatch.reset();
    // Connected before the form's own reader, so the executor exists when that reads.
    if (socket) {
        m_peerWatch = std::make_shared<const PeerWatch>(socket->socketDescriptor());
        connect(socket, &QIODevice::readyRead, this, &ProcessingServer::slotClientActivity);
        m_deadline.start(); // for the first request, from the connection on
        m_hangUpWatch.start();
    }
    attachSocket(socket);
}

void ProcessingServer::slotClientActivity()
{
    if (!m_executorCreated) {
        m_executorCreated = true;
        createExecutor();
        emit signalCreateConnection();
    }
}

void ProcessingServer::noteRequestProgress(bool inRequest, quint64 requestsEnded)
{
    m_inRequest = inRequest;
    if (requestsEnded != m_requestsEnded) {
        m_requestsEnded = requestsEnded;
        m_deadline.stop();
    }
    // A request's time runs from its first byte; the bytes after it do not restart it.
    if (inRequest && !m_deadline.isActive())
        m_deadline.start();
}

void ProcessingServer::slotDeadlinePassed()
{
    if (!m_socket)
        return;
    if (hasUnhandledInput() || m_socket->bytesAvailable() > 0) {
        m_deadline.start(); // the server has not read everything yet
        return;
    }
    if (m_requestsEnded == 0) {
        qWarning("a client completed no request within %d ms of connecting: dropped",
                 m_deadline.interval());
        m_socket->abort();
    } else if (m_inRequest) {
        qWarning("a client left a request half-sent for %d ms after its first byte: dropped",
                 m_deadline.interval());
        m_socket->abort();
    }
}

void ProcessingServer::slotWatchHangUp()
{
    // While the server has stopped reading, a close waits behind the client's unread bytes and
    // the socket does not report it; the worker would go on with the requests read ahead.
    if (m_socket && m_peerWatch && m_peerWatch->hasHungUp()
        && m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->abort();
}

void ProcessingServer::closeSession()
{
    m_deadline.stop();
    m_hangUpWatch.stop();
    m_peerWatch.reset();
    m_executorCreated = false;
    if (m_socket)
        disconnect(m_socket, nullptr, this, nullptr);
    deleteExecutor();
    attachSocket(nullptr);
    if (m_socket)
        m_socket->deleteLater();
    m_socket = nullptr;
}

void ProcessingServer::deleteOnWorkerThread(QObject *executor)
{
    if (!executor)
        return;
    QThread *thread = executor->thread();
    if (thread == QThread::currentThread() || !thread || !thread->isRunning()) {
        delete executor;
        return;
    }
    // Never waits: the main thread serves every port while the worker finishes a long command.
    QMetaObject::invokeMethod(
            ProcessingThread::instance()->worker(), [executor] { delete executor; },
            Qt::QueuedConnection);
}
