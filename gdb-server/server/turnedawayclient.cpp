#include "server/turnedawayclient.h"

#include "rsp/hexconversions.h"

#include <sys/socket.h>

namespace {

int g_active = 0;

// Where the first complete packet in `bytes` ends ("$", its data, "#" and two checksum
// characters), or -1 while there is none; `intact` says whether its checksum matches.
qsizetype firstPacketEnd(const QByteArray &bytes, bool *intact)
{
    const qsizetype start = bytes.indexOf('$');
    if (start < 0)
        return -1;
    const qsizetype end = bytes.indexOf('#', start + 1);
    if (end < 0)
        return -1;
    // A "$" where a checksum character is due cuts the packet short and begins the next one.
    const qsizetype next = bytes.indexOf('$', end + 1);
    if (next >= 0 && next <= end + 2) {
        *intact = false;
        return next;
    }
    if (bytes.size() < end + 3)
        return -1;
    *intact = bytes.mid(end + 1, 2).toLower() == checksum(bytes.mid(start + 1, end - start - 1));
    return end + 3;
}

} // namespace

TurnedAwayClient::TurnedAwayClient(QTcpSocket *socket, const QByteArray &reply,
                                   bool afterFirstPacket, QObject *parent)
    : QObject(parent), m_socket(socket), m_reply(reply), m_waitingForPacket(afterFirstPacket)
{
    ++g_active;
    m_socket->setParent(this);
    m_linger.setSingleShot(true);
    connect(&m_linger, &QTimer::timeout, this, &TurnedAwayClient::finish);
    connect(m_socket, &QIODevice::readyRead, this, &TurnedAwayClient::slotReadyRead);
    connect(m_socket, &QAbstractSocket::disconnected, this, &TurnedAwayClient::finish);
    m_linger.start(kLingerMs);
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        QTimer::singleShot(0, this, &TurnedAwayClient::finish);
        return;
    }
    if (!m_waitingForPacket)
        answer();
    slotReadyRead();
}

TurnedAwayClient::~TurnedAwayClient()
{
    --g_active;
}

int TurnedAwayClient::active()
{
    return g_active;
}

void TurnedAwayClient::slotReadyRead()
{
    const QByteArray bytes = m_socket->readAll();
    if (m_answered)
        return; // what is left after the answer is dropped
    m_received += bytes;
    m_receivedBytes += bytes.size();
    bool intact = false;
    for (qsizetype end = firstPacketEnd(m_received, &intact); end >= 0;
         end = firstPacketEnd(m_received, &intact)) {
        if (intact) {
            answer();
            return;
        }
        // A damaged packet is asked for again, as a port that serves the client would.
        m_socket->write("-");
        m_received.remove(0, end);
    }
    if (m_receivedBytes > kMaxWaitBytes)
        answer();
}

void TurnedAwayClient::answer()
{
    if (m_answered)
        return;
    m_answered = true;
    m_received.clear();
    // The packet is acknowledged before the answer, as gdb expects in its first exchange.
    m_socket->write(m_waitingForPacket ? '+' + m_reply : m_reply);
    m_socket->flush();
    if (m_socket->bytesToWrite() > 0) {
        connect(m_socket, &QIODevice::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0)
                ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
        });
    } else {
        ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    }
}

void TurnedAwayClient::finish()
{
    m_linger.stop();
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    deleteLater();
}
