#pragma once

#include "probesimcore.h"
#include "simendpoint.h"
#include "simpacketlog.h"
#include "simreplyqueue.h"

#include <QList>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

class QTcpServer;
class QTimer;
class QUdpSocket;
class SimStreamConnection;

// One simulated probe on the network: a UDP socket for discovery and link state, and two
// stream listeners (TCP, or TLS when the probe's SSL flag is set) for the configuration and the
// debug link. A stored record that changes the SSL flag changes the listeners at the restart
// that follows; a probe that has to encrypt without a certificate and key listens on no stream
// port. Its sockets live on the I/O thread of the
// SimNetworkHost that started it; every public member may be called from any thread.
class SimNetworkProbe : public QObject
{
    Q_OBJECT

public:
    SimNetworkProbe(const SimProbeSettings &settings, const SimEndpoint &endpoint);
    ~SimNetworkProbe() override;

    ProbeSimCore &core() { return m_core; }
    SimPacketLog &packetLog() { return m_log; }

    QHostAddress address() const { return m_endpoint.address; }
    quint16 udpPort() const { return m_udpPort; }
    // The configuration link's TCP port is the UDP port's number.
    quint16 configurationPort() const { return m_udpPort; }
    quint16 debugPort() const { return m_debugPort; }
    bool isTls() const { return m_tls.load(); }

    // Every reply leaves no earlier than this long after its own request arrived; replies to
    // requests in flight overlap.
    void setReplyLatencyMs(int ms) { m_latencyMs = qMax(0, ms); }
    int replyLatencyMs() const { return m_latencyMs; }

    // Told of every UDP request the probe answers, on the probe's I/O thread and before any of
    // its replies leaves: the requester's address and port, and the replies. Stands for another
    // host that sees the probe's traffic (SimReplySpoofer). Once the setter returns, the observer
    // it replaced is no longer running. An empty function tells nobody.
    using UdpObserver = std::function<void(const QHostAddress &peer, quint16 peerPort,
                                           const QList<QByteArray> &replies)>;
    void setUdpObserver(UdpObserver observer);

    // While set, both stream ports refuse connections (nobody listens); UDP still answers.
    void setRefuseTcp(bool refuse);
    // Closes every open stream connection now.
    void closeAllConnections();
    int connectionCount() const { return m_connectionCount; }
    // Stream connections accepted since the probe started, closed ones included.
    int acceptedCount() const { return m_acceptedCount; }

    // Called by SimNetworkHost on the I/O thread.
    bool start(QString *error);
    void stop();

private:
    bool bindPorts(QString *error);
    QTcpServer *makeServer();
    void connectServers();
    bool hasTlsIdentity() const;
    void takeTransportFromCore();
    bool listen(QTcpServer *server, quint16 port);
    void setListening(bool listening);
    void acceptConnections(QTcpServer *server, SimLinkKind kind);
    void addConnection(SimStreamConnection *connection);
    void readDatagrams();
    void sendDueDatagrams();
    void closeAll(bool probeRestart);
    void runOnOwnThread(const std::function<void()> &work);

    SimEndpoint m_endpoint;
    ProbeSimCore m_core;
    SimPacketLog m_log;
    std::atomic<bool> m_tls;
    std::atomic<int> m_latencyMs{0};
    std::atomic<int> m_connectionCount{0};
    std::atomic<int> m_acceptedCount{0};
    quint16 m_udpPort = 0;
    quint16 m_debugPort = 0;
    int m_udpLinkId = 0;
    bool m_refuseTcp = false;
    bool m_restarting = false;

    QUdpSocket *m_udp = nullptr;
    QTcpServer *m_configurationServer = nullptr;
    QTcpServer *m_debugServer = nullptr;
    QTimer *m_udpTimer = nullptr;
    QTimer *m_restartTimer = nullptr;
    SimReplyQueue m_udpQueue;
    QList<SimStreamConnection *> m_connections;

    QMutex m_observerMutex; // held while the observer runs
    UdpObserver m_udpObserver;
};
