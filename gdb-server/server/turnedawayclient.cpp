/*
 * Sends one prepared reply to a connected socket and then closes it in stages. Bytes pass from
 * slotReadyRead through the packet parser until a sound packet, or too many bytes, triggers
 * answer, which sends the reply and shuts the write side. From then on input is read and discarded
 * until the peer disconnects or the timer, started at construction, runs out; both lead to finish.
 */
#include "server/turnedawayclient.h"

#include <sys/socket.h>

namespace {

int g_active = 0;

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
    // A socket that is already disconnected will not emit the signal again; finish is queued so
    // that it runs after the constructor has returned.
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        QTimer::singleShot(0, this, &TurnedAwayClient::finish);
        return;
    }
    if (!m_waitingForPacket)
        answer();
    // Bytes that came before readyRead was connected raise no new signal, so they are read here.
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
    m_receivedBytes += bytes.size();
    for (const GdbRequest &request : m_parser.extractRequests(bytes)) {
        if (request.first == CommandsGDB::Interrupt)
            continue; // no packet
        if (request.first != CommandsGDB::ChecksumFailure) {
            answer();
            return;
        }
        // A damaged packet is asked for again, as a port that serves the client would.
        m_socket->write("-");
    }
    if (m_receivedBytes > kMaxWaitBytes)
        answer();
}

void TurnedAwayClient::answer()
{
    if (m_answered)
        return;
    m_answered = true;
    // The packet is acknowledged before the answer, as gdb expects in its first exchange.
    m_socket->write(m_waitingForPacket ? '+' + m_reply : m_reply);
    m_socket->flush();
    // Shutting the write side while Qt still buffers part of the reply would cut the reply off.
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
    // abort can emit disconnected, which would enter finish again.
    disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    deleteLater();
}
