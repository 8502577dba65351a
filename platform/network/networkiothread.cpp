#include "networkiothread.h"

#include <QtCore/private/qthread_p.h>

QThread *NetworkIoThread::start(const QString &name)
{
    // QDaemonThread is the thread Qt's own helpers use for this: it marks itself as not needing
    // an application object.
    auto *thread = new QDaemonThread;
    thread->setObjectName(name);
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
