#pragma once

// The way a GDB client's replies leave: the worker thread gives a reply to the system itself when
// nothing written earlier is still waiting, so that a reply costs no hand-off to the main thread;
// otherwise the reply waits in the backlog, which the main thread moves into the client's socket
// ahead of its own writes (acknowledgements). Either way the bytes leave in the order they were
// written. One wire for each session; it keeps its own duplicate of the connection's descriptor
// until the session closes it.

#include <QByteArray>
#include <QMutex>
#include <QtGlobal>

class QTcpSocket;

class GdbReplyWire
{
public:
    explicit GdbReplyWire(qintptr descriptor);
    ~GdbReplyWire();
    GdbReplyWire(const GdbReplyWire &) = delete;
    GdbReplyWire &operator=(const GdbReplyWire &) = delete;

    // Worker thread: one framed reply. True when it has gone to the system whole (or the session
    // is closed and it is lost); false when it waits in the backlog for moveBacklog().
    bool writeReply(const QByteArray &framed);

    // Main thread: the backlog goes into `socket`, then `bytes` (may be empty): to the system at
    // once when the socket holds nothing to write, else behind what it holds. Result: the bytes
    // taken (-1 when the socket is not connected).
    qint64 writeFromMainThread(QTcpSocket *socket, const QByteArray &bytes);
    // Main thread, around passing requests on: the replies the worker gives meanwhile wait, so
    // that the acknowledgements of requests read together leave before any of their replies.
    // The end writes what waited into `socket`.
    void holdReplies();
    void releaseReplies(QTcpSocket *socket);
    // Main thread, when the socket has written some of what it held.
    void noteSocketWritten(QTcpSocket *socket);
    // Main thread: the session has ended; nothing more is written, the descriptor is closed.
    void close();

private:
    // Gives the system what it takes of `bytes` at once. Result: the bytes it took.
    qsizetype sendLocked(const QByteArray &bytes);

    QMutex m_mutex;
    int m_descriptor = -1;
    QByteArray m_backlog;
    // The main thread's socket still holds bytes to write.
    bool m_socketHoldsBytes = false;
    bool m_holding = false;
};
