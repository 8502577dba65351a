#pragma once

// A TCP server that offers only connections that completed a server-side TLS handshake. The
// handshake runs asynchronously, so a client that connects and stays silent delays nobody: it is
// dropped when its own handshake deadline (Tls/HandshakeTimeoutMs) passes.
//
// A connection first waits for its first byte without any TLS state of its own (silent); only
// then does its handshake start (speaking). Silent and speaking connections are counted apart:
// of each kind at most kMaxHandshakes are held at once, and at most kMaxHandshakesPerPeer of them
// from one peer address, so that one host cannot hold every slot. A connection beyond them is
// not refused: the oldest of its kind from its address (or, with every slot of its kind taken,
// the oldest of its kind) is dropped to make room. So connections that never send a byte push
// out only one another, never a client whose ClientHello has come (every local client comes from
// loopback, so their address tells them apart from nobody); and a client that completes its
// handshake promptly is served however many slow ones hold slots. TLS errors are not ignored, and
// the client is not asked for a certificate. TLS 1.2 is offered only with forward-secret AEAD
// suites.

#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTcpServer>

class QSocketNotifier;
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
    // One connection whose handshake has not completed. Silent: only its descriptor and a
    // watch for its first byte exist; speaking: its socket runs the handshake.
    struct Handshake
    {
        qintptr descriptor;
        QHostAddress peer;
        QTimer *deadline;
        QSocketNotifier *firstByte = nullptr; // while silent
        QSslSocket *socket = nullptr; // once speaking
        bool speaking() const { return socket != nullptr; }
    };

    // Makes room for one more connection of the kind `speaking` from `peer`.
    void makeRoom(const QHostAddress &peer, bool speaking);
    // Starts the handshake of a silent connection whose first bytes have come.
    void startHandshake(qintptr descriptor);
    // Starts the handshakes of the silent connections whose first bytes wait unread.
    void startWaitingHandshakes();
    // Counts the handshake off and closes its connection.
    void dropHandshake(qintptr descriptor);
    // Counts the handshake off; false when it was counted off already.
    bool handshakeEnded(qintptr descriptor);
    QList<Handshake>::iterator find(qintptr descriptor);

    QSslConfiguration m_configuration;
    QList<Handshake> m_handshakes; // under way, oldest first
};
