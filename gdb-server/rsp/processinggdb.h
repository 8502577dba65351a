#pragma once

// The GDB form of a port's processor: owns the port's packet reader and reply writer (main
// thread), acknowledges requests while the client wants acknowledgements, and passes every
// request to its CommandExecuteGdb on the worker thread.

#include "rsp/commandexecutegdb.h"
#include "rsp/commandparsergdb.h"
#include "rsp/commandresponsegdb.h"
#include "server/processingserver.h"

#include <QPointer>

class ProcessingGdb : public ProcessingServer
{
    Q_OBJECT
public:
    ProcessingGdb(const QString &settingsPath, int coreIndex, QObject *parent = nullptr);
    ~ProcessingGdb() override;

    int coreIndex() const { return m_coreIndex; }

    void createExecutor() override;
    void attachSocket(QTcpSocket *socket) override;
    void deleteExecutor() override;

signals:
    void signalExecuteCommand(CommandsGDB command, const QByteArray &payload);

public slots:
    void slotRequestReady(const GdbRequest &request);
    void slotResponseReady(const QByteArray &reply) override;

private:
    CommandParserGdb *m_parser;
    CommandResponseGdb *m_writer;
    QPointer<CommandExecuteGdb> m_executor;
    int m_coreIndex;
    quint64 m_session = 0;
};
