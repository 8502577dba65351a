#pragma once

#include "brisktapnetwork_global.h"

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QtGlobal>

class NetworkIoWorker;
class QThread;

// The probe's network link: one TCP connection (plain, or TLS with a verified peer, optionally
// through an HTTP proxy) carrying length-framed packets, and one UDP socket for discovery and
// link-state datagrams.
//
// All sockets live on one I/O thread owned by the object, so the calls below may come from any
// thread: each blocks its caller until done or until its time-out (a TCP write only until the
// I/O thread or the system has its packet), and calls on one channel (TCP or UDP) are served one
// at a time, in the order they are made. No Qt application object is needed. On a plain link
// the caller's thread gives a packet to the system itself when nothing else waits to be written,
// takes its reply from the system itself while it waits for it, and looks for unread bytes
// itself before it drops packets, so that a request and its reply cross no thread boundary.
class BRISKTAP_NETWORK_EXPORT Network
{
public:
    // Results of the calls: 0 success, anything else a failure.
    enum Result : short {
        Ok = 0,
        ConnectFailed = 1,
        TimedOut = 2,
        TlsVerificationFailed = 3,
        ProxyFailed = 4,
        InvalidArgument = 5,
        NotOpen = 6,
        SocketFailed = 7,
    };

    // An IPv4 host address and a port.
    class BRISKTAP_NETWORK_EXPORT IpAddress
    {
    public:
        IpAddress() = default;
        // address: the first octet of the dotted form is the most significant byte.
        IpAddress(quint32 address, quint16 port);
        // A host name is looked up (blocking); a host or port that cannot be read gives a null
        // address or a zero port.
        IpAddress(const QString &host, const QString &port);

        bool isNull() const { return m_null; }
        quint32 address() const { return m_address; }
        quint16 port() const { return m_port; }
        QString toString() const;
        bool operator==(const IpAddress &other) const;
        bool operator!=(const IpAddress &other) const { return !(*this == other); }

    private:
        quint32 m_address = 0;
        quint16 m_port = 0;
        bool m_null = true;
    };

    // Where a TCP connection goes.
    struct RemoteAddress
    {
        QString host;
        quint16 port = 0;
        // Set when host is a name rather than a numeric address.
        quint8 hostIsName = 0;
    };

    // The HTTP proxy a TLS connection goes through when flag is non-zero.
    struct ProxySettingsLocal
    {
        QString host;
        quint16 port = 0;
        QString user;
        QString password;
        quint8 flag = 0;
    };

    // Whom a TLS peer must prove to be: a pinned SHA-256 certificate fingerprint (hexadecimal),
    // else the CA certificates of a PEM file, else the system's trusted CAs. The CA file is read
    // by the caller, who judges whether it can be trusted: caCertificates holds what it read
    // (nothing when it could not), and caFile names the file in the words.
    struct TlsTrustAnchors
    {
        QString caFile;
        QString pinnedSha256;
        QByteArray caCertificates;
    };

    static constexpr int kDefaultWriteTimeoutMs = 3000;

    Network();
    ~Network();
    Network(const Network &) = delete;
    Network &operator=(const Network &) = delete;

    void setTlsTrustAnchors(const TlsTrustAnchors &anchors);
    // How long a TCP write may wait while earlier packets fill the backlog of unsent bytes.
    void setWriteTimeout(int timeoutMs);
    // The longest packet the peer may send (65535 unless set); a longer one ends the link, as
    // does a peer that makes the link hold more than 1 MiB of unread packets.
    void setMaxPacketSize(int size);

    // A plain TCP connection, never through a proxy (the probe is on the local network or behind a
    // forwarded port). Any earlier connection is dropped first.
    short Connect(RemoteAddress &remote, int timeoutMs);
    // A TLS connection whose peer passes the trust anchors, through the proxy when its flag is set.
    short ConnectSSL(RemoteAddress &remote, ProxySettingsLocal &proxy, int timeoutMs);
    short Disconnect();
    bool isConnected() const;
    // Why the last Connect or ConnectSSL failed when the TLS peer was refused (the check that
    // failed and the peer certificate's fingerprint), in words a user reads; empty otherwise.
    QString lastConnectProblem();

    // Hands one packet to the I/O thread (or, on a plain link with nothing else unsent, to the
    // system), and the packets leave in the order they were handed over; the call does not wait
    // for the bytes to leave. Result: the packet's length, or -1 when the link is not open or was
    // lost (including an earlier packet that could not be written), the packet is too long to
    // frame, or more than 256 KiB of earlier packets are still unsent after the write time-out.
    // flag (set for a packet on which the probe drops the link) changes nothing: no write waits
    // for the peer.
    short WriteTCPData(const QByteArray &data, bool flag);
    // Replaces `into` with the next packet that arrives within the time-out. Result: the packet's
    // length; 0 when nothing arrived; -1 when the link is not open or was lost. `length` is the
    // caller's expectation only: one call hands over exactly one packet.
    short ReadTCPData(QByteArray &into, int length, int timeoutMs);
    // Drops every packet that has arrived and not been read, without waiting for more (a packet
    // still arriving is kept). Result: how many were dropped.
    int DiscardTCPData();

    // Binds the UDP socket to localPort on every IPv4 address (0: a port the system chooses).
    unsigned OpenUDPSocket(quint16 localPort);
    unsigned CloseUDPSocket();
    // The port the UDP socket is bound to; 0 when it is closed.
    quint16 udpLocalPort() const;
    // Sends one datagram; broadcast addresses are allowed.
    short WriteUDPData(const uchar *data, int length, IpAddress destination);
    // Takes the next datagram that arrives within the time-out, at most maxLength of its bytes.
    // Result: bytes copied; 0 and a null sender when nothing arrived.
    unsigned ReadUDPData(uchar *buffer, unsigned maxLength, short timeoutMs, IpAddress &sender);

private:
    QThread *m_thread = nullptr;
    NetworkIoWorker *m_worker = nullptr;
    QMutex m_tcpCallMutex;
    QMutex m_udpCallMutex;
    int m_writeTimeoutMs = kDefaultWriteTimeoutMs;
    TlsTrustAnchors m_trust;
    QString m_connectProblem; // under m_tcpCallMutex
};
