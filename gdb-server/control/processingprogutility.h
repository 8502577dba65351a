#pragma once

// The control port's processor: the request reader and reply writer on the main thread with the
// client's socket, and one CommandExecuteProgUtility per client on the worker thread. Requests go
// to the executor by queued signal; replies (and the progress messages of long operations) come
// back the same way and leave as separate frames, in the order they were emitted.

#include "control/commandparserprogutility.h"
#include "control/commandresponseprogutility.h"
#include "server/processingserver.h"

#include <QPointer>

class CommandExecuteProgUtility;

class ProcessingProgUtility : public ProcessingServer
{
    Q_OBJECT
public:
    explicit ProcessingProgUtility(const QString &settingsPath, QObject *parent = nullptr);
    ~ProcessingProgUtility() override;

    void createExecutor() override;
    void attachSocket(QTcpSocket *socket) override;
    void deleteExecutor() override;
    QByteArray inUseReply() const override;

signals:
    void signalExecuteCommand(const QByteArray &body);
    // A client asked the server to end; its reply has been written and flushed.
    void signalServerExit();

public slots:
    void slotRequestReady(const QByteArray &body);
    void slotResponseReady(const QByteArray &reply) override;

protected:
    bool requestIncomplete() const override;

private:
    void slotExitRequested();

    CommandParserProgUtility *m_reader;
    CommandResponseProgUtility *m_writer;
    QPointer<CommandExecuteProgUtility> m_executor;
    quint64 m_session = 0;
};
