#pragma once

// Frames the server's replies and acknowledgements to a GDB client. Main thread.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>

#include <memory>

class GdbClientWire;

class CommandResponseGdb : public QObject
{
    Q_OBJECT
public:
    // A reply beginning with this text is not written: the continue and step commands answer it
    // now and send their stop reply later.
    static constexpr char kNoReply[] = "NoAck";

    explicit CommandResponseGdb(QObject *parent = nullptr);

    void setSocket(QTcpSocket *socket);
    // The session's wire, through which the worker writes replies too: every write here then
    // goes behind the replies the worker left waiting. Null: the socket alone.
    void setWire(std::shared_ptr<GdbClientWire> wire);
    // Writes the replies the worker left waiting on the wire.
    void moveWaitingReplies();

    // Writes "$", data, "#" and the checksum in one write, unescaped. Answers the bytes written
    // (0 for a suppressed reply, -1 without a socket).
    qint64 sendResponse(const QByteArray &data);
    qint64 sendAck();
    // "-": the client's packet arrived damaged, and the client is to send it again.
    qint64 sendRetransmitRequest();

    static QByteArray frame(const QByteArray &data);
    // An error reply that carries `text` ("E." and the text, which gdb shows). The characters
    // that frame, escape or compress a packet's data are left out of the text.
    static QByteArray errorText(const QString &text);

private:
    qint64 write(const QByteArray &bytes);

    QPointer<QTcpSocket> m_socket;
    std::shared_ptr<GdbClientWire> m_wire;
};
