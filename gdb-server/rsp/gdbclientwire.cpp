/*
 * Moves a GDB client's bytes over a duplicated descriptor that the worker and main threads share,
 * with one mutex over the descriptor, the backlog and the flags. writeReply sends directly only
 * while the backlog, the socket and the hold are all clear; what stays behind waits for
 * writeFromMainThread. Reading starts with handOverReading and goes on through takeRequests until
 * m_workerReads falls, after which takeUnserved yields the requests given back.
 */
#include "rsp/gdbclientwire.h"

#include "rsp/commandparsergdb.h"

#include <QTcpSocket>

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

GdbClientWire::GdbClientWire(qintptr descriptor, CommandParserGdb *parser) : m_parser(parser)
{
    // The duplicate has its own number, so closing it leaves the socket's descriptor open. A
    // negative descriptor leaves -1, which the methods treat as a closed wire.
    if (descriptor >= 0)
        m_descriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    m_clock.start();
}

GdbClientWire::~GdbClientWire()
{
    close();
}

bool GdbClientWire::writeReply(const QByteArray &framed)
{
    QMutexLocker lock(&m_mutex);
    if (m_descriptor < 0)
        return true; // the client has gone: its reply is lost
    // A reply may leave in part: of 10 bytes with 6 taken, the last 4 go to the backlog and later
    // replies queue behind them.
    const qsizetype sent
            = m_backlog.isEmpty() && !m_socketHoldsBytes && !m_holding ? sendLocked(framed) : 0;
    if (sent == framed.size())
        return true;
    m_backlog.append(sent == 0 ? framed : framed.mid(sent));
    return false;
}

qint64 GdbClientWire::writeFromMainThread(QTcpSocket *socket, const QByteArray &bytes)
{
    QMutexLocker lock(&m_mutex);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    // The socket writes what it is given from the event loop, and says so from there: nothing
    // here waits for it or hears from it under the lock.
    // Replies given while requests read together are acknowledged leave after those
    // acknowledgements, at the release; the ones that waited before go first.
    const qsizetype movable = m_holding ? m_backlogBeforeHold : m_backlog.size();
    // With 30 bytes waiting before the hold and 20 added since, 30 move and 20 stay. The count
    // then drops to 0, so a second write under the same hold leaves those 20 alone.
    if (movable > 0) {
        socket->write(m_backlog.left(movable));
        m_backlog.remove(0, movable);
        m_backlogBeforeHold = 0;
    }
    qsizetype sent = 0;
    // A backlog just given to the socket makes bytesToWrite non-zero, so the new bytes queue
    // behind it instead of overtaking.
    if (m_descriptor >= 0 && socket->bytesToWrite() == 0)
        sent = sendLocked(bytes);
    if (sent < bytes.size())
        socket->write(sent == 0 ? bytes : bytes.mid(sent));
    m_socketHoldsBytes = socket->bytesToWrite() > 0;
    return bytes.size();
}

qsizetype GdbClientWire::sendLocked(const QByteArray &bytes)
{
    qsizetype sent = 0;
    if (!bytes.isEmpty())
        m_lastWriteMs = m_clock.elapsed();
    while (sent < bytes.size()) {
        // MSG_DONTWAIT keeps a slow client from blocking the thread under the lock; MSG_NOSIGNAL
        // turns a closed connection into an error instead of SIGPIPE.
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

void GdbClientWire::holdReplies()
{
    QMutexLocker lock(&m_mutex);
    m_holding = true;
    m_backlogBeforeHold = m_backlog.size();
}

void GdbClientWire::releaseReplies(QTcpSocket *socket)
{
    {
        // The lock ends with this block because writeFromMainThread takes the same non-recursive
        // mutex.
        QMutexLocker lock(&m_mutex);
        m_holding = false;
        if (m_backlog.isEmpty())
            return;
    }
    writeFromMainThread(socket, {});
}

void GdbClientWire::noteSocketWritten(QTcpSocket *socket)
{
    QMutexLocker lock(&m_mutex);
    m_socketHoldsBytes = socket && socket->bytesToWrite() > 0;
}

void GdbClientWire::close()
{
    QMutexLocker lock(&m_mutex);
    // The -1 set below makes a second call, such as the destructor's, skip a number the system may
    // have reused.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_backlog.clear();
    m_backlogBeforeHold = 0;
    m_workerReads = false;
    m_unserved.clear();
    m_parser = nullptr;
}

void GdbClientWire::handOverReading()
{
    QMutexLocker lock(&m_mutex);
    m_workerReads = m_descriptor >= 0;
}

bool GdbClientWire::workerReads() const
{
    QMutexLocker lock(&m_mutex);
    return m_workerReads;
}

GdbClientWire::Batch GdbClientWire::takeRequests()
{
    QMutexLocker lock(&m_mutex);
    Batch batch;
    if (!m_workerReads || m_descriptor < 0 || !m_parser) {
        batch.stopped = true;
        return batch;
    }
    // While replies wait for the main thread, the client's bytes stay unread, as they do there.
    if (!m_backlog.isEmpty() || m_socketHoldsBytes) {
        m_workerReads = false;
        batch.stopped = true;
        return batch;
    }
    char buffer[kReadChunkBytes];
    ssize_t received = 0;
    do {
        received = ::recv(m_descriptor, buffer, sizeof(buffer), MSG_DONTWAIT);
    } while (received < 0 && errno == EINTR);
    // Nothing to read yet is not the end: the batch is empty and stopped stays false.
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return batch;
    if (received <= 0) {
        // The main thread's socket sees the end too, once it reads.
        m_workerReads = false;
        batch.stopped = true;
        return batch;
    }
    // A packet cut between two reads gives inRequest here and wasInRequest in the next batch.
    batch.wasInRequest = m_parser->inPacket();
    batch.requests = m_parser->extractRequests(QByteArray(buffer, qsizetype(received)));
    batch.inRequest = m_parser->inPacket();
    return batch;
}

void GdbClientWire::giveReadingBack(const QList<GdbRequest> &unserved)
{
    QMutexLocker lock(&m_mutex);
    m_workerReads = false;
    m_unserved.append(unserved);
}

QList<GdbRequest> GdbClientWire::takeUnserved()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_unserved, {});
}

bool GdbClientWire::repliesWaiting() const
{
    QMutexLocker lock(&m_mutex);
    return !m_backlog.isEmpty() || m_socketHoldsBytes;
}

int GdbClientWire::duplicateDescriptor()
{
    QMutexLocker lock(&m_mutex);
    return m_descriptor < 0 ? -1 : ::fcntl(m_descriptor, F_DUPFD_CLOEXEC, 0);
}

void GdbClientWire::writeAcknowledgements(const QByteArray &acknowledgements)
{
    if (!acknowledgements.isEmpty())
        writeReply(acknowledgements);
}

void GdbClientWire::beginRequest()
{
    QMutexLocker lock(&m_mutex);
    m_requestSinceMs = m_clock.elapsed();
}

void GdbClientWire::endRequest()
{
    QMutexLocker lock(&m_mutex);
    m_requestSinceMs = -1;
}

void GdbClientWire::acknowledgeLongRequest(int intervalMs)
{
    QMutexLocker lock(&m_mutex);
    if (!m_workerReads || m_requestSinceMs < 0 || m_descriptor < 0 || !m_backlog.isEmpty()
        || m_socketHoldsBytes)
        return;
    // With an interval of 1000, a request begun at 5000 and a write at 5400, the "+" goes at 6400
    // at the earliest; sendLocked notes the time, so the next waits another 1000.
    if (m_clock.elapsed() - qMax(m_requestSinceMs, m_lastWriteMs) >= intervalMs)
        sendLocked(QByteArrayLiteral("+"));
}
