#include "rsp/gdbreplywire.h"

#include <QTcpSocket>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

GdbReplyWire::GdbReplyWire(qintptr descriptor)
{
    if (descriptor >= 0)
        m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
}

GdbReplyWire::~GdbReplyWire()
{
    close();
}

bool GdbReplyWire::writeReply(const QByteArray &framed)
{
    QMutexLocker lock(&m_mutex);
    if (m_descriptor < 0)
        return true; // the client has gone: its reply is lost
    const qsizetype sent
            = m_backlog.isEmpty() && !m_socketHoldsBytes && !m_holding ? sendLocked(framed) : 0;
    if (sent == framed.size())
        return true;
    m_backlog.append(sent == 0 ? framed : framed.mid(sent));
    return false;
}

qint64 GdbReplyWire::writeFromMainThread(QTcpSocket *socket, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    // The socket writes what it is given from the event loop, and says so from there: nothing
    // here waits for it or hears from it under the lock.
    if (!m_backlog.isEmpty()) {
        socket->write(m_backlog);
        m_backlog.clear();
    }
    qsizetype sent = 0;
    if (m_descriptor >= 0 && socket->bytesToWrite() == 0)
        sent = sendLocked(bytes);
    if (sent < bytes.size())
        socket->write(sent == 0 ? bytes : bytes.mid(sent));
    m_socketHoldsBytes = socket->bytesToWrite() > 0;
    return bytes.size();
}

qsizetype GdbReplyWire::sendLocked(const QByteArray &bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t result = ::send(m_descriptor, bytes.constData() + sent,
                                      size_t(bytes.size() - sent), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (result > 0)
            sent += result;
        else if (result < 0 && errno == EINTR)
            continue;
        else
            break; // a full buffer, or a connection that failed: the socket sees to it
    }
    return sent;
}

void GdbReplyWire::holdReplies()
{
    QMutexLocker lock(&m_mutex);
    m_holding = true;
}

void GdbReplyWire::releaseReplies(QTcpSocket *socket)
{
    {
        QMutexLocker lock(&m_mutex);
        m_holding = false;
        if (m_backlog.isEmpty())
            return;
    }
    writeFromMainThread(socket, {});
}

void GdbReplyWire::noteSocketWritten(QTcpSocket *socket)
{
    QMutexLocker lock(&m_mutex);
    m_socketHoldsBytes = socket && socket->bytesToWrite() > 0;
}

void GdbReplyWire::close()
{
    QMutexLocker lock(&m_mutex);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_backlog.clear();
}
