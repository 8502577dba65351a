#include "networkiothread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QtCore/private/qthread_p.h>

#include <openssl/crypto.h>

#include <atomic>

#ifdef Q_OS_LINUX
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

// Longest wait for a stopped thread's last exit handlers; they take microseconds, but a loaded
// machine may leave the thread without a CPU for a while.
constexpr int kThreadEndWaitMs = 5000;

// QDaemonThread is the thread Qt's own helpers use for this: it marks itself as not needing an
// application object. This one also knows its kernel id, to see when it has really ended.
class IoThread : public QDaemonThread
{
public:
    std::atomic<long> kernelId{0};
};

// Qt threads are detached: wait() returns once the thread's function has ended, before its
// thread-exit handlers have run (Qt's thread data and OpenSSL's per-thread state are released
// there). A process that exits in that gap, as one does that tears the engine down at its exit,
// finds that state half released: the leak checker reports Qt's thread data, OpenSSL's exit
// cleanup drops its key. So the stopping side waits until the kernel has let the thread go.
void waitForThreadEnd(long kernelId)
{
#ifdef Q_OS_LINUX
    if (kernelId == 0)
        return;
    const QByteArray task = "/proc/self/task/" + QByteArray::number(qlonglong(kernelId));
    const QDeadlineTimer deadline(kThreadEndWaitMs);
    while (::access(task.constData(), F_OK) == 0 && !deadline.hasExpired())
        QThread::usleep(200);
#else
    Q_UNUSED(kernelId);
#endif
}

} // namespace

QThread *NetworkIoThread::start(const QString &name)
{
    auto *thread = new IoThread;
    thread->setObjectName(name);
#ifdef Q_OS_LINUX
    QObject::connect(
            thread, &QThread::started, thread,
            [thread] { thread->kernelId = long(::syscall(SYS_gettid)); }, Qt::DirectConnection);
#endif
    // The thread's last objects go, and OpenSSL's state that TLS sockets left on it is released
    // by the thread itself, before its exit.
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
    const long kernelId = static_cast<IoThread *>(thread)->kernelId;
    delete thread;
    waitForThreadEnd(kernelId);
}
