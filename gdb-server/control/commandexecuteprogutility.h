#pragma once

// Carries out the requests of one control client on the worker thread: parses the body, looks
// its "command" up, calls the control adapter and wraps the answer in the reply envelope
// {"command", "response", "type": "cmdResponse"}. Exactly one reply per request; progress
// messages of long operations leave before it. Without an adapter (no engine) every request is
// answered with the bare text "Not implemented".

#include "adapters/adapterinterfaceprogutility.h"
#include "control/commandsprogutility.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class CommandExecuteProgUtility : public QObject
{
    Q_OBJECT
public:
    static constexpr char kServerVersion[] = "1.1.11";
    static constexpr char kNotImplemented[] = "Not implemented";

    explicit CommandExecuteProgUtility(const QString &settingsPath, QObject *parent = nullptr);
    ~CommandExecuteProgUtility() override;

    // The reply envelope: "response" is the answer parsed as JSON when it is an object or an
    // array, else the answer as a string.
    static QByteArray makeResponse(const QString &command, const QByteArray &answer);

    // Uses `adapter` (owned) instead of building one in slotInitialize().
    void setAdapter(AdapterInterfaceProgUtility *adapter);
    // From any thread: the client has gone; its requests still queued are dropped.
    void clientLeft() { m_clientGone.store(true); }
    // From any thread: the server is ending; the requests not yet begun are answered so (status
    // 1 and kStoppingText) rather than carried out. The one under way completes.
    void serverStopping() { m_serverStopping.store(true); }
    static constexpr char kStoppingText[] = "The server is stopping; the request was not "
                                            "carried out.";
    // The reply to the request `body` that the server did not carry out because it is ending.
    static QByteArray stoppingReply(const QByteArray &body);

signals:
    void signalSendResponse(const QByteArray &reply);
    // Emitted once for every request taken, after its reply (also for one dropped because
    // its client has left).
    void signalCommandDone();
    // Emitted after the reply to "serverExit".
    void signalServerExit();

public slots:
    void slotInitialize();
    void slotExecuteCommand(const QByteArray &body);

private:
    QByteArray execute(CommandsProgUtility command, const QByteArray &parameters);

    QPointer<AdapterInterfaceProgUtility> m_adapter;
    QMap<QString, CommandsProgUtility> m_commands;
    QString m_settingsPath;
    bool m_exitRequested = false;
    std::atomic_bool m_clientGone{false};
    std::atomic_bool m_serverStopping{false};
};
