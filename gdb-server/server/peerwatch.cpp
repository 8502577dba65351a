/*
 * Asks the kernel, with a zero-timeout poll that consumes no input, whether the other end of a
 * socket has closed.
 */
#include "server/peerwatch.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

PeerWatch::PeerWatch(qintptr descriptor)
{
    // A negative descriptor or a failed duplication leaves m_descriptor negative: hasHungUp() then
    // answers true and the destructor closes nothing.
    if (descriptor >= 0)
        m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

PeerWatch::~PeerWatch()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool PeerWatch::hasHungUp() const
{
    return hasHungUp(m_descriptor);
}

bool PeerWatch::hasHungUp(qintptr descriptor)
{
    if (descriptor < 0)
        return true;
    // POLLRDHUP: the client's FIN has arrived, even with its earlier bytes still unread.
    pollfd watched{int(descriptor), POLLRDHUP, 0};
    int ready = 0;
    do {
        ready = ::poll(&watched, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return true;
    return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}
