#include "server/sslserver.h"

#include "server/peerwatch.h"
#include "server/serverconfiguration.h"
#include "filetrust.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslEllipticCurve>
#include <QSslKey>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QTimer>
#include <QtNetwork/private/qsslsocket_p.h>

#include <algorithm>
#include <cerrno>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The key exchange groups with fast constant-time implementations: X25519, and P-256, which
// every TLS 1.3 client must support. A ClientHello that offers a key share of another group only
// (P-384, P-521, whose generic arithmetic costs several times a whole handshake) gets a
// HelloRetryRequest, which costs the server next to nothing, and a client that goes on gets the
// same handshake in a fast group.
QList<QSslEllipticCurve> fastGroups()
{
    QList<QSslEllipticCurve> groups;
    for (const char *name : {"X25519", "prime256v1"}) {
        const QSslEllipticCurve group = QSslEllipticCurve::fromShortName(QLatin1String(name));
        if (group.isValid())
            groups.append(group);
    }
    return groups;
}

// A TLS record begins with its type (22: handshake), the version (2 bytes) and the length of
// what follows (2 bytes, big-endian); a plaintext record holds at most 2^14 bytes.
constexpr int kRecordHeaderBytes = 5;
constexpr uint8_t kHandshakeRecord = 22;
constexpr int kMaxRecordBytes = 1 << 14;
// A greeting connection woken with nothing new is looked at again this much later: the kernel
// may report a socket readable short of its low-water mark (under memory pressure).
constexpr int kGreetingRecheckMs = 20;

// How far the first TLS record of a connection that has not been read from yet has come.
struct Greeting
{
    enum State { Nothing, Begun, Complete, Closed } state;
    // Begun: the bytes the whole record needs, and how many of them are there.
    int recordBytes = 0;
    int arrived = 0;
};

Greeting greetingOn(qintptr descriptor)
{
    uint8_t header[kRecordHeaderBytes] = {};
    ssize_t peeked = 0;
    do {
        peeked = ::recv(int(descriptor), header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    if (peeked == 0 || (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return {Greeting::Closed};
    if (peeked < 0)
        return {Greeting::Nothing};
    // Bytes that cannot begin a ClientHello go to the TLS layer at once, which refuses them.
    const int length = peeked < kRecordHeaderBytes ? 0 : header[3] << 8 | header[4];
    if (header[0] != kHandshakeRecord || length > kMaxRecordBytes)
        return {Greeting::Complete};
    int arrived = int(peeked);
    if (peeked == kRecordHeaderBytes) {
        int queued = 0;
        if (::ioctl(int(descriptor), FIONREAD, &queued) == 0)
            arrived = queued;
    }
    const int recordBytes = peeked < kRecordHeaderBytes ? kRecordHeaderBytes
                                                        : kRecordHeaderBytes + length;
    if (peeked == kRecordHeaderBytes && arrived >= recordBytes)
        return {Greeting::Complete};
    // The rest will not come after the client's close; its handshake cannot complete.
    if (PeerWatch::hasHungUp(descriptor))
        return {Greeting::Closed};
    return {Greeting::Begun, recordBytes, arrived};
}

// The bytes that must wait unread before the kernel reports the socket readable.
void setLowWaterMark(qintptr descriptor, int bytes)
{
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes);
}

QHostAddress peerOf(qintptr descriptor)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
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
    const FileTrust::Problem keyTrust
            = FileTrust::judgeWithFolder(configuration.keyFile, FileTrust::Content::Secret);
    if (!keyTrust.isEmpty()) {
        *error = FileTrust::refusal(
                QStringLiteral("the TLS key file \"%1\" (Tls/KeyFile)").arg(configuration.keyFile),
                keyTrust, QStringLiteral("change it"));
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
    result.setEllipticCurves(fastGroups());
    *tls = result;
    return true;
}

SslServer::SslServer(QObject *parent) : QTcpServer(parent)
{
    setListenBacklogSize(kListenBacklog);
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
    for (const Handshake &handshake : std::as_const(m_handshakes)) {
        if (handshake.socket) {
            handshake.socket->disconnect();
        } else {
            handshake.watch->setEnabled(false);
            ::close(int(handshake.descriptor));
        }
    }
}

void SslServer::incomingConnection(qintptr descriptor)
{
    const QHostAddress peer = peerOf(descriptor);
    // The connections whose bytes wait unread (their watch has not run yet) are in a later
    // stage than they were counted in: none of those the newcomer may push out.
    advanceWaiting();
    makeRoom(peer, Stage::Silent);
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    auto *watch = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    m_handshakes.append({descriptor, peer, deadline, watch});
    connect(deadline, &QTimer::timeout, this, [this, descriptor] { dropHandshake(descriptor); });
    connect(watch, &QSocketNotifier::activated, this,
            [this, descriptor] { advance(descriptor, true); });
    const int timeout = ServerConfiguration::instance().tlsHandshakeTimeoutMs;
    deadline->start(timeout > 0 ? timeout : kDefaultHandshakeTimeoutMs);
}

void SslServer::makeRoom(const QHostAddress &peer, Stage stage)
{
    const auto ofStage = [stage](const Handshake &h) { return h.stage == stage; };
    const auto fromPeer = [&](const Handshake &h) { return ofStage(h) && h.peer == peer; };
    const bool speaking = stage == Stage::Speaking;
    // The newest connection is never the one refused: a peer that keeps slow connections
    // coming only pushes out its own older ones of the same stage (or the oldest of that stage).
    const auto first = m_handshakes.cbegin();
    const auto last = m_handshakes.cend();
    if (std::count_if(first, last, fromPeer)
        >= (speaking ? kMaxSpeakingPerPeer : kMaxHandshakesPerPeer))
        dropHandshake(std::find_if(first, last, fromPeer)->descriptor);
    else if (std::count_if(first, last, ofStage) >= (speaking ? kMaxSpeaking : kMaxHandshakes))
        dropHandshake(std::find_if(first, last, ofStage)->descriptor);
}

void SslServer::advanceWaiting()
{
    QList<qintptr> waiting;
    for (const Handshake &handshake : std::as_const(m_handshakes)) {
        if (handshake.stage != Stage::Speaking)
            waiting.append(handshake.descriptor);
    }
    for (const qintptr descriptor : std::as_const(waiting))
        advance(descriptor, false);
}

void SslServer::advance(qintptr descriptor, bool woken)
{
    auto found = find(descriptor);
    if (found == m_handshakes.end() || found->stage == Stage::Speaking)
        return;
    const Greeting greeting = greetingOn(descriptor);
    switch (greeting.state) {
    case Greeting::Nothing:
        return;
    case Greeting::Closed:
        // A connection closed inside (or before) its ClientHello is dropped as it is: it must
        // not count as speaking, where it would push out a handshake under way.
        dropHandshake(descriptor);
        return;
    case Greeting::Complete:
        startHandshake(descriptor);
        return;
    case Greeting::Begun:
        break;
    }
    if (found->stage == Stage::Silent) {
        makeRoom(found->peer, Stage::Greeting);
        found = find(descriptor);
        found->stage = Stage::Greeting;
    } else if (woken && greeting.arrived == found->arrived) {
        // Woken with nothing new: not woken again at once.
        found->watch->setEnabled(false);
        QTimer::singleShot(kGreetingRecheckMs, this,
                           [this, descriptor] { rearmWatch(descriptor); });
    }
    found->arrived = greeting.arrived;
    // The watch wakes again once the whole record is there, or the client closes.
    setLowWaterMark(descriptor, greeting.recordBytes);
}

void SslServer::rearmWatch(qintptr descriptor)
{
    const auto found = find(descriptor);
    if (found != m_handshakes.end() && found->watch)
        found->watch->setEnabled(true);
}

void SslServer::startHandshake(qintptr descriptor)
{
    auto found = find(descriptor);
    if (found == m_handshakes.end() || found->stage == Stage::Speaking)
        return;
    // Its watch has done its job (it may be the one running this); the socket's own reads
    // are woken by every byte again.
    if (found->stage == Stage::Greeting)
        setLowWaterMark(descriptor, 1);
    found->watch->setEnabled(false);
    found->watch->deleteLater();
    found->watch = nullptr;
    makeRoom(found->peer, Stage::Speaking);
    find(descriptor)->stage = Stage::Speaking;

    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        dropHandshake(descriptor);
        return;
    }
    find(descriptor)->socket = socket;
    socket->setSslConfiguration(m_configuration);
    connect(socket, &QSslSocket::sslErrors, this, &SslServer::slotSslErrors);
    const auto drop = [this, descriptor] { dropHandshake(descriptor); };
    connect(socket, &QAbstractSocket::errorOccurred, socket, drop);
    connect(socket, &QAbstractSocket::disconnected, socket, drop);
    connect(socket, &QSslSocket::encrypted, this, &SslServer::slotEncrypted);
    if (m_context)
        QSslSocketPrivate::checkSettingSslContext(socket, m_context);
    socket->startServerEncryption();
    if (!m_context)
        m_context = QSslSocketPrivate::sslContext(socket);
}

void SslServer::dropHandshake(qintptr descriptor)
{
    const auto found = find(descriptor);
    if (found == m_handshakes.end())
        return; // counted off already
    QSslSocket *socket = found->socket;
    handshakeEnded(descriptor);
    if (socket) {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    } else {
        ::close(int(descriptor));
    }
}

bool SslServer::handshakeEnded(qintptr descriptor)
{
    const auto found = find(descriptor);
    if (found == m_handshakes.end())
        return false; // counted off already
    found->deadline->stop();
    found->deadline->deleteLater();
    if (found->watch) {
        found->watch->setEnabled(false);
        found->watch->deleteLater();
    }
    m_handshakes.erase(found);
    return true;
}

QList<SslServer::Handshake>::iterator SslServer::find(qintptr descriptor)
{
    return std::find_if(m_handshakes.begin(), m_handshakes.end(),
                        [descriptor](const Handshake &h) { return h.descriptor == descriptor; });
}

void SslServer::slotEncrypted()
{
    auto *socket = qobject_cast<QSslSocket *>(sender());
    if (!socket)
        return;
    // From now on the socket is the handler's: none of the handshake's watchers stay.
    socket->disconnect(socket);
    socket->disconnect(this);
    handshakeEnded(socket->socketDescriptor());
    addPendingConnection(socket);
}

void SslServer::slotSslErrors(const QList<QSslError> &)
{
    // Deliberately empty: the errors are not ignored, so the handshake fails.
}

void SslServer::slotPeerVerifyError(const QSslError &) {}
