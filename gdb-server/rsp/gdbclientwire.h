#pragma once

// A GDB client's connection as both threads use it, so that a request in the common case crosses
// no thread boundary.
//
// Replies: the worker thread gives a reply to the system itself when nothing written earlier is
// still waiting; otherwise the reply waits in the backlog, which the main thread moves into the
// client's socket ahead of its own writes (acknowledgements). Either way the bytes leave in the
// order they were written.
//
// Requests: while the session is idle (nothing read and not yet carried out, nothing unsent)
// the main thread hands the reading over; the worker then reads the client's bytes itself,
// through the processor's own packet reader, and carries the requests out as they come. It gives
// the reading back when a reply cannot leave at once (a client that does not read) or when the
// client closes, and the main thread reads as before.
//
// One wire for each session; it keeps its own duplicate of the connection's descriptor until the
// session closes it.

#include "rsp/commandsgdb.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QtGlobal>

class CommandParserGdb;
class QTcpSocket;

class GdbClientWire
{
public:
    // The most either thread reads from the client at once.
    static constexpr int kReadChunkBytes = 0x1000;

    // What the worker read at once.
    struct Batch
    {
        QList<GdbRequest> requests;
        // Whether the bytes before and after the read end inside a request.
        bool wasInRequest = false;
        bool inRequest = false;
        // The worker no longer reads: the client closed, or the main thread reads.
        bool stopped = false;
    };

    // `parser`, the processor's, is used under the wire's lock while the worker reads.
    GdbClientWire(qintptr descriptor, CommandParserGdb *parser);
    ~GdbClientWire();
    GdbClientWire(const GdbClientWire &) = delete;
    GdbClientWire &operator=(const GdbClientWire &) = delete;

    // Worker thread: one framed reply. True when it has gone to the system whole (or the session
    // is closed and it is lost); false when it waits in the backlog for moveBacklog().
    bool writeReply(const QByteArray &framed);

    // Main thread: the backlog goes into `socket` (while replies are held, only what waited
    // before), then `bytes` (may be empty): to the system at once when the socket holds nothing
    // to write, else behind what it holds. Result: the bytes taken (-1 when the socket is not
    // connected).
    qint64 writeFromMainThread(QTcpSocket *socket, const QByteArray &bytes);
    // Main thread, around passing requests on: the replies the worker gives meanwhile wait, so
    // that the acknowledgements of requests read together leave before any of their replies.
    // The end writes what waited into `socket`.
    void holdReplies();
    void releaseReplies(QTcpSocket *socket);
    // Main thread, when the socket has written some of what it held.
    void noteSocketWritten(QTcpSocket *socket);
    // Main thread: the session has ended; nothing more is read or written, the descriptor is
    // closed.
    void close();

    // Main thread: the worker reads from now on.
    void handOverReading();
    bool workerReads() const;
    // Worker thread: takes what the client sent, without waiting.
    Batch takeRequests();
    // Worker thread: no reading any more; the main thread reads once told, and carries out
    // `unserved` (read and acknowledged by the worker) before anything it reads.
    void giveReadingBack(const QList<GdbRequest> &unserved = {});
    // Main thread: the requests the worker gave back with the reading.
    QList<GdbRequest> takeUnserved();
    // Worker thread: replies wait for the main thread (the client does not read as fast).
    bool repliesWaiting() const;
    // Worker thread: a duplicate of the connection's descriptor for the worker to watch (closed
    // by the caller); -1 once the wire is closed.
    int duplicateDescriptor();
    // Worker thread: acknowledgements ("+", and "-" for a packet to be sent again) go out as
    // replies do.
    void writeAcknowledgements(const QByteArray &acknowledgements);
    // Worker thread, around each request it carries out.
    void beginRequest();
    void endRequest();
    // Main thread: while the worker reads and a request of its has been under way for
    // `intervalMs` since it began or since the last byte written, whichever is later, tells the
    // client that it is still being served.
    void acknowledgeLongRequest(int intervalMs);

private:
    // Gives the system what it takes of `bytes` at once. Result: the bytes it took.
    qsizetype sendLocked(const QByteArray &bytes);

    mutable QMutex m_mutex;
    int m_descriptor = -1;
    CommandParserGdb *m_parser;
    bool m_workerReads = false;
    QList<GdbRequest> m_unserved;
    // Since the wire's start: when the worker's request began (-1: none under way), and when the
    // client was last written to.
    QElapsedTimer m_clock;
    qint64 m_requestSinceMs = -1;
    qint64 m_lastWriteMs = 0;
    QByteArray m_backlog;
    // The main thread's socket still holds bytes to write.
    bool m_socketHoldsBytes = false;
    bool m_holding = false;
    // Of the backlog, the bytes that waited before the hold began.
    qsizetype m_backlogBeforeHold = 0;
};
