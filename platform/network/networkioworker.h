#pragma once

#include "network.h"
#include "tcppacketframer.h"
#include "tlstrustpolicy.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWaitCondition>

class QSslSocket;
class QTcpSocket;
class QUdpSocket;

// The sockets of one Network object and the state its callers wait on. The socket operations
// (start*, drop*, queue*, open*, close*, send*) run on the I/O thread; the wait* operations run on
// the callers' threads and only look at the state, which the socket handlers update under the
// mutex and announce through the wait condition.
class NetworkIoWorker : public QObject
{
    Q_OBJECT
public:
    enum class TcpState { Idle, Connecting, Connected, Failed, Lost };

    struct Datagram
    {
        QByteArray data;
        quint32 address = 0;
        quint16 port = 0;
    };

    // A peer that sends faster than anybody reads loses its link instead of filling memory: by
    // count of packets, and by bytes whatever their size. Unread datagrams beyond the same bounds
    // give way, oldest first.
    static constexpr qsizetype kMaxQueuedPackets = 4096;
    static constexpr qsizetype kMaxHeldBytes = 1024 * 1024;
    static constexpr qsizetype kMaxQueuedDatagrams = 256;
    // Bytes handed over by writers and not yet taken by the socket: a writer waits beyond this,
    // so that a peer that stops reading cannot make the queue grow without bound.
    static constexpr qint64 kMaxUnsentBytes = 256 * 1024;

    NetworkIoWorker();
    ~NetworkIoWorker() override;

    // I/O thread.
    void startTcp(const Network::RemoteAddress &remote, bool tls,
                  const Network::ProxySettingsLocal &proxy, const TlsTrustPolicy &trust);
    void dropTcp();
    unsigned openUdp(quint16 localPort);
    void closeUdp();
    qint64 sendDatagram(const QByteArray &data, const QHostAddress &address, quint16 port);
    // Takes in what the socket holds, then drops every complete packet nobody has read.
    int discardPackets();
    // Callers' threads: the same without the I/O thread, on a plain link all of whose received
    // bytes the I/O thread has taken in. False (nothing done) when only the I/O thread can.
    bool discardPacketsDirectly(int *dropped);

    // Callers' threads.
    // Waits until the connect attempt ends; Network::Ok when the link stands. A refused TLS peer
    // leaves why in `problem` (when given).
    short waitForConnect(QDeadlineTimer deadline, QString *problem = nullptr);
    // Hands one framed packet to the I/O thread without waiting for it to be written; packets
    // leave in the order they were handed over. On a plain link with nothing else waiting to be
    // written the caller's thread gives it to the system itself, and the I/O thread only takes
    // what the system did not take at once. Waits only while more than kMaxUnsentBytes are
    // still unsent. False when the link is not open or was lost (also when an earlier packet
    // could not be written), or when the backlog did not shrink before the deadline.
    bool queueTcpWrite(const QByteArray &framed, QDeadlineTimer deadline);
    // 1: a packet, 0: nothing in time, -1: the link is not open. On a plain link the caller
    // takes the bytes from the system itself and sleeps on the socket, so that a reply wakes
    // it directly; the I/O thread takes in what arrives while nobody reads.
    int waitForPacket(QDeadlineTimer deadline, QByteArray &packet);
    bool waitForDatagram(QDeadlineTimer deadline, Datagram &datagram);
    bool isConnected() const;
    quint16 udpLocalPort() const;
    // Incoming packets longer than this end the link (any thread).
    void setMaxPacketSize(int size);

private:
    void onTcpConnected();
    void onTcpEncrypted();
    void onTcpSslErrors(const QList<QSslError> &errors);
    void onTcpError();
    void onTcpDisconnected();
    void onTcpReadyRead();
    void onTcpBytesWritten();
    // I/O thread: moves the handed-over packets into the socket.
    void writePendingPackets();
    void onUdpReadyRead();
    void setTcpStateLocked(TcpState state, short error = Network::Ok);
    void closeDirectDescriptorLocked();
    // Adds bytes of the connection to the framer; false (and the link lost, to be aborted by
    // the caller on the I/O thread) when the peer broke the bounds.
    bool takeInLocked(const QByteArray &bytes);
    // Caller's thread, plain link: takes in what the system holds for the connection without
    // waiting. True when that changed anything (bytes arrived, or the link ended).
    bool takeInDirectlyLocked();
    // Wakes a caller that sleeps on the socket for something the I/O thread did.
    void wakeDirectReaderLocked();

    // I/O thread only.
    QTcpSocket *m_tcp = nullptr;
    QSslSocket *m_ssl = nullptr; // m_tcp when the link is TLS
    QUdpSocket *m_udp = nullptr;
    TlsTrustPolicy m_trust;
    bool m_tlsRejected = false;
    bool m_viaProxy = false;
    QString m_peerName;

    // Shared with the callers, under m_mutex.
    mutable QMutex m_mutex;
    QWaitCondition m_changed;
    TcpState m_tcpState = TcpState::Idle;
    short m_tcpError = Network::Ok;
    // Why the TLS peer of the last connect attempt was refused, in words a user reads.
    QString m_tcpProblem;
    TcpPacketFramer m_framer;
    // Bytes of the connection the I/O thread has taken in from its socket.
    quint64 m_bytesTakenIn = 0;
    // Bytes in the socket's own buffer, and bytes handed over but not yet given to the socket.
    qint64 m_bytesToWrite = 0;
    QByteArray m_unsent;
    // Set from the posting of writePendingPackets until the socket has taken its bytes.
    bool m_writeScheduled = false;
    // A plain link's own duplicate of its socket's descriptor while it is connected, else -1:
    // through it the callers' threads write and look for unread bytes without waking the I/O
    // thread. Closed before the socket itself is, so that it never holds the connection open.
    int m_directDescriptor = -1;
    // A caller sleeps on m_directDescriptor (without the mutex): the descriptor stays open until
    // it is back, and whatever the I/O thread changes meanwhile is told through m_wakeDescriptor.
    bool m_directReading = false;
    int m_closeAfterDirectRead = -1;
    int m_wakeDescriptor = -1; // an event counter, for the whole life of this object
    QList<Datagram> m_datagrams;
    qsizetype m_datagramBytes = 0;
    quint16 m_udpPort = 0;
};
