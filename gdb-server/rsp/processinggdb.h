#pragma once

// The GDB form of a port's processor: owns the port's packet reader and reply writer (main
// thread), acknowledges requests while the client wants acknowledgements, and passes every
// request to its CommandExecuteGdb on the worker thread. On a plain connection the worker gives
// each reply to the system itself, through the session's GdbClientWire, unless bytes written
// before it still wait: then the main thread writes it, in its place.
//
// The processor reads no further ahead than the worker executes: at most kMaxQueuedRequests
// requests of the client wait for the worker, and while they do, or while kMaxUnsentBytes of
// replies have not left, the client's bytes stay in the socket (whose own buffer is bounded), so
// a client that pipelines requests without reading the replies is slowed down by the network,
// not served from memory. Requests still queued when the client leaves are dropped, also when
// the client closes while its later requests wait unread: the worker checks for the close before
// each request.
//
// A request the worker takes long over (a probe that has stopped answering is waited for as
// long as the link waits, a flash write takes seconds) still gets its one reply in its place:
// gdb waits its remote time-out (2 s unless set, 1 s at least) for each character of a reply,
// gives the reply up after three such waits and would then take it for the reply of its next
// request. gdb skips every character before a packet's "$", so while requests are with the
// worker the acknowledgement is repeated every kStillServingMs, and gdb waits as long as the
// request takes. A client's "-" (its request to send the last reply again) is not answered:
// each request gets one reply. A packet whose checksum is wrong is answered "-" alone while the
// client wants acknowledgements, so that it sends the packet again, and is served as any other
// without them.

#include "rsp/commandexecutegdb.h"
#include "rsp/commandparsergdb.h"
#include "rsp/commandresponsegdb.h"
#include "rsp/gdbclientwire.h"
#include "server/processingserver.h"

#include <QList>
#include <QPointer>

class QSocketNotifier;
#include <QTimer>

#include <memory>

class ProcessingGdb : public ProcessingServer
{
    Q_OBJECT
public:
    static constexpr int kMaxQueuedRequests = 4;
    static constexpr qint64 kMaxUnsentBytes = 0x10000;
    // The socket's read buffer, and the most read from it at once.
    static constexpr qint64 kReadChunkBytes = GdbClientWire::kReadChunkBytes;
    // Half of gdb's shortest remote time-out.
    static constexpr int kStillServingMs = 500;
    // While the worker reads the client, how often in kStillServingMs the main thread looks for
    // a request of its that takes long.
    static constexpr int kServingChecksPerInterval = 4;

    ProcessingGdb(const QString &settingsPath, int coreIndex, QObject *parent = nullptr);
    ~ProcessingGdb() override;

    int coreIndex() const { return m_coreIndex; }

    void createExecutor() override;
    void attachSocket(QTcpSocket *socket) override;
    void deleteExecutor() override;

    QByteArray inUseReply() const override;
    bool inUseReplyAnswersARequest() const override { return true; }

    // Requests passed to the worker and not yet carried out.
    int queuedRequests() const { return m_queued; }
    // Whether the worker thread reads the client's requests itself (a plain connection whose
    // session was idle).
    bool workerReadsClient() const { return m_wire && m_wire->workerReads(); }
    // For tests: how often the acknowledgement is repeated while requests are with the worker.
    void setStillServingMs(int milliseconds) { m_stillServing.setInterval(milliseconds); }

signals:
    void signalExecuteCommand(CommandsGDB command, const QByteArray &payload);

public slots:
    void slotRequestReady(const GdbRequest &request);
    void slotResponseReady(const QByteArray &reply) override;

protected:
    bool hasUnhandledInput() const override { return !m_parsed.isEmpty(); }

private:
    // Passes the client's requests to the worker while the bounds allow.
    void serveClient();
    void slotRequestDone();
    // The worker left replies on the wire for this thread.
    void slotRepliesWaiting();
    // Main thread, once everything the client sent is carried out: the worker reads from now on.
    void handOverWhenIdle();
    // The worker gave the reading back.
    void slotClientReadingReturned();
    // The notifier through which `socket` learns that the client sent bytes.
    static QSocketNotifier *readNotifierOf(QTcpSocket *socket);
    // Tells the client that its request is still being served.
    void slotStillServing();

    CommandParserGdb *m_parser;
    CommandResponseGdb *m_writer;
    QPointer<CommandExecuteGdb> m_executor;
    int m_coreIndex;
    quint64 m_session = 0;
    // The session's wire on a plain connection, else null.
    std::shared_ptr<GdbClientWire> m_wire;
    QList<GdbRequest> m_parsed; // read from the socket, not yet passed on
    // The first of m_parsed the worker acknowledged when it read them.
    int m_acknowledgedAhead = 0;
    int m_queued = 0;
    quint64 m_requestsEnded = 0;
    // Runs while requests are with the worker; restarted by every reply.
    QTimer m_stillServing;
    // Runs while the worker reads the client.
    QTimer m_workerServing;
};
