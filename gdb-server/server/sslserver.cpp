#include "server/sslserver.h"

#include "server/handshakeworker.h"
#include "server/peerwatch.h"
#include "server/serverconfiguration.h"
#include "filetrust.h"

#include <QSslCertificate>
#include <QSslCipher>
#include <QSslEllipticCurve>
#include <QSslKey>
#include <QSocketNotifier>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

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
    // Judged and read from one descriptor: the certificate the clients are shown, which they
    // pin, is the file that was judged.
    QByteArray certificateBytes;
    const FileTrust::Problem certificateTrust
            = FileTrust::read(configuration.certificateFile, &certificateBytes,
                              FileTrust::Content::Public, FileTrust::kCertificateBytes);
    if (certificateTrust.fault == FileTrust::Fault::Missing
        || certificateTrust.fault == FileTrust::Fault::Unreadable
        || configuration.certificateFile.isEmpty()) {
        *error = QStringLiteral("cannot read the TLS certificate file \"%1\" (Tls/CertificateFile)")
                         .arg(configuration.certificateFile);
        return false;
    }
    if (!certificateTrust.isEmpty()) {
        *error = FileTrust::refusal(QStringLiteral("the TLS certificate file \"%1\" "
                                                   "(Tls/CertificateFile)")
                                            .arg(configuration.certificateFile),
                                    certificateTrust, QStringLiteral("change it"));
        return false;
    }
    const QList<QSslCertificate> certificates
            = QSslCertificate::fromData(certificateBytes, QSsl::Pem);
    if (certificates.isEmpty() || certificates.constFirst().isNull()) {
        *error = QStringLiteral("\"%1\" holds no PEM certificate").arg(configuration.certificateFile);
        return false;
    }
    // Judged and read from one descriptor: the key used is the file that was judged.
    QByteArray keyBytes;
    const FileTrust::Problem keyTrust = FileTrust::read(
            configuration.keyFile, &keyBytes, FileTrust::Content::Secret, FileTrust::kSecretBytes);
    if (keyTrust.fault == FileTrust::Fault::Missing
        || keyTrust.fault == FileTrust::Fault::Unreadable || configuration.keyFile.isEmpty()) {
        *error = QStringLiteral("cannot read the TLS key file \"%1\" (Tls/KeyFile)")
                         .arg(configuration.keyFile);
        return false;
    }
    if (!keyTrust.isEmpty()) {
        *error = FileTrust::refusal(
                QStringLiteral("the TLS key file \"%1\" (Tls/KeyFile)").arg(configuration.keyFile),
                keyTrust, QStringLiteral("change it"));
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
    const int workers = std::clamp(QThread::idealThreadCount() - 1, 1, kMaxHandshakeThreads);
    for (int i = 0; i < workers; ++i) {
        m_workers.push_back(std::make_unique<HandshakeWorker>(
                m_configuration, thread(), [this](quint64 id, QSslSocket *socket) {
                    report(id, socket);
                }));
    }
}

SslServer::~SslServer()
{
    // The workers end first, so that none reports into the server while it is destroyed.
    m_workers.clear();
    for (const Ended &end : m_ended)
        delete end.socket;
    for (const Handshake &handshake : std::as_const(m_handshakes)) {
        if (handshake.stage != Stage::Speaking) {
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
    const quint64 id = ++m_lastId;
    auto *deadline = new QTimer(this);
    deadline->setSingleShot(true);
    auto *watch = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    m_handshakes.append({id, descriptor, peer, deadline, watch});
    connect(deadline, &QTimer::timeout, this, [this, id] { dropHandshake(id); });
    connect(watch, &QSocketNotifier::activated, this, [this, id] { advance(id, true); });
    const int timeout = ServerConfiguration::instance().tlsHandshakeTimeoutMs;
    deadline->start(timeout > 0 ? timeout : kDefaultHandshakeTimeoutMs);
}

void SslServer::makeRoom(const QHostAddress &peer, Stage stage)
{
    const auto ofStage = [stage](const Handshake &h) { return h.stage == stage; };
    const auto fromPeer = [&](const Handshake &h) { return ofStage(h) && h.peer == peer; };
    const int cap = stage == Stage::Silent ? kMaxSilent
            : stage == Stage::Greeting    ? kMaxHandshakes
                                          : kMaxSpeaking;
    const int share = stage == Stage::Silent ? kMaxSilentPerPeer
            : stage == Stage::Greeting      ? kMaxHandshakesPerPeer
                                            : kMaxSpeakingPerPeer;
    // The newest connection is never the one refused: a peer that keeps slow connections
    // coming only pushes out its own older ones of the same stage (or the oldest of that stage).
    const auto first = m_handshakes.cbegin();
    const auto last = m_handshakes.cend();
    if (std::count_if(first, last, fromPeer) >= share)
        dropHandshake(std::find_if(first, last, fromPeer)->id);
    else if (std::count_if(first, last, ofStage) >= cap)
        dropHandshake(std::find_if(first, last, ofStage)->id);
}

void SslServer::advanceWaiting()
{
    QList<quint64> waiting;
    for (const Handshake &handshake : std::as_const(m_handshakes)) {
        if (handshake.stage != Stage::Speaking)
            waiting.append(handshake.id);
    }
    for (const quint64 id : std::as_const(waiting))
        advance(id, false);
}

void SslServer::advance(quint64 id, bool woken)
{
    auto found = find(id);
    if (found == m_handshakes.end() || found->stage == Stage::Speaking)
        return;
    const qintptr descriptor = found->descriptor;
    const Greeting greeting = greetingOn(descriptor);
    switch (greeting.state) {
    case Greeting::Nothing:
        return;
    case Greeting::Closed:
        // A connection closed inside (or before) its ClientHello is dropped as it is: it must
        // not count as speaking, where it would push out a handshake under way.
        dropHandshake(id);
        return;
    case Greeting::Complete:
        startHandshake(id);
        return;
    case Greeting::Begun:
        break;
    }
    if (found->stage == Stage::Silent) {
        makeRoom(found->peer, Stage::Greeting);
        found = find(id);
        found->stage = Stage::Greeting;
    } else if (woken && greeting.arrived == found->arrived) {
        // Woken with nothing new: not woken again at once.
        found->watch->setEnabled(false);
        QTimer::singleShot(kGreetingRecheckMs, this, [this, id] { rearmWatch(id); });
    }
    found->arrived = greeting.arrived;
    // The watch wakes again once the whole record is there, or the client closes.
    setLowWaterMark(descriptor, greeting.recordBytes);
}

void SslServer::rearmWatch(quint64 id)
{
    const auto found = find(id);
    if (found != m_handshakes.end() && found->watch)
        found->watch->setEnabled(true);
}

void SslServer::startHandshake(quint64 id)
{
    auto found = find(id);
    if (found == m_handshakes.end() || found->stage == Stage::Speaking)
        return;
    // Its watch has done its job (it may be the one running this); the socket's own reads
    // are woken by every byte again.
    if (found->stage == Stage::Greeting)
        setLowWaterMark(found->descriptor, 1);
    found->watch->setEnabled(false);
    found->watch->deleteLater();
    found->watch = nullptr;
    makeRoom(found->peer, Stage::Speaking);
    found = find(id);
    found->stage = Stage::Speaking;
    // From here on the descriptor is the worker's.
    found->worker = int(m_nextWorker++ % m_workers.size());
    m_workers.at(std::size_t(found->worker))->start(id, found->descriptor);
}

void SslServer::report(quint64 id, QSslSocket *socket)
{
    // On a worker's thread: the server takes the ends in its own thread.
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(m_endedLock);
        first = m_ended.empty();
        m_ended.push_back({id, socket});
    }
    if (first)
        QMetaObject::invokeMethod(this, [this] { takeEnded(); }, Qt::QueuedConnection);
}

void SslServer::takeEnded()
{
    std::vector<Ended> ended;
    {
        const std::lock_guard<std::mutex> lock(m_endedLock);
        ended.swap(m_ended);
    }
    for (const Ended &end : ended) {
        const bool counted = handshakeEnded(end.id);
        if (!end.socket)
            continue;
        if (counted) {
            end.socket->setParent(this);
            addPendingConnection(end.socket);
            // Bytes that came with the handshake's end were announced on the worker's thread,
            // to no one; whoever takes the socket hears of them again.
            QTimer::singleShot(0, end.socket, [socket = end.socket] {
                if (socket->bytesAvailable() > 0)
                    emit socket->readyRead();
            });
        } else {
            // Dropped (or the server going) while its last record was being handled.
            end.socket->abort();
            end.socket->deleteLater();
        }
    }
}

void SslServer::dropHandshake(quint64 id)
{
    const auto found = find(id);
    if (found == m_handshakes.end())
        return; // counted off already
    const bool speaking = found->stage == Stage::Speaking;
    const int worker = found->worker;
    const qintptr descriptor = found->descriptor;
    handshakeEnded(id);
    if (speaking)
        m_workers.at(std::size_t(worker))->abort(id);
    else
        ::close(int(descriptor));
}

bool SslServer::handshakeEnded(quint64 id)
{
    const auto found = find(id);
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

QList<SslServer::Handshake>::iterator SslServer::find(quint64 id)
{
    return std::find_if(m_handshakes.begin(), m_handshakes.end(),
                        [id](const Handshake &h) { return h.id == id; });
}

void SslServer::slotEncrypted()
{
    // Handshakes complete on the workers, which hand their sockets over (takeEnded).
}

void SslServer::slotSslErrors(const QList<QSslError> &)
{
    // Deliberately empty: the errors are not ignored, so the handshake fails.
}

void SslServer::slotPeerVerifyError(const QSslError &) {}
