#include "networkioworker.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
Q_LOGGING_CATEGORY(networkCategory, "brisktap.network")
} // namespace

namespace {
// The most a caller takes from the system in one call.
constexpr int kDirectReadBytes = 16 * 1024;
} // namespace

NetworkIoWorker::NetworkIoWorker() : m_wakeDescriptor(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) { }

NetworkIoWorker::~NetworkIoWorker()
{
    // Sockets are children of this object and go with it; only the handlers must not run.
    // Packets the callers were told were written go to the system before the socket closes.
    if (m_tcp) {
        m_tcp->disconnect(this);
        m_tcp->flush();
    }
    {
        QMutexLocker lock(&m_mutex);
        closeDirectDescriptorLocked();
    }
    if (m_wakeDescriptor >= 0)
        ::close(m_wakeDescriptor);
    if (m_udp)
        m_udp->disconnect(this);
}

void NetworkIoWorker::startTcp(const Network::RemoteAddress &remote, bool tls,
                               const Network::ProxySettingsLocal &proxy,
                               const TlsTrustPolicy &trust)
{
    dropTcp();
    {
        QMutexLocker lock(&m_mutex);
        m_framer.clear();
        m_bytesTakenIn = 0;
        m_bytesToWrite = 0;
        m_unsent.clear();
        m_tcpError = Network::Ok;
        m_tcpProblem.clear();
        m_tcpState = TcpState::Connecting;
    }
    m_trust = trust;
    m_tlsRejected = false;
    m_peerName = QStringLiteral("%1:%2").arg(remote.host).arg(remote.port);
    m_viaProxy = tls && proxy.flag != 0;

    if (tls) {
        m_ssl = new QSslSocket(this);
        m_tcp = m_ssl;
    } else {
        m_tcp = new QTcpSocket(this);
    }
    if (m_viaProxy) {
        m_tcp->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy.host, proxy.port, proxy.user,
                                      proxy.password));
    } else {
        // A system-wide proxy must never redirect a link to a probe.
        m_tcp->setProxy(QNetworkProxy::NoProxy);
    }

    connect(m_tcp, &QAbstractSocket::errorOccurred, this, &NetworkIoWorker::onTcpError);
    connect(m_tcp, &QAbstractSocket::disconnected, this, &NetworkIoWorker::onTcpDisconnected);
    connect(m_tcp, &QIODevice::readyRead, this, &NetworkIoWorker::onTcpReadyRead);
    connect(m_tcp, &QIODevice::bytesWritten, this, &NetworkIoWorker::onTcpBytesWritten);

    if (tls) {
        if (!m_trust.isUsable()) {
            QMutexLocker lock(&m_mutex);
            m_tcpProblem = m_trust.unusableReason();
            setTcpStateLocked(TcpState::Failed, Network::TlsVerificationFailed);
            return;
        }
        connect(m_ssl, &QSslSocket::encrypted, this, &NetworkIoWorker::onTcpEncrypted);
        connect(m_ssl, &QSslSocket::sslErrors, this, &NetworkIoWorker::onTcpSslErrors);
        m_ssl->setSslConfiguration(m_trust.clientConfiguration());
        m_ssl->connectToHostEncrypted(remote.host, remote.port);
    } else {
        connect(m_tcp, &QAbstractSocket::connected, this, &NetworkIoWorker::onTcpConnected);
        // Unbuffered: the socket never reads by itself, so the bytes the system holds are taken
        // in under the mutex only, by the I/O thread or by the caller that waits for them, and
        // keep their order whichever of them takes them.
        m_tcp->connectToHost(remote.host, remote.port,
                             QIODevice::ReadWrite | QIODevice::Unbuffered);
    }
}

void NetworkIoWorker::dropTcp()
{
    {
        QMutexLocker lock(&m_mutex);
        closeDirectDescriptorLocked();
    }
    if (m_tcp) {
        QTcpSocket *socket = m_tcp;
        socket->disconnect(this);
        m_tcp = nullptr;
        m_ssl = nullptr;
        if (socket->state() == QAbstractSocket::ConnectedState) {
            // Let what is queued leave, then go. The bytes go to the system at once, so that
            // they are not lost when this object is destroyed before the socket has closed.
            socket->flush();
            connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
    QMutexLocker lock(&m_mutex);
    m_framer.clear();
    m_bytesToWrite = 0;
    m_unsent.clear();
    setTcpStateLocked(TcpState::Idle);
}

void NetworkIoWorker::writePendingPackets()
{
    QByteArray bytes;
    {
        QMutexLocker lock(&m_mutex);
        bytes.swap(m_unsent);
        if (m_tcpState != TcpState::Connected || !m_tcp || bytes.isEmpty()) {
            m_writeScheduled = false;
            m_changed.wakeAll();
            return;
        }
    }
    const qint64 written = m_tcp->write(bytes);
    if (written == bytes.size())
        m_tcp->flush();
    QMutexLocker lock(&m_mutex);
    if (written != bytes.size()) {
        // Packets the caller was told were sent are lost: the link is no longer usable.
        m_writeScheduled = false;
        setTcpStateLocked(TcpState::Lost);
        lock.unlock();
        m_tcp->abort();
        return;
    }
    m_bytesToWrite = m_tcp->bytesToWrite();
    // Packets handed over meanwhile waited behind these: they follow in the next call.
    if (m_unsent.isEmpty())
        m_writeScheduled = false;
    else
        QMetaObject::invokeMethod(this, &NetworkIoWorker::writePendingPackets,
                                  Qt::QueuedConnection);
    m_changed.wakeAll();
}

unsigned NetworkIoWorker::openUdp(quint16 localPort)
{
    closeUdp();
    m_udp = new QUdpSocket(this);
    if (!m_udp->bind(QHostAddress::AnyIPv4, localPort)) {
        delete m_udp;
        m_udp = nullptr;
        return Network::SocketFailed;
    }
    connect(m_udp, &QIODevice::readyRead, this, &NetworkIoWorker::onUdpReadyRead);
    QMutexLocker lock(&m_mutex);
    m_datagrams.clear();
    m_datagramBytes = 0;
    m_udpPort = m_udp->localPort();
    return Network::Ok;
}

void NetworkIoWorker::closeUdp()
{
    if (m_udp) {
        m_udp->disconnect(this);
        m_udp->close();
        m_udp->deleteLater();
        m_udp = nullptr;
    }
    QMutexLocker lock(&m_mutex);
    m_datagrams.clear();
    m_datagramBytes = 0;
    m_udpPort = 0;
}

qint64 NetworkIoWorker::sendDatagram(const QByteArray &data, const QHostAddress &address,
                                     quint16 port)
{
    if (!m_udp)
        return -1;
    return m_udp->writeDatagram(data, address, port);
}

short NetworkIoWorker::waitForConnect(QDeadlineTimer deadline, QString *problem)
{
    QMutexLocker lock(&m_mutex);
    while (m_tcpState == TcpState::Connecting) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    if (problem)
        *problem = m_tcpState == TcpState::Failed ? m_tcpProblem : QString();
    switch (m_tcpState) {
    case TcpState::Connected:
        return Network::Ok;
    case TcpState::Connecting:
        return Network::TimedOut;
    case TcpState::Failed:
        return m_tcpError != Network::Ok ? m_tcpError : short(Network::ConnectFailed);
    default:
        return Network::ConnectFailed;
    }
}

int NetworkIoWorker::waitForPacket(QDeadlineTimer deadline, QByteArray &packet)
{
    QMutexLocker lock(&m_mutex);
    for (;;) {
        // Packets that arrived before the link went down are still handed over.
        if (m_framer.hasPacket()) {
            packet = m_framer.takePacket();
            return 1;
        }
        if (m_tcpState != TcpState::Connected)
            return -1;
        if (m_directDescriptor < 0 || m_wakeDescriptor < 0 || m_directReading) {
            if (!m_changed.wait(&m_mutex, deadline) && !m_framer.hasPacket())
                return 0;
            continue;
        }
        if (takeInDirectlyLocked())
            continue;
        if (deadline.hasExpired())
            return 0;
        // Nothing there yet: the caller sleeps on the socket itself, and on the I/O thread's
        // word that it took in bytes or that the link changed meanwhile.
        const int descriptor = m_directDescriptor;
        m_directReading = true;
        lock.unlock();
        const qint64 remainingNs = deadline.remainingTimeNSecs();
        const int timeoutMs = remainingNs < 0
                ? -1
                : int(qMin<qint64>((remainingNs + 999999) / 1000000, INT_MAX));
        pollfd watched[2] = {{descriptor, POLLIN, 0}, {m_wakeDescriptor, POLLIN, 0}};
        while (::poll(watched, 2, timeoutMs) < 0 && errno == EINTR) { }
        lock.relock();
        m_directReading = false;
        // A word that comes after the poll has returned is taken at the next one, which then
        // returns at once.
        if (watched[1].revents != 0) {
            eventfd_t told = 0;
            ::eventfd_read(m_wakeDescriptor, &told);
        }
        if (m_closeAfterDirectRead >= 0) {
            ::close(m_closeAfterDirectRead);
            m_closeAfterDirectRead = -1;
        }
    }
}

bool NetworkIoWorker::takeInDirectlyLocked()
{
    bool changed = false;
    char buffer[kDirectReadBytes];
    while (m_directDescriptor >= 0 && m_tcpState == TcpState::Connected) {
        const ssize_t received = ::recv(m_directDescriptor, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (received > 0) {
            changed = true;
            if (!takeInLocked(QByteArray(buffer, qsizetype(received)))) {
                // The socket itself belongs to the I/O thread.
                QMetaObject::invokeMethod(
                        this, [this] { if (m_tcp) m_tcp->abort(); }, Qt::QueuedConnection);
                break;
            }
            if (size_t(received) < sizeof(buffer))
                break;
            continue;
        }
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The peer closed the connection or it failed; the socket's own handlers hear of it too.
        setTcpStateLocked(TcpState::Lost);
        changed = true;
        break;
    }
    return changed;
}

void NetworkIoWorker::wakeDirectReaderLocked()
{
    if (m_directReading && m_wakeDescriptor >= 0)
        ::eventfd_write(m_wakeDescriptor, 1);
}

bool NetworkIoWorker::queueTcpWrite(const QByteArray &framed, QDeadlineTimer deadline)
{
    QMutexLocker lock(&m_mutex);
    while (m_tcpState == TcpState::Connected
           && m_bytesToWrite + m_unsent.size() > kMaxUnsentBytes) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    if (m_tcpState != TcpState::Connected || m_bytesToWrite + m_unsent.size() > kMaxUnsentBytes)
        return false;
    qsizetype sent = 0;
    if (m_directDescriptor >= 0 && !m_writeScheduled && m_bytesToWrite == 0) {
        // Nothing is on its way through the I/O thread, so this packet is next on the wire.
        while (sent < framed.size()) {
            const ssize_t result = ::send(m_directDescriptor, framed.constData() + sent,
                                          size_t(framed.size() - sent),
                                          MSG_DONTWAIT | MSG_NOSIGNAL);
            if (result > 0) {
                sent += result;
            } else if (result < 0 && errno == EINTR) {
                continue;
            } else if (result < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break; // the system's buffer is full: the I/O thread writes the rest
            } else {
                // The socket's own handlers hear of it too; the link is gone from now on.
                setTcpStateLocked(TcpState::Lost);
                return false;
            }
        }
        if (sent == framed.size())
            return true;
    }
    m_unsent.append(sent == 0 ? framed : framed.mid(sent));
    // One posted call moves everything handed over until it runs; calls posted by one thread
    // run in the order they were posted, so a later connect or disconnect comes after it.
    if (!m_writeScheduled) {
        m_writeScheduled = true;
        QMetaObject::invokeMethod(this, &NetworkIoWorker::writePendingPackets,
                                  Qt::QueuedConnection);
    }
    return true;
}

bool NetworkIoWorker::waitForDatagram(QDeadlineTimer deadline, Datagram &datagram)
{
    QMutexLocker lock(&m_mutex);
    while (m_datagrams.isEmpty()) {
        if (!m_changed.wait(&m_mutex, deadline))
            break;
    }
    if (m_datagrams.isEmpty())
        return false;
    datagram = m_datagrams.takeFirst();
    m_datagramBytes -= datagram.data.size();
    return true;
}

bool NetworkIoWorker::isConnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_tcpState == TcpState::Connected;
}

quint16 NetworkIoWorker::udpLocalPort() const
{
    QMutexLocker lock(&m_mutex);
    return m_udpPort;
}

void NetworkIoWorker::onTcpConnected()
{
    // Control packets are small and answered one by one: no Nagle delay. Qt applies the option
    // only to a socket that exists, so it is set once connected.
    m_tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QMutexLocker lock(&m_mutex);
    if (m_tcpState != TcpState::Connecting)
        return;
    const qintptr descriptor = m_tcp->socketDescriptor();
    if (descriptor >= 0)
        m_directDescriptor = ::fcntl(int(descriptor), F_DUPFD_CLOEXEC, 0);
    setTcpStateLocked(TcpState::Connected);
}

void NetworkIoWorker::onTcpEncrypted()
{
    if (!m_trust.acceptsPeer(m_ssl->peerCertificate())) {
        m_tlsRejected = true;
        const QString problem = m_trust.refusal({}, m_ssl->peerCertificate());
        m_tcp->abort();
        QMutexLocker lock(&m_mutex);
        m_tcpProblem = problem;
        setTcpStateLocked(TcpState::Failed, Network::TlsVerificationFailed);
        return;
    }
    m_tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (m_trust.hasPin()) {
        // Probes often run without a clock, so a pinned certificate is trusted outside its dates;
        // that is said once per link, never passed over.
        const QSslCertificate peer = m_ssl->peerCertificate();
        const QDateTime now = QDateTime::currentDateTimeUtc();
        if (now < peer.effectiveDate() || now > peer.expiryDate())
            qCWarning(networkCategory).noquote()
                    << QStringLiteral("TLS peer %1: its pinned certificate is valid from %2 to %3 "
                                      "only; the link opens because the pin matches")
                               .arg(m_peerName, peer.effectiveDate().toString(Qt::ISODate),
                                    peer.expiryDate().toString(Qt::ISODate));
    }
    QMutexLocker lock(&m_mutex);
    if (m_tcpState == TcpState::Connecting)
        setTcpStateLocked(TcpState::Connected);
}

void NetworkIoWorker::onTcpSslErrors(const QList<QSslError> &errors)
{
    if (m_trust.acceptsErrors(errors, m_ssl->peerCertificate())) {
        m_ssl->ignoreSslErrors(errors);
        return;
    }
    m_tlsRejected = true; // the handshake fails on return
    const QString problem = m_trust.refusal(errors, m_ssl->peerCertificate());
    QMutexLocker lock(&m_mutex);
    m_tcpProblem = problem;
}

void NetworkIoWorker::onTcpError()
{
    const QAbstractSocket::SocketError error = m_tcp->error();
    QMutexLocker lock(&m_mutex);
    if (m_tcpState == TcpState::Connecting) {
        short result = Network::ConnectFailed;
        if (m_tlsRejected || error == QAbstractSocket::SslHandshakeFailedError) {
            result = Network::TlsVerificationFailed;
            if (m_tcpProblem.isEmpty())
                m_tcpProblem = QStringLiteral("the TLS handshake failed (%1)")
                                       .arg(m_tcp->errorString());
        }
        else if (m_viaProxy
                 && (error == QAbstractSocket::ProxyAuthenticationRequiredError
                     || error == QAbstractSocket::ProxyConnectionRefusedError
                     || error == QAbstractSocket::ProxyConnectionClosedError
                     || error == QAbstractSocket::ProxyConnectionTimeoutError
                     || error == QAbstractSocket::ProxyNotFoundError
                     || error == QAbstractSocket::ProxyProtocolError))
            result = Network::ProxyFailed;
        setTcpStateLocked(TcpState::Failed, result);
    } else if (m_tcpState == TcpState::Connected) {
        setTcpStateLocked(TcpState::Lost);
    }
}

void NetworkIoWorker::onTcpDisconnected()
{
    QMutexLocker lock(&m_mutex);
    if (m_tcpState == TcpState::Connected)
        setTcpStateLocked(TcpState::Lost);
    else if (m_tcpState == TcpState::Connecting)
        setTcpStateLocked(TcpState::Failed,
                          m_tlsRejected ? short(Network::TlsVerificationFailed)
                                        : short(Network::ConnectFailed));
}

void NetworkIoWorker::onTcpReadyRead()
{
    bool refused = false;
    if (m_ssl) {
        const QByteArray bytes = m_tcp->readAll();
        QMutexLocker lock(&m_mutex);
        refused = !takeInLocked(bytes);
    } else {
        // An unbuffered socket: its read goes to the system, under the mutex as a caller's does.
        QMutexLocker lock(&m_mutex);
        char buffer[kDirectReadBytes];
        for (;;) {
            const qint64 received = m_tcp->read(buffer, sizeof(buffer));
            if (received == 0)
                break;
            if (received < 0) {
                // The peer closed the connection or it failed.
                if (m_tcpState == TcpState::Connected)
                    setTcpStateLocked(TcpState::Lost);
                break;
            }
            if (!takeInLocked(QByteArray(buffer, received))) {
                refused = true;
                break;
            }
        }
    }
    if (refused)
        m_tcp->abort();
}

bool NetworkIoWorker::takeInLocked(const QByteArray &bytes)
{
    m_bytesTakenIn += quint64(bytes.size());
    const bool framed = m_framer.append(bytes);
    const bool refused = !framed || m_framer.pendingPackets() > kMaxQueuedPackets
            || m_framer.heldBytes() > kMaxHeldBytes;
    if (refused) {
        const QString reason = framed ? QStringLiteral("sends more than is read")
                                      : QStringLiteral("sent a packet longer than %1 bytes")
                                                .arg(m_framer.maxPacketSize());
        qCWarning(networkCategory).noquote()
                << QStringLiteral("Peer %1 %2; link dropped").arg(m_peerName, reason);
        m_framer.clear();
        setTcpStateLocked(TcpState::Lost);
    }
    m_changed.wakeAll();
    wakeDirectReaderLocked();
    return !refused;
}

bool NetworkIoWorker::discardPacketsDirectly(int *dropped)
{
    QMutexLocker lock(&m_mutex);
    // The socket holding no unread byte is not enough: the I/O thread may have read some from
    // it and not yet taken them in. Only when every byte the connection received is taken in
    // are the packets dropped here all there is to drop.
    tcp_info info{};
    socklen_t size = sizeof(info);
    if (m_directDescriptor < 0
        || ::getsockopt(m_directDescriptor, IPPROTO_TCP, TCP_INFO, &info, &size) != 0
        || size < offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received)
        || info.tcpi_bytes_received != m_bytesTakenIn)
        return false;
    *dropped = int(m_framer.dropPackets());
    return true;
}

int NetworkIoWorker::discardPackets()
{
    if (m_tcp && m_tcp->bytesAvailable() > 0)
        onTcpReadyRead();
    QMutexLocker lock(&m_mutex);
    return int(m_framer.dropPackets());
}

void NetworkIoWorker::setMaxPacketSize(int size)
{
    QMutexLocker lock(&m_mutex);
    m_framer.setMaxPacketSize(size);
}

void NetworkIoWorker::onTcpBytesWritten()
{
    QMutexLocker lock(&m_mutex);
    m_bytesToWrite = m_tcp->bytesToWrite();
    m_changed.wakeAll();
}

void NetworkIoWorker::onUdpReadyRead()
{
    while (m_udp && m_udp->hasPendingDatagrams()) {
        const QNetworkDatagram received = m_udp->receiveDatagram();
        bool isIpv4 = false;
        const quint32 address = received.senderAddress().toIPv4Address(&isIpv4);
        if (!received.isValid() || !isIpv4)
            continue;
        QMutexLocker lock(&m_mutex);
        // The oldest unread datagrams make room, by count and by bytes.
        const QByteArray data = received.data();
        while (!m_datagrams.isEmpty()
               && (m_datagrams.size() >= kMaxQueuedDatagrams
                   || m_datagramBytes + data.size() > kMaxHeldBytes))
            m_datagramBytes -= m_datagrams.takeFirst().data.size();
        m_datagrams.append({data, address, static_cast<quint16>(received.senderPort())});
        m_datagramBytes += data.size();
        m_changed.wakeAll();
    }
}

void NetworkIoWorker::setTcpStateLocked(TcpState state, short error)
{
    if (state != TcpState::Connected)
        closeDirectDescriptorLocked();
    m_tcpState = state;
    m_tcpError = error;
    m_changed.wakeAll();
    wakeDirectReaderLocked();
}

void NetworkIoWorker::closeDirectDescriptorLocked()
{
    if (m_directDescriptor >= 0) {
        // A caller that sleeps on it closes it when it is back.
        if (m_directReading)
            m_closeAfterDirectRead = m_directDescriptor;
        else
            ::close(m_directDescriptor);
    }
    m_directDescriptor = -1;
}
