#include "rsp/processinggdb.h"

#include "server/processingthread.h"

ProcessingGdb::ProcessingGdb(const QString &settingsPath, int coreIndex, QObject *parent)
    : ProcessingServer(settingsPath, Gdb, parent),
      m_parser(new CommandParserGdb(this)),
      m_writer(new CommandResponseGdb(this)),
      m_coreIndex(coreIndex)
{
    registerGdbMetaTypes();
    connect(m_parser, &CommandParserGdb::signalRequestReady, this,
            &ProcessingGdb::slotRequestReady);
}

ProcessingGdb::~ProcessingGdb()
{
    deleteExecutor();
}

void ProcessingGdb::attachSocket(QTcpSocket *socket)
{
    m_parser->setSocket(socket);
    m_writer->setSocket(socket);
}

void ProcessingGdb::createExecutor()
{
    deleteExecutor();
    auto *executor = new CommandExecuteGdb(settingsPath(), m_coreIndex);
    executor->moveToThread(ProcessingThread::instance()->thread());
    connect(this, &ProcessingServer::signalCreateConnection, executor,
            &CommandExecuteGdb::slotInitialize, Qt::QueuedConnection);
    connect(this, &ProcessingGdb::signalExecuteCommand, executor,
            &CommandExecuteGdb::slotExecuteCommand, Qt::QueuedConnection);
    // A reply still queued when its client has left must not reach the next client.
    const quint64 session = ++m_session;
    connect(
            executor, &CommandExecuteGdb::signalSendResponse, this,
            [this, session](const QByteArray &reply) {
                if (session == m_session && m_executor)
                    slotResponseReady(reply);
            },
            Qt::QueuedConnection);
    m_executor = executor;
}

void ProcessingGdb::deleteExecutor()
{
    CommandExecuteGdb *executor = m_executor;
    m_executor = nullptr;
    deleteOnWorkerThread(executor);
}

void ProcessingGdb::slotRequestReady(const GdbRequest &request)
{
    if (!m_executor || request.first == CommandsGDB::Acknowledge)
        return;
    if (m_executor->ackMode())
        m_writer->sendAck();
    emit signalExecuteCommand(request.first, request.second);
}

void ProcessingGdb::slotResponseReady(const QByteArray &reply)
{
    m_writer->sendResponse(reply);
}
