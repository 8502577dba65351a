#pragma once

// A TCP server that offers only connections that completed a server-side TLS handshake. The
// handshake runs asynchronously, so a client that connects and stays silent delays nobody: it is
// dropped when kHandshakeTimeoutMs pass. At most kMaxHandshakes handshakes run at once; a
// connection beyond them is closed at once. TLS errors are not ignored, and the client is not
// asked for a certificate.

#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTcpServer>

class ServerConfiguration;

class SslServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kHandshakeTimeoutMs = 30000;
    static constexpr int kMaxHandshakes = 16;

    // Reads the certificate and private key the configuration names (PEM; the key opened with
    // the configured pass phrase). False with the cause in `error` when either is unusable.
    static bool loadConfiguration(const ServerConfiguration &configuration,
                                  QSslConfiguration *tls, QString *error);

    // Uses the certificate and key of ServerConfiguration::instance().
    explicit SslServer(QObject *parent = nullptr);

public slots:
    void slotSslErrors(const QList<QSslError> &errors);
    void slotEncrypted();
    void slotPeerVerifyError(const QSslError &error);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslConfiguration m_configuration;
    int m_handshakes = 0;
};
