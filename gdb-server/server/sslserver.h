#pragma once

// A TCP server that offers only connections that completed a server-side TLS handshake. The
// handshake runs asynchronously, so a client that connects and stays silent delays nobody: it is
// dropped when its own handshake deadline (Tls/HandshakeTimeoutMs) passes. At most kMaxHandshakes
// handshakes run at once, and at most kMaxHandshakesPerPeer of them from one peer address, so
// that one host cannot hold every slot. A connection beyond them is not refused: the oldest
// handshake still under way from its address (or, with every slot taken, the oldest of all) is
// dropped to make room, so a client that completes its handshake promptly is served however many
// slow ones hold slots, also from its own address (every local client comes from loopback). TLS
// errors are not ignored, and the client is not asked for a certificate. TLS 1.2 is offered only
// with forward-secret AEAD suites.

#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTcpServer>

class QSslSocket;
class QTimer;
class ServerConfiguration;

class SslServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kDefaultHandshakeTimeoutMs = 5000;
    static constexpr int kMaxHandshakes = 16;
    static constexpr int kMaxHandshakesPerPeer = 4;

    // Reads the certificate and private key the configuration names (PEM; the key opened with
    // the configured pass phrase). False with the cause in `error` when either is unusable.
    static bool loadConfiguration(const ServerConfiguration &configuration,
                                  QSslConfiguration *tls, QString *error);

    // Uses the certificate and key of ServerConfiguration::instance().
    explicit SslServer(QObject *parent = nullptr);
    ~SslServer() override;

public slots:
    void slotSslErrors(const QList<QSslError> &errors);
    void slotEncrypted();
    void slotPeerVerifyError(const QSslError &error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Handshake
    {
        QSslSocket *socket;
        QTimer *deadline;
        QHostAddress peer;
    };

    // Counts the handshake off and closes its connection.
    void dropHandshake(QSslSocket *socket);
    // Counts the handshake off; false when it was counted off already.
    bool handshakeEnded(QSslSocket *socket);
    int handshakesFrom(const QHostAddress &peer) const;

    QSslConfiguration m_configuration;
    QList<Handshake> m_handshakes; // under way, oldest first
};
