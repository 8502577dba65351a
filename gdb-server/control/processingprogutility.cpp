#include "control/processingprogutility.h"

#include "control/commandexecuteprogutility.h"
#include "server/peerwatch.h"
#include "server/processingthread.h"
#include "server/serverconfiguration.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/socket.h>

namespace {

// How long the reply to "serverExit" may take to leave before the server ends anyway.
constexpr int kExitFlushMs = 3000;
// The status of a request the server refuses unread (for its size or its header): "Operation
// failed.", with a text of its own.
constexpr int kRefusedStatus = 1;

} // namespace

ProcessingProgUtility::ProcessingProgUtility(const QString &settingsPath, QObject *parent)
    : ProcessingServer(settingsPath, Control, parent)
    , m_reader(new CommandParserProgUtility)
    , m_writer(new CommandResponseProgUtility)
{
    m_reader->setMaxBodyBytes(ServerConfiguration::instance().controlMaxBodyBytes);
    connect(m_reader, &CommandParserProgUtility::contentReceived, this,
            [this](const QByteArray &body) {
                ++m_requestsEnded;
                m_pending.append({body, QByteArray()});
            });
    connect(m_reader, &CommandParserProgUtility::bodyRefused, this, [this](qint64 bytes) {
        ++m_requestsEnded;
        m_pending.append({QByteArray(), tooLargeReply(bytes, m_reader->maxBodyBytes())});
    });
    connect(m_reader, &CommandParserProgUtility::headerRefused, this,
            [this](const QString &reason) {
                ++m_requestsEnded;
                m_pending.append({QByteArray(), refusalReply(reason)});
            });
}

ProcessingProgUtility::~ProcessingProgUtility()
{
    deleteExecutor();
    delete m_reader;
    delete m_writer;
}

void ProcessingProgUtility::attachSocket(QTcpSocket *socket)
{
    m_pending.clear();
    m_queued = 0;
    m_requestsEnded = 0;
    // The reader starts empty and is fed here, as far as the bounds allow.
    m_reader->setSocket(nullptr);
    m_writer->setSocket(socket);
    if (!socket)
        return;
    socket->setReadBufferSize(kReadChunkBytes);
    connect(socket, &QIODevice::readyRead, this, &ProcessingProgUtility::serveClient);
    connect(socket, &QIODevice::bytesWritten, this, &ProcessingProgUtility::serveClient);
}

void ProcessingProgUtility::createExecutor()
{
    deleteExecutor();
    auto *executor = new CommandExecuteProgUtility(settingsPath());
    executor->moveToThread(ProcessingThread::instance()->thread());
    connect(this, &ProcessingServer::signalCreateConnection, executor,
            &CommandExecuteProgUtility::slotInitialize, Qt::QueuedConnection);
    // Only the request under way when the client closes may still complete.
    const std::shared_ptr<const PeerWatch> watch = peerWatch();
    connect(
            this, &ProcessingProgUtility::signalExecuteCommand, executor,
            [executor, watch](const QByteArray &body) {
                if (!watch || watch->hasHungUp())
                    executor->clientLeft();
                executor->slotExecuteCommand(body);
            },
            Qt::QueuedConnection);
    // A reply still queued when its client has left must not reach the next client.
    const quint64 session = ++m_session;
    connect(
            executor, &CommandExecuteProgUtility::signalSendResponse, this,
            [this, session](const QByteArray &reply) {
                if (session == m_session && m_executor)
                    slotResponseReady(reply);
            },
            Qt::QueuedConnection);
    connect(
            executor, &CommandExecuteProgUtility::signalCommandDone, this,
            [this, session] {
                if (session == m_session && m_executor)
                    slotRequestDone();
            },
            Qt::QueuedConnection);
    connect(
            executor, &CommandExecuteProgUtility::signalServerExit, this,
            [this, session] {
                if (session == m_session)
                    slotExitRequested();
            },
            Qt::QueuedConnection);
    m_executor = executor;
}

void ProcessingProgUtility::deleteExecutor()
{
    CommandExecuteProgUtility *executor = m_executor;
    m_executor = nullptr;
    ++m_session;
    if (executor)
        executor->clientLeft();
    m_pending.clear();
    m_queued = 0;
    deleteOnWorkerThread(executor);
}

QByteArray ProcessingProgUtility::inUseReply() const
{
    const QByteArray status = QStringLiteral(R"({"status": 55, "statusMsg": "%1"})")
                                      .arg(QLatin1String(kInUseText))
                                      .toUtf8();
    return CommandResponseProgUtility::frame(
            QString::fromUtf8(CommandExecuteProgUtility::makeResponse(QString(), status)));
}

QByteArray ProcessingProgUtility::tooLargeReply(qint64 bodyBytes, qint64 maxBodyBytes)
{
    return refusalReply(QStringLiteral("The request of %1 bytes is over the limit of %2 bytes "
                                       "(Control/MaxBodyBytes); it was not read.")
                                .arg(bodyBytes)
                                .arg(maxBodyBytes));
}

QByteArray ProcessingProgUtility::refusalReply(const QString &reason)
{
    const QJsonObject status{{QStringLiteral("status"), kRefusedStatus},
                             {QStringLiteral("statusMsg"), reason}};
    return CommandExecuteProgUtility::makeResponse(
            QString(), QJsonDocument(status).toJson(QJsonDocument::Compact));
}

void ProcessingProgUtility::serveClient()
{
    if (m_stopping)
        return; // the shut-down answers what is left
    QTcpSocket *client = socket();
    while (client && m_executor && m_queued < kMaxQueuedRequests
           && client->bytesToWrite() < kMaxUnsentBytes) {
        if (m_pending.isEmpty()) {
            if (client->bytesAvailable() <= 0)
                return;
            m_reader->feed(client->read(kReadChunkBytes));
            noteRequestProgress(m_reader->inRequest(), m_requestsEnded);
            continue;
        }
        if (!m_pending.constFirst().refusal.isEmpty()) {
            // Answered here, once the replies to the requests before it have come.
            if (m_queued > 0)
                return;
            slotResponseReady(m_pending.takeFirst().refusal);
            continue;
        }
        slotRequestReady(m_pending.takeFirst().body);
    }
}

void ProcessingProgUtility::slotRequestDone()
{
    if (m_queued > 0)
        --m_queued;
    serveClient();
}

void ProcessingProgUtility::slotRequestReady(const QByteArray &body)
{
    if (!m_executor)
        return;
    ++m_queued;
    emit signalExecuteCommand(body);
}

void ProcessingProgUtility::slotResponseReady(const QByteArray &reply)
{
    m_writer->sendResponse(QString::fromUtf8(reply));
}

void ProcessingProgUtility::slotExitRequested()
{
    // The reply to the request was queued before this and has been written: let it leave
    // before the program ends.
    flushReplies();
    emit signalServerExit();
}

void ProcessingProgUtility::flushReplies()
{
    if (QTcpSocket *client = socket()) {
        client->flush();
        while (client->bytesToWrite() > 0 && client->waitForBytesWritten(kExitFlushMs)) { }
    }
}

void ProcessingProgUtility::finishForShutdown()
{
    m_stopping = true;
    QTcpSocket *client = socket();
    if (!client)
        return;
    if (m_executor) {
        m_executor->serverStopping();
        // The worker carries out what was passed to it (the request under way completes, those
        // behind it are answered that the server is stopping); then its replies are taken.
        ProcessingThread::finishQueued();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    answerPendingAsStopping();
    // The event loop has ended, so nothing read what the client sent meanwhile: each request
    // that has come is answered too (for a bounded time, against a client that never stops).
    const QDeadlineTimer answering(kCloseDrainMs);
    while (client->state() == QAbstractSocket::ConnectedState && !answering.hasExpired()
           && (client->bytesAvailable() > 0 || client->waitForReadyRead(0))) {
        m_reader->feed(client->read(kReadChunkBytes));
        answerPendingAsStopping();
    }
    flushReplies();
    closeAfterReplies();
}

void ProcessingProgUtility::answerPendingAsStopping()
{
    for (const PendingRequest &request : std::as_const(m_pending)) {
        slotResponseReady(request.refusal.isEmpty()
                                  ? CommandExecuteProgUtility::stoppingReply(request.body)
                                  : request.refusal);
    }
    m_pending.clear();
}

void ProcessingProgUtility::closeAfterReplies()
{
    QTcpSocket *client = socket();
    if (!client || client->state() != QAbstractSocket::ConnectedState
        || client->bytesToWrite() > 0)
        return;
    // Closing with the client's bytes unread would make the kernel reset the connection, and a
    // reset can drop replies still on their way. So the write side is shut (the client reads
    // every reply, then the end), and what the client still sends is read and dropped until it
    // closes too, for a bounded time.
    ::shutdown(int(client->socketDescriptor()), SHUT_WR);
    QDeadlineTimer deadline(kCloseDrainMs);
    while (client->state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()
           && client->waitForReadyRead(int(deadline.remainingTime())))
        client->readAll();
}
