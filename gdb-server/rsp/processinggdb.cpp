#include "rsp/processinggdb.h"

#include "server/peerwatch.h"
#include "server/processingthread.h"

#include <QScopeGuard>
#include <QSocketNotifier>
#include <QSslSocket>

ProcessingGdb::ProcessingGdb(const QString &settingsPath, int coreIndex, QObject *parent)
    : ProcessingServer(settingsPath, Gdb, parent),
      m_parser(new CommandParserGdb(this)),
      m_writer(new CommandResponseGdb(this)),
      m_coreIndex(coreIndex)
{
    registerGdbMetaTypes();
    m_stillServing.setInterval(kStillServingMs);
    connect(&m_stillServing, &QTimer::timeout, this, &ProcessingGdb::slotStillServing);
    connect(&m_workerServing, &QTimer::timeout, this, [this] {
        if (m_wire)
            m_wire->acknowledgeLongRequest(m_stillServing.interval());
    });
}

ProcessingGdb::~ProcessingGdb()
{
    deleteExecutor();
}

void ProcessingGdb::attachSocket(QTcpSocket *socket)
{
    m_parsed.clear();
    m_acknowledgedAhead = 0;
    m_queued = 0;
    m_requestsEnded = 0;
    m_stillServing.stop();
    m_workerServing.stop();
    m_parser->setSocket(socket);
    m_writer->setSocket(socket);
    if (!socket)
        return;
    socket->setReadBufferSize(kReadChunkBytes);
    // The acknowledgement and the reply leave as small writes of their own; without this the
    // reply would wait for the client's delayed acknowledgement of the first.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QIODevice::readyRead, this, &ProcessingGdb::serveClient);
    connect(socket, &QIODevice::bytesWritten, this, [this, socket] {
        if (m_wire)
            m_wire->noteSocketWritten(socket);
        serveClient();
    });
}

void ProcessingGdb::createExecutor()
{
    deleteExecutor();
    auto *executor = new CommandExecuteGdb(settingsPath(), m_coreIndex);
    executor->moveToThread(ProcessingThread::instance()->thread());
    connect(this, &ProcessingServer::signalCreateConnection, executor,
            &CommandExecuteGdb::slotInitialize, Qt::QueuedConnection);
    // Only the request under way when the client closes may still complete.
    const std::shared_ptr<const PeerWatch> watch = peerWatch();
    connect(
            this, &ProcessingGdb::signalExecuteCommand, executor,
            [executor, watch](CommandsGDB command, const QByteArray &payload) {
                if (!watch || watch->hasHungUp())
                    executor->clientLeft();
                executor->slotExecuteCommand(command, payload);
            },
            Qt::QueuedConnection);
    // A TLS connection's bytes go through its socket only.
    QTcpSocket *client = socket();
    if (client && !qobject_cast<QSslSocket *>(client) && client->socketDescriptor() >= 0) {
        m_wire = std::make_shared<GdbClientWire>(client->socketDescriptor(), m_parser);
        executor->setReplyWire(m_wire);
        m_writer->setWire(m_wire);
    }
    // A reply still queued when its client has left must not reach the next client.
    const quint64 session = ++m_session;
    connect(
            executor, &CommandExecuteGdb::signalSendResponse, this,
            [this, session](const QByteArray &reply) {
                if (session == m_session && m_executor)
                    slotResponseReady(reply);
            },
            Qt::QueuedConnection);
    connect(
            executor, &CommandExecuteGdb::signalRepliesWaiting, this,
            [this, session] {
                if (session == m_session && m_executor)
                    slotRepliesWaiting();
            },
            Qt::QueuedConnection);
    connect(
            executor, &CommandExecuteGdb::signalClientProgress, this,
            [this, session](bool inRequest, int completed) {
                if (session != m_session || !m_executor)
                    return;
                m_requestsEnded += quint64(completed);
                noteRequestProgress(inRequest, m_requestsEnded);
            },
            Qt::QueuedConnection);
    connect(
            executor, &CommandExecuteGdb::signalClientReadingReturned, this,
            [this, session] {
                if (session == m_session && m_executor)
                    slotClientReadingReturned();
            },
            Qt::QueuedConnection);
    connect(
            executor, &CommandExecuteGdb::signalCommandDone, this,
            [this, session] {
                if (session == m_session && m_executor)
                    slotRequestDone();
            },
            Qt::QueuedConnection);
    m_executor = executor;
}

void ProcessingGdb::deleteExecutor()
{
    CommandExecuteGdb *executor = m_executor;
    m_executor = nullptr;
    if (executor)
        executor->clientLeft();
    // Nothing more reaches this client, from the worker either.
    if (m_wire)
        m_wire->close();
    m_wire.reset();
    m_writer->setWire(nullptr);
    m_parsed.clear();
    m_acknowledgedAhead = 0;
    m_queued = 0;
    m_stillServing.stop();
    m_workerServing.stop();
    deleteOnWorkerThread(executor);
}

QByteArray ProcessingGdb::inUseReply() const
{
    return CommandResponseGdb::frame(QByteArrayLiteral("E.") + kInUseText);
}

void ProcessingGdb::serveClient()
{
    QTcpSocket *client = socket();
    if (m_wire && m_wire->workerReads())
        return;
    // The requests read together are acknowledged before the worker's replies to them leave.
    const std::shared_ptr<GdbClientWire> wire = m_wire;
    if (wire)
        wire->holdReplies();
    const auto release = qScopeGuard([&wire, client] {
        if (wire)
            wire->releaseReplies(client);
    });
    while (client && m_executor && m_queued < kMaxQueuedRequests
           && client->bytesToWrite() < kMaxUnsentBytes) {
        if (m_parsed.isEmpty()) {
            if (client->bytesAvailable() <= 0) {
                handOverWhenIdle();
                return;
            }
            const QList<GdbRequest> requests
                    = m_parser->extractRequests(client->read(kReadChunkBytes));
            m_parsed.append(requests);
            m_requestsEnded += quint64(requests.size());
            noteRequestProgress(m_parser->inPacket(), m_requestsEnded);
            continue;
        }
        slotRequestReady(m_parsed.takeFirst());
    }
}

void ProcessingGdb::slotRequestDone()
{
    if (m_queued > 0)
        --m_queued;
    if (m_queued == 0)
        m_stillServing.stop();
    else if (m_wire && m_stillServing.isActive())
        m_stillServing.start(); // its reply has gone from the worker: the next one's wait starts
    serveClient();
}

QSocketNotifier *ProcessingGdb::readNotifierOf(QTcpSocket *socket)
{
    if (!socket)
        return nullptr;
    const QList<QSocketNotifier *> notifiers = socket->findChildren<QSocketNotifier *>();
    for (QSocketNotifier *notifier : notifiers) {
        if (notifier->type() == QSocketNotifier::Read)
            return notifier;
    }
    return nullptr;
}

void ProcessingGdb::handOverWhenIdle()
{
    QTcpSocket *client = socket();
    // Only a session with nothing read ahead, nothing with the worker and nothing unsent: the
    // worker then carries the requests out in the order they come. The first request is read
    // here, where it ends the wait for a client's first request (the worker tells only of
    // requests cut between its reads).
    if (!m_wire || !m_executor || !m_parsed.isEmpty() || m_queued > 0 || !client
        || client->bytesAvailable() > 0 || client->bytesToWrite() > 0 || m_requestsEnded == 0)
        return;
    QSocketNotifier *notifier = readNotifierOf(client);
    if (!notifier || !notifier->isEnabled())
        return;
    // The socket takes in nothing more by itself, and the worker reads from here on.
    notifier->setEnabled(false);
    m_wire->handOverReading();
    m_workerServing.start(qMax(1, m_stillServing.interval() / kServingChecksPerInterval));
    QMetaObject::invokeMethod(m_executor, &CommandExecuteGdb::slotStartReadingClient,
                              Qt::QueuedConnection);
}

void ProcessingGdb::slotClientReadingReturned()
{
    m_workerServing.stop();
    m_writer->moveWaitingReplies();
    // Requests the worker read and acknowledged come before anything read from here on.
    const QList<GdbRequest> unserved = m_wire ? m_wire->takeUnserved() : QList<GdbRequest>();
    m_parsed = unserved + m_parsed;
    m_acknowledgedAhead += int(unserved.size());
    if (QSocketNotifier *notifier = readNotifierOf(socket()))
        notifier->setEnabled(true);
    serveClient();
}

void ProcessingGdb::slotRepliesWaiting()
{
    m_writer->moveWaitingReplies();
    if (m_stillServing.isActive())
        m_stillServing.start();
}

void ProcessingGdb::slotStillServing()
{
    // Bytes still leaving tell the client as much.
    QTcpSocket *client = socket();
    if (m_queued > 0 && client && client->bytesToWrite() == 0)
        m_writer->sendAck();
}

void ProcessingGdb::slotRequestReady(const GdbRequest &received)
{
    if (!m_executor)
        return;
    // The worker gives back no checksum failure: only requests read here are one.
    const std::optional<GdbRequest> served
            = CommandParserGdb::toServe(received, m_executor->ackMode());
    if (!served) {
        m_writer->sendRetransmitRequest();
        return;
    }
    const GdbRequest &request = *served;
    if (request.first == CommandsGDB::Acknowledge)
        return;
    if (m_acknowledgedAhead > 0)
        --m_acknowledgedAhead;
    else if (m_executor->ackMode())
        m_writer->sendAck();
    if (++m_queued == 1)
        m_stillServing.start();
    emit signalExecuteCommand(request.first, request.second);
}

void ProcessingGdb::slotResponseReady(const QByteArray &reply)
{
    m_writer->sendResponse(reply);
    // The next request's wait starts now.
    if (m_stillServing.isActive())
        m_stillServing.start();
}
