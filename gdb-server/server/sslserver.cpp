#include "server/sslserver.h"

#include "server/serverconfiguration.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

bool readFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

// Whether the private key in `keyPem` (opened with `passPhrase`) belongs to the certificate in
// `certificatePem`: a server with a mismatched pair would fail every handshake.
bool keyBelongsToCertificate(const QByteArray &certificatePem, const QByteArray &keyPem,
                             const QByteArray &passPhrase)
{
    BIO *certificateBio = BIO_new_mem_buf(certificatePem.constData(), int(certificatePem.size()));
    BIO *keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509 *certificate = certificateBio ? PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr)
                                       : nullptr;
    QByteArray phrase = passPhrase;
    EVP_PKEY *key = keyBio ? PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, phrase.data())
                           : nullptr;
    const bool belongs = certificate && key && X509_check_private_key(certificate, key) == 1;
    EVP_PKEY_free(key);
    X509_free(certificate);
    BIO_free(keyBio);
    BIO_free(certificateBio);
    return belongs;
}

// TLS 1.3 suites as they come (every one is AEAD with ephemeral keys); TLS 1.2 only with an
// ephemeral elliptic-curve key exchange (forward secrecy) and an AEAD cipher: no CBC, no SHA-1
// MAC, no static RSA key exchange.
QList<QSslCipher> strongCiphers()
{
    QList<QSslCipher> kept;
    for (const QSslCipher &cipher : QSslConfiguration::supportedCiphers()) {
        const QString name = cipher.name();
        const bool tls13 = cipher.protocol() == QSsl::TlsV1_3
                || name.startsWith(QLatin1String("TLS_"));
        const bool aead = name.contains(QLatin1String("-GCM-"))
                || name.contains(QLatin1String("-CHACHA20-POLY1305"));
        if (tls13 || (name.startsWith(QLatin1String("ECDHE-")) && aead))
            kept.append(cipher);
    }
    return kept;
}

} // namespace

bool SslServer::loadConfiguration(const ServerConfiguration &configuration,
                                  QSslConfiguration *tls, QString *error)
{
    QByteArray certificateBytes;
    if (!readFile(configuration.certificateFile, &certificateBytes)) {
        *error = QStringLiteral("cannot read the TLS certificate file \"%1\" (Tls/CertificateFile)")
                         .arg(configuration.certificateFile);
        return false;
    }
    const QList<QSslCertificate> certificates
            = QSslCertificate::fromData(certificateBytes, QSsl::Pem);
    if (certificates.isEmpty() || certificates.constFirst().isNull()) {
        *error = QStringLiteral("\"%1\" holds no PEM certificate").arg(configuration.certificateFile);
        return false;
    }
    QByteArray keyBytes;
    if (!readFile(configuration.keyFile, &keyBytes)) {
        *error = QStringLiteral("cannot read the TLS key file \"%1\" (Tls/KeyFile)")
                         .arg(configuration.keyFile);
        return false;
    }
    const QSslKey key(keyBytes, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey,
                      configuration.keyPassPhrase);
    if (key.isNull()) {
        *error = QStringLiteral("\"%1\" holds no RSA private key that opens with the configured "
                                "pass phrase")
                         .arg(configuration.keyFile);
        return false;
    }
    if (!keyBelongsToCertificate(certificateBytes, keyBytes, configuration.keyPassPhrase)) {
        *error = QStringLiteral("the key in \"%1\" does not belong to the certificate in \"%2\"")
                         .arg(configuration.keyFile, configuration.certificateFile);
        return false;
    }
    QSslConfiguration result = QSslConfiguration::defaultConfiguration();
    result.setLocalCertificate(certificates.constFirst());
    result.addCaCertificate(certificates.constFirst());
    result.setPrivateKey(key);
    result.setPeerVerifyMode(QSslSocket::VerifyNone);
    result.setProtocol(QSsl::TlsV1_2OrLater);
    result.setCiphers(strongCiphers());
    *tls = result;
    return true;
}

SslServer::SslServer(QObject *parent) : QTcpServer(parent)
{
    QString error;
    // An unusable certificate or key leaves the configuration without them; the start-up checks
    // the same files first and refuses to run.
    if (!loadConfiguration(ServerConfiguration::instance(), &m_configuration, &error))
        m_configuration = QSslConfiguration::defaultConfiguration();
}

SslServer::~SslServer()
{
    // The handshakes still under way are deleted with the server: none of their watchers may
    // run into the server while it is being destroyed.
    for (const Handshake &handshake : std::as_const(m_handshakes))
        handshake.socket->disconnect();
}

void SslServer::incomingConnection(qintptr descriptor)
{
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    // The newest connection is never the one refused: a peer that keeps slow handshakes coming
    // only pushes out its own older ones (or the oldest of all), so a client whose handshake
    // completes promptly is served.
    if (handshakesFrom(peer) >= kMaxHandshakesPerPeer) {
        const auto oldest = std::find_if(m_handshakes.cbegin(), m_handshakes.cend(),
                                         [&](const Handshake &h) { return h.peer == peer; });
        dropHandshake(oldest->socket);
    } else if (m_handshakes.size() >= kMaxHandshakes) {
        dropHandshake(m_handshakes.constFirst().socket);
    }
    socket->setSslConfiguration(m_configuration);
    connect(socket, &QSslSocket::sslErrors, this, &SslServer::slotSslErrors);

    auto *timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    m_handshakes.append({socket, timeout, peer});
    const auto drop = [this, socket] { dropHandshake(socket); };
    connect(timeout, &QTimer::timeout, socket, drop);
    connect(socket, &QAbstractSocket::errorOccurred, socket, drop);
    connect(socket, &QAbstractSocket::disconnected, socket, drop);
    connect(socket, &QSslSocket::encrypted, this, &SslServer::slotEncrypted);
    const int deadline = ServerConfiguration::instance().tlsHandshakeTimeoutMs;
    timeout->start(deadline > 0 ? deadline : kDefaultHandshakeTimeoutMs);
    socket->startServerEncryption();
}

void SslServer::dropHandshake(QSslSocket *socket)
{
    if (!handshakeEnded(socket))
        return;
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

bool SslServer::handshakeEnded(QSslSocket *socket)
{
    const auto found = std::find_if(m_handshakes.cbegin(), m_handshakes.cend(),
                                    [socket](const Handshake &h) { return h.socket == socket; });
    if (found == m_handshakes.cend())
        return false; // counted off already
    found->deadline->stop();
    m_handshakes.erase(found);
    return true;
}

int SslServer::handshakesFrom(const QHostAddress &peer) const
{
    return int(std::count_if(m_handshakes.cbegin(), m_handshakes.cend(),
                             [&](const Handshake &h) { return h.peer == peer; }));
}

void SslServer::slotEncrypted()
{
    auto *socket = qobject_cast<QSslSocket *>(sender());
    if (!socket)
        return;
    // From now on the socket is the handler's: none of the handshake's watchers stay.
    socket->disconnect(socket);
    socket->disconnect(this);
    handshakeEnded(socket);
    qDeleteAll(socket->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly));
    addPendingConnection(socket);
}

void SslServer::slotSslErrors(const QList<QSslError> &)
{
    // Deliberately empty: the errors are not ignored, so the handshake fails.
}

void SslServer::slotPeerVerifyError(const QSslError &) {}
