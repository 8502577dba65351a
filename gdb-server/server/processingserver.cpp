#include "server/processingserver.h"

#include "server/processingthread.h"

#include <QThread>

ProcessingServer::ProcessingServer(const QString &settingsPath, int kind, QObject *parent)
    : QObject(parent), m_settingsPath(settingsPath), m_kind(kind)
{
    ProcessingThread::instance();
}

ProcessingServer::~ProcessingServer()
{
    if (m_socket)
        m_socket->deleteLater();
}

void ProcessingServer::setSocket(QTcpSocket *socket)
{
    m_socket = socket;
    attachSocket(socket);
    createExecutor();
    emit signalCreateConnection();
}

void ProcessingServer::closeSession()
{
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
    // Blocks the main thread until a running command or poll of this executor has finished.
    QMetaObject::invokeMethod(
            ProcessingThread::instance()->worker(), [executor] { delete executor; },
            Qt::BlockingQueuedConnection);
}
