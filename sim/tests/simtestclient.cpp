/*
 * Frames packets over a TCP socket and builds the control packets sent that way. Received bytes
 * gather in one buffer that outlives each call, so a packet may arrive in pieces, and the check
 * for a silent close also counts bytes left over from earlier reads.
 */
#include "simtestclient.h"

#include <QDeadlineTimer>
#include <QtEndian>

// Takes ownership of a passed socket too: the destructor deletes it, so the caller must not.
SimTestClient::SimTestClient(QTcpSocket *socket)
    : m_socket(socket ? socket : new QTcpSocket)
    , m_ownsSocket(true)
{ }

SimTestClient::~SimTestClient()
{
    if (m_ownsSocket)
        delete m_socket;
}

bool SimTestClient::connectTo(const QHostAddress &address, quint16 port, int timeoutMs)
{
    m_socket->connectToHost(address, port);
    return m_socket->waitForConnected(timeoutMs);
}

// The length prefix excludes itself, and a packet must fit in 65535 bytes: 9 bytes go out as 09 00
// and then the packet.
void SimTestClient::send(const QByteArray &packet)
{
    QByteArray frame(2, '\0');
    qToLittleEndian<quint16>(quint16(packet.size()), frame.data());
    m_socket->write(frame + packet);
    m_socket->flush();
}

QByteArray SimTestClient::receive(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (m_buffer.size() >= 2) {
            const int length = qFromLittleEndian<quint16>(m_buffer.constData());
            if (m_buffer.size() >= 2 + length) {
                const QByteArray packet = m_buffer.mid(2, length);
                m_buffer.remove(0, 2 + length);
                return packet;
            }
        }
        // On time-out a partial frame stays buffered, and the next call resumes it.
        if (m_socket->bytesAvailable() == 0
            && !m_socket->waitForReadyRead(int(deadline.remainingTime())))
            return {};
        m_buffer.append(m_socket->readAll());
        if (deadline.hasExpired() && m_socket->bytesAvailable() == 0 && m_buffer.size() < 2)
            return {};
    }
}

bool SimTestClient::waitForClose(int timeoutMs)
{
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        return m_buffer.isEmpty();
    QDeadlineTimer deadline(timeoutMs);
    while (m_socket->state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired()) {
        // The minimum of 1 ms keeps a just-expired deadline from passing zero.
        m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        m_buffer.append(m_socket->readAll());
    }
    return m_socket->state() == QAbstractSocket::UnconnectedState && m_buffer.isEmpty();
}

QByteArray SimTestClient::control(quint8 group, quint8 command, quint16 sequence,
                                  const QByteArray &payload)
{
    QByteArray bytes(8, '\0');
    bytes[0] = char(0xA0);
    bytes[1] = char(group);
    bytes[2] = char(command);
    qToLittleEndian<quint16>(sequence, bytes.data() + 3);
    bytes[5] = char(0x0F);
    // Counts the payload alone: 3 bytes give 03 00 in a 12-byte packet.
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 6);
    return bytes + payload + char(0x45);
}

QByteArray SimTestClient::controlReply(quint8 group, quint8 command, quint16 sequence,
                                       quint8 status, const QByteArray &payload)
{
    QByteArray bytes = control(group, command, sequence, payload);
    // Only byte 5 differs from the request, the status replacing 0F.
    bytes[5] = char(status);
    return bytes;
}
