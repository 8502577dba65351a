#include "control/processingprogutility.h"

#include "control/commandexecuteprogutility.h"
#include "server/processingthread.h"
#include "server/serverconfiguration.h"

namespace {

// How long the reply to "serverExit" may take to leave before the server ends anyway.
constexpr int kExitFlushMs = 3000;

} // namespace

ProcessingProgUtility::ProcessingProgUtility(const QString &settingsPath, QObject *parent)
    : ProcessingServer(settingsPath, Control, parent)
    , m_reader(new CommandParserProgUtility)
    , m_writer(new CommandResponseProgUtility)
{
    m_reader->setMaxBodyBytes(ServerConfiguration::instance().controlMaxBodyBytes);
    connect(m_reader, &CommandParserProgUtility::contentReceived, this,
            &ProcessingProgUtility::slotRequestReady);
}

ProcessingProgUtility::~ProcessingProgUtility()
{
    deleteExecutor();
    delete m_reader;
    delete m_writer;
}

void ProcessingProgUtility::attachSocket(QTcpSocket *socket)
{
    m_reader->setSocket(socket);
    m_writer->setSocket(socket);
}

void ProcessingProgUtility::createExecutor()
{
    deleteExecutor();
    auto *executor = new CommandExecuteProgUtility(settingsPath());
    executor->moveToThread(ProcessingThread::instance()->thread());
    connect(this, &ProcessingServer::signalCreateConnection, executor,
            &CommandExecuteProgUtility::slotInitialize, Qt::QueuedConnection);
    connect(this, &ProcessingProgUtility::signalExecuteCommand, executor,
            &CommandExecuteProgUtility::slotExecuteCommand, Qt::QueuedConnection);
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

bool ProcessingProgUtility::requestIncomplete() const
{
    const QTcpSocket *client = socket();
    return client && m_reader->inRequest() && client->bytesAvailable() == 0;
}

void ProcessingProgUtility::slotRequestReady(const QByteArray &body)
{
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
    if (QTcpSocket *client = socket()) {
        client->flush();
        while (client->bytesToWrite() > 0 && client->waitForBytesWritten(kExitFlushMs)) { }
    }
    emit signalServerExit();
}
