#include "networkiothread.h"

#include <QCoreApplication>
#include <QtCore/private/qthread_p.h>

#include <openssl/crypto.h>

QThread *NetworkIoThread::start(const QString &name)
{
    // QDaemonThread is the thread Qt's own helpers use for this: it marks itself as not needing
    // an application object.
    auto *thread = new QDaemonThread;
    thread->setObjectName(name);
    // Qt threads are detached: wait() returns before the thread's own exit has released
    // OpenSSL's per-thread state (error queue, random generators) that TLS sockets left on it. A
    // process that exits in that gap has OpenSSL's exit cleanup drop the state's key and leak
    // the state, so the thread releases it itself, once its last objects are gone.
    QObject::connect(
            thread, &QThread::finished, thread,
            [] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                OPENSSL_thread_stop();
            },
            Qt::DirectConnection);
    thread->start();
    return thread;
}

void NetworkIoThread::stop(QThread *thread)
{
    if (!thread)
        return;
    thread->quit();
    thread->wait();
    delete thread;
}
