#pragma once

// A TCP server that offers only connections that completed a server-side TLS handshake. The
// handshake runs asynchronously, so a client that connects and stays silent delays nobody: it is
// dropped when its own handshake deadline (Tls/HandshakeTimeoutMs) passes.
//
// A connection goes through three stages before it is offered, each holding no more than it
// needs: silent (no byte yet: only its descriptor and a watch for its first byte), greeting (its
// first TLS record, the ClientHello, has begun but not all of it has come: the same watch, woken
// by the kernel only once the whole record is there) and speaking (the ClientHello is there: its
// socket runs the handshake). The stages are counted apart, each with a cap of its own and a
// share of it that one peer address may hold, so that one host cannot hold every slot. A
// connection beyond them is not refused: the oldest of its stage from its address (or, with every
// slot of its stage taken, the oldest of its stage) is dropped to make room. So connections that
// never send a byte, and connections that stop inside their ClientHello, push out only others of
// their kind, never a client whose ClientHello has come (every local client comes from loopback,
// so their address tells them apart from nobody).
//
// A speaking connection that stops after its ClientHello looks like a client that is still
// working out its answer to the server's, so nothing tells the two apart until the answer
// comes; but a flood of such connections from the client's own address must not push the client
// out before its answer can come. The speaking stage therefore holds as many connections as a
// flood of a thousand a second opens in the time a client needs to answer (kMaxSpeakingPerPeer),
// each costing only its socket and its TLS state. Their handshakes run on worker threads
// (HandshakeWorker), since the key exchange and the signature of each first flight would
// otherwise hold up the main thread, and with it every port and every handshake behind them;
// they are offered on the main thread once complete. Key exchange is offered only in groups
// with fast arithmetic (X25519, P-256, which every TLS 1.3 client supports), so that a
// ClientHello that shares a key of a slower group gets a HelloRetryRequest, nearly free, rather
// than several milliseconds of work. The listening backlog takes a burst that arrives while the
// event loop is busy, so that no client's connection is lost to a full backlog. A client that
// completes its handshake promptly is thus served however many slow ones hold slots. TLS errors
// are not ignored, and the client is not asked for a certificate. TLS 1.2 is offered only with
// forward-secret AEAD suites.

#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>
#include <QTcpServer>

#include <memory>
#include <mutex>
#include <vector>

class HandshakeWorker;
class QSocketNotifier;
class QSslSocket;
class QTimer;
class ServerConfiguration;

class SslServer : public QTcpServer
{
    Q_OBJECT
public:
    static constexpr int kDefaultHandshakeTimeoutMs = 5000;
    // The cap of the silent stage, and what one peer address may hold of it: at 1,000
    // connections a second, a client has this many milliseconds from its connection to its
    // ClientHello (each costs only its descriptor).
    static constexpr int kMaxSilent = 64;
    static constexpr int kMaxSilentPerPeer = 48;
    // The cap of the greeting stage, and what one peer address may hold of it.
    static constexpr int kMaxHandshakes = 16;
    static constexpr int kMaxHandshakesPerPeer = 4;
    // The cap of the speaking stage, and what one peer address may hold of it: at 1,000
    // connections a second, a client has this many milliseconds to answer the server. The
    // port's two servers (IPv4 and IPv6) hold no more descriptors than a soft limit of 1,024
    // leaves room for.
    static constexpr int kMaxSpeaking = 384;
    static constexpr int kMaxSpeakingPerPeer = 288;
    // Connections the kernel queues for the server to accept (capped by net.core.somaxconn).
    static constexpr int kListenBacklog = 1024;
    // The most threads that run the speaking stage's handshakes (one fewer than the machine's
    // cores, at least one).
    static constexpr int kMaxHandshakeThreads = 4;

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
    enum class Stage { Silent, Greeting, Speaking };

    // One connection whose handshake has not completed. Silent and greeting: only its
    // descriptor and a watch for its bytes exist; speaking: a worker runs its handshake.
    struct Handshake
    {
        quint64 id; // its descriptor's number may be another's once a worker closed it
        qintptr descriptor;
        QHostAddress peer;
        QTimer *deadline;
        QSocketNotifier *watch = nullptr; // until speaking
        Stage stage = Stage::Silent;
        int arrived = 0; // bytes of its ClientHello seen, while greeting
        int worker = -1; // once speaking
    };
    // A handshake a worker ended: its socket, in the server's thread, when it completed.
    struct Ended
    {
        quint64 id;
        QSslSocket *socket;
    };

    // Makes room for one more connection of `stage` from `peer`.
    void makeRoom(const QHostAddress &peer, Stage stage);
    // Moves a connection that is not speaking yet on by what has come on it: to greeting once
    // its ClientHello has begun, to speaking (its handshake started) once all of it has come.
    // `woken`: its watch reported it readable.
    void advance(quint64 id, bool woken);
    // Moves on every connection not speaking yet whose bytes wait unread.
    void advanceWaiting();
    // Hands a connection whose ClientHello has come to a worker, which runs its handshake.
    void startHandshake(quint64 id);
    // Wakes the watch of a greeting connection again after a wake that brought nothing new.
    void rearmWatch(quint64 id);
    // From a worker's thread: the handshake `id` ended (completed with `socket`, or failed).
    void report(quint64 id, QSslSocket *socket);
    // Counts off the handshakes the workers ended and offers the completed ones.
    void takeEnded();
    // Counts the handshake off and closes its connection.
    void dropHandshake(quint64 id);
    // Counts the handshake off; false when it was counted off already.
    bool handshakeEnded(quint64 id);
    QList<Handshake>::iterator find(quint64 id);

    QSslConfiguration m_configuration;
    QList<Handshake> m_handshakes; // under way, oldest first
    quint64 m_lastId = 0;
    std::vector<std::unique_ptr<HandshakeWorker>> m_workers;
    std::size_t m_nextWorker = 0;
    std::mutex m_endedLock;
    std::vector<Ended> m_ended; // under m_endedLock
};
