/*
 * Keeps one lazily started thread and a plain object moved onto it, to which callers queue work.
 * To wait for that work, an empty call is posted to the object and the caller blocks until it has
 * run, as queued calls run in posting order.
 */
#include "server/processingthread.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex g_instanceMutex;
ProcessingThread *g_instance = nullptr;

} // namespace

ProcessingThread *ProcessingThread::instance()
{
    QMutexLocker lock(&g_instanceMutex);
    if (!g_instance)
        g_instance = new ProcessingThread;
    return g_instance;
}

void ProcessingThread::release()
{
    QMutexLocker lock(&g_instanceMutex);
    delete g_instance;
    g_instance = nullptr;
}

void ProcessingThread::finishQueued()
{
    ProcessingThread *worker = instance();
    if (worker->m_thread->isRunning() && QThread::currentThread() != worker->m_thread)
        QMetaObject::invokeMethod(worker->m_worker, [] {}, Qt::BlockingQueuedConnection);
}

ProcessingThread::ProcessingThread() : m_thread(new QThread), m_worker(new QObject)
{
    m_thread->setObjectName(QStringLiteral("GDB server worker"));
    m_worker->moveToThread(m_thread);
    m_thread->start(QThread::InheritPriority);
}

ProcessingThread::~ProcessingThread()
{
    // Skipped on the worker thread itself, where a blocking queued call would deadlock.
    if (m_thread->isRunning() && QThread::currentThread() != m_thread)
        QMetaObject::invokeMethod(m_worker, [] {}, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Deleted after wait(), when its thread no longer runs events.
    delete m_worker;
    delete m_thread;
}
