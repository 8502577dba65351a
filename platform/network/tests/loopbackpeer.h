#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QWaitCondition>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;
class QThread;

// The far end of the link for the network library's tests: a TCP (or TLS) server, a UDP echo
// and an HTTP CONNECT proxy on loopback addresses. It runs on a thread of its own, because the
// library's calls block the test's thread; every method may be called from the test's thread.
class LoopbackPeer : public QObject
{
    Q_OBJECT
public:
    LoopbackPeer();
    ~LoopbackPeer() override;

    // Listens on `address`; TLS when `tls` carries a local certificate. Result: the port.
    quint16 listenTcp(const QHostAddress &address,
                      const QSslConfiguration &tls = QSslConfiguration());
    // Bytes received from the client so far, as they came on the stream.
    QByteArray received() const;
    // True when at least `count` bytes were received within the time-out.
    bool waitForReceived(qsizetype count, int timeoutMs) const;
    // Waits for a client to be accepted (and, on TLS, for its handshake).
    bool waitForClient(int timeoutMs) const;
    void sendRaw(const QByteArray &bytes);
    void closeClient();

    // Answers every datagram with "echo:" and its bytes, from the port it came to.
    quint16 listenUdpEcho(const QHostAddress &address);

    // Answers every datagram with `reply`: from the port it came to when `replyFrom` is null,
    // else from a second socket bound to `replyFrom` (another port, maybe another address).
    quint16 listenUdpReply(const QHostAddress &address, const QByteArray &reply,
                           const QHostAddress &replyFrom = QHostAddress());

    // An HTTP CONNECT proxy that relays to the requested host and port. Result: its port.
    quint16 listenProxy(const QHostAddress &address);
    // The request header block the proxy received, up to the empty line.
    QByteArray proxyRequest() const;

private:
    template<typename Work> auto run(Work work);
    void acceptClient(QTcpSocket *client);
    void onProxyClient();

    QThread *m_thread;
    QTcpServer *m_server = nullptr;
    QTcpSocket *m_client = nullptr;
    QList<QUdpSocket *> m_udp;
    QTcpServer *m_proxy = nullptr;

    mutable QMutex m_mutex;
    mutable QWaitCondition m_changed;
    QByteArray m_received;
    bool m_clientReady = false;
    QByteArray m_proxyRequest;
};
