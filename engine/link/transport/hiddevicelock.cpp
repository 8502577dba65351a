#include "link/transport/hiddevicelock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// The lock needs only a descriptor of the node; reading rights suffice and nothing is read.
int openNode(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int lockNode(int fd, int operation)
{
    int result;
    do {
        result = ::flock(fd, operation | LOCK_NB);
    } while (result < 0 && errno == EINTR);
    return result;
}
#endif

} // namespace

HidDeviceLock::~HidDeviceLock()
{
    unlock();
}

HidDeviceLock::Result HidDeviceLock::tryLock(const QString &path)
{
    unlock();
#ifdef Q_OS_UNIX
    const int fd = openNode(path);
    if (fd < 0)
        return Result::Unavailable;
    if (lockNode(fd, LOCK_EX) < 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Result::Busy : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Locked;
#else
    Q_UNUSED(path);
    return Result::Unavailable;
#endif
}

void HidDeviceLock::unlock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor of the open file releases its lock
#endif
    m_fd = -1;
}

bool HidDeviceLock::isHeldElsewhere(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = openNode(path);
    if (fd < 0)
        return false;
    // A shared lock is refused only while someone holds the exclusive one, and two programs
    // looking at the same time do not keep each other out.
    const bool held = lockNode(fd, LOCK_SH) < 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
#else
    Q_UNUSED(path);
    return false;
#endif
}
