#pragma once

// One port of the server: a listening server (TLS or plain) bound to one processor. The port
// serves one client at a time: a client that arrives while another is served gets the
// processor's in-use answer and an orderly close (TurnedAwayClient), so no connection waits in a
// backlog.
//
// Listening addresses: loopback (127.0.0.1, and ::1 on the same port where that binds) unless
// the configuration's listen address says "any" or names an address. Main thread only.

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

class ProcessingServer;

class ServerHandler : public QObject
{
    Q_OBJECT
public:
    // The most clients being turned away at once; beyond them a connection is closed unanswered.
    static constexpr int kMaxTurnedAway = 16;

    ServerHandler(uint16_t port, bool exitOnSessionEnd, bool sslEnabled,
                  ProcessingServer *processor, QObject *parent = nullptr);
    ~ServerHandler() override;

    bool isListening() const;
    uint16_t serverPort() const;
    // Why the port does not listen.
    QString errorString() const;
    bool isClientAttached() const { return m_clientAttached; }

    // The addresses a port listens on for the configured listen address; empty when the
    // configured text is no address.
    static QList<QHostAddress> listenAddresses(const QString &configured);
    static bool isLoopbackOnly(const QString &configured);
    // The start-up's warning for a port that listens beyond loopback. No port asks a client who
    // it is (TLS only encrypts), so whoever reaches the port controls the probe.
    static QString exposureWarning(const QString &portLabel, uint16_t port);

public slots:
    void slotNewConnection();
    void slotConnectionClosed();
    void slotStopServer();

private:
    QTcpServer *createServer();
    QTcpSocket *takePendingConnection();
    void turnAway(QTcpSocket *socket);
    void endSession();
    // Whether the served client has closed its end, also when that has not been seen yet.
    bool clientHasHungUp() const;

    // The first server decides the port; the others listen on the same port.
    QList<QPointer<QTcpServer>> m_servers;
    QPointer<ProcessingServer> m_processor;
    QPointer<QTcpSocket> m_client;
    QString m_error;
    bool m_sslEnabled;
    bool m_exitOnSessionEnd;
    bool m_clientAttached = false;
};
