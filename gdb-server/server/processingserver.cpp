#include "server/processingserver.h"

#include "server/processingthread.h"

#include <QThread>

ProcessingServer::ProcessingServer(const QString &settingsPath, int kind, QObject *parent)
    : QObject(parent), m_settingsPath(settingsPath), m_kind(kind)
{
    ProcessingThread::instance();
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(kDefaultIdleTimeoutMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &ProcessingServer::slotIdleTimeout);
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
    // Connected before the form's own reader, so the executor exists when that reads.
    if (socket)
        connect(socket, &QIODevice::readyRead, this, &ProcessingServer::slotClientActivity);
    attachSocket(socket);
}

void ProcessingServer::slotClientActivity()
{
    if (!m_executorCreated) {
        m_executorCreated = true;
        createExecutor();
        emit signalCreateConnection();
    }
    m_idleTimer.start();
}

void ProcessingServer::slotIdleTimeout()
{
    if (!m_socket)
        return;
    if (requestIncomplete()) {
        qWarning("a client left a request half-sent for %d ms: dropped", m_idleTimer.interval());
        m_socket->abort();
    } else if (m_socket->bytesAvailable() > 0) {
        m_idleTimer.start(); // the server has not read everything yet
    }
}

void ProcessingServer::closeSession()
{
    m_idleTimer.stop();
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
