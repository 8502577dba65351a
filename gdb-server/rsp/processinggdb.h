#pragma once

// The GDB form of a port's processor: owns the port's packet reader and reply writer (main
// thread), acknowledges requests while the client wants acknowledgements, and passes every
// request to its CommandExecuteGdb on the worker thread.
//
// The processor reads no further ahead than the worker executes: at most kMaxQueuedRequests
// requests of the client wait for the worker, and while they do, or while kMaxUnsentBytes of
// replies have not left, the client's bytes stay in the socket (whose own buffer is bounded), so
// a client that pipelines requests without reading the replies is slowed down by the network,
// not served from memory. Requests still queued when the client leaves are dropped, also when
// the client closes while its later requests wait unread: the worker checks for the close before
// each request.

#include "rsp/commandexecutegdb.h"
#include "rsp/commandparsergdb.h"
#include "rsp/commandresponsegdb.h"
#include "server/processingserver.h"

#include <QList>
#include <QPointer>

class ProcessingGdb : public ProcessingServer
{
    Q_OBJECT
public:
    static constexpr int kMaxQueuedRequests = 4;
    static constexpr qint64 kMaxUnsentBytes = 0x10000;
    // The socket's read buffer, and the most read from it at once.
    static constexpr qint64 kReadChunkBytes = 0x1000;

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

    CommandParserGdb *m_parser;
    CommandResponseGdb *m_writer;
    QPointer<CommandExecuteGdb> m_executor;
    int m_coreIndex;
    quint64 m_session = 0;
    QList<GdbRequest> m_parsed; // read from the socket, not yet passed on
    int m_queued = 0;
    quint64 m_requestsEnded = 0;
};
