#pragma once

// The control port's processor: the request reader and reply writer on the main thread with the
// client's socket, and one CommandExecuteProgUtility per client on the worker thread. Requests go
// to the executor by queued signal; replies (and the progress messages of long operations) come
// back the same way and leave as separate frames, in the order they were emitted.
//
// As the GDB form does, the processor reads no further ahead than the worker executes: at most
// kMaxQueuedRequests requests wait for the worker, and while they do, or while kMaxUnsentBytes of
// replies have not left, the client's bytes stay in the socket. Requests still queued when the
// client leaves (or closes while its later requests wait unread) are dropped.

#include "control/commandparserprogutility.h"
#include "control/commandresponseprogutility.h"
#include "server/processingserver.h"

#include <QList>
#include <QPointer>

class CommandExecuteProgUtility;

class ProcessingProgUtility : public ProcessingServer
{
    Q_OBJECT
public:
    static constexpr int kMaxQueuedRequests = 4;
    static constexpr qint64 kMaxUnsentBytes = 0x10000;
    // The socket's read buffer, and the most read from it at once.
    static constexpr qint64 kReadChunkBytes = 0x10000;

    explicit ProcessingProgUtility(const QString &settingsPath, QObject *parent = nullptr);
    ~ProcessingProgUtility() override;

    void createExecutor() override;
    void attachSocket(QTcpSocket *socket) override;
    void deleteExecutor() override;
    QByteArray inUseReply() const override;
    // The answer to a request whose body is over `maxBodyBytes` (Control/MaxBodyBytes).
    static QByteArray tooLargeReply(qint64 bodyBytes, qint64 maxBodyBytes);
    // The answer to a request the server refuses itself, `reason` saying why.
    static QByteArray refusalReply(const QString &reason);

    // Requests passed to the worker and not yet carried out.
    int queuedRequests() const { return m_queued; }

    // The longest the shut-down reads what a client still sends after its last reply, waiting
    // for the client to close its end.
    static constexpr int kCloseDrainMs = 2000;

    // At shut-down, on the main thread with the event loop ended: the request under way
    // completes, and every request read after it or arrived since the signal is answered that
    // the server is stopping; every reply is written before this returns (within a bounded
    // wait), then the connection's write side is shut and the client's further bytes are read
    // and dropped until it closes, so that the connection ends without a reset.
    void finishForShutdown();

signals:
    void signalExecuteCommand(const QByteArray &body);
    // A client asked the server to end; its reply has been written and flushed.
    void signalServerExit();

public slots:
    void slotRequestReady(const QByteArray &body);
    void slotResponseReady(const QByteArray &reply) override;

protected:
    bool hasUnhandledInput() const override { return !m_pending.isEmpty(); }

private:
    // A request read and not yet passed on: a body, or the answer to one refused unread.
    struct PendingRequest
    {
        QByteArray body;
        QByteArray refusal;
    };

    // Passes the client's requests to the worker while the bounds allow.
    void serveClient();
    void slotRequestDone();
    void slotExitRequested();
    // Waits (bounded) until the replies written so far have left.
    void flushReplies();
    // Answers every request read and not passed on that the server is stopping.
    void answerPendingAsStopping();
    // The orderly end of the client's connection once every reply has left.
    void closeAfterReplies();

    CommandParserProgUtility *m_reader;
    CommandResponseProgUtility *m_writer;
    QPointer<CommandExecuteProgUtility> m_executor;
    quint64 m_session = 0;
    QList<PendingRequest> m_pending;
    int m_queued = 0;
    quint64 m_requestsEnded = 0;
    bool m_stopping = false;
};
