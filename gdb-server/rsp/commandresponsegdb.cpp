/*
 * Wraps reply data in packet framing and sends it to the client's socket, through the wire when
 * one is set, so that replies keep their order.
 */
#include "rsp/commandresponsegdb.h"

#include "rsp/gdbclientwire.h"
#include "rsp/hexconversions.h"

CommandResponseGdb::CommandResponseGdb(QObject *parent) : QObject(parent) {}

void CommandResponseGdb::setSocket(QTcpSocket *socket)
{
    m_socket = socket;
}

void CommandResponseGdb::setWire(std::shared_ptr<GdbClientWire> wire)
{
    m_wire = std::move(wire);
}

void CommandResponseGdb::moveWaitingReplies()
{
    // Empty bytes add nothing of their own; the call only pushes out what is already waiting.
    if (m_wire && m_socket)
        m_wire->writeFromMainThread(m_socket, {});
}

QByteArray CommandResponseGdb::frame(const QByteArray &data)
{
    // The checksum covers the data alone, without "$" and "#": "OK" becomes "$OK#9a".
    return '$' + data + '#' + checksum(data);
}

QByteArray CommandResponseGdb::errorText(const QString &text)
{
    QByteArray reply = "E." + text.toUtf8();
    // Each is replaced by a space. All four are ASCII, so no multi-byte UTF-8 character is split.
    for (char special : {'$', '#', '}', '*'})
        reply.replace(special, ' ');
    return reply;
}

qint64 CommandResponseGdb::sendResponse(const QByteArray &data)
{
    if (data.startsWith(kNoReply))
        return 0;
    return write(frame(data));
}

qint64 CommandResponseGdb::sendAck()
{
    return write(QByteArrayLiteral("+"));
}

qint64 CommandResponseGdb::sendRetransmitRequest()
{
    return write(QByteArrayLiteral("-"));
}

qint64 CommandResponseGdb::write(const QByteArray &bytes)
{
    // A reply for a client that has gone is lost.
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    if (m_wire)
        return m_wire->writeFromMainThread(m_socket, bytes);
    return m_socket->write(bytes);
}
