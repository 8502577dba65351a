#pragma once

// A client that arrived while the port serves another: it gets the port's in-use answer and an
// orderly close. Closing at once with the client's first request unread would make the kernel
// reset the connection, and the client would lose the answer with it. So the answer leaves (for
// gdb, after its first packet has come whole: one whose checksum is wrong is answered "-", and
// the answer follows its good copy), the write side is shut, what the client still sends is
// read and dropped for a short while, and only then is the socket closed. Main thread only; the
// object deletes itself (and the socket) when it is done.

#include "rsp/commandparsergdb.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <QTimer>

class TurnedAwayClient : public QObject
{
    Q_OBJECT
public:
    // The longest a turned-away client is kept, from its arrival to the close.
    static constexpr int kLingerMs = 2000;
    // The most bytes read while waiting for the first packet.
    static constexpr qint64 kMaxWaitBytes = 0x4000;

    // Takes `socket`; `afterFirstPacket`: the reply waits for one complete "$…#xx" packet.
    TurnedAwayClient(QTcpSocket *socket, const QByteArray &reply, bool afterFirstPacket,
                     QObject *parent = nullptr);
    ~TurnedAwayClient() override;

    // How many are being turned away right now (the handler bounds them).
    static int active();

private:
    void slotReadyRead();
    void answer();
    void finish();

    QTcpSocket *m_socket;
    QByteArray m_reply;
    // Cuts what arrives before the answer into packets and checks them, as the port's reader does.
    CommandParserGdb m_parser;
    qint64 m_receivedBytes = 0; // before the answer, damaged packets' too
    QTimer m_linger;
    bool m_waitingForPacket;
    bool m_answered = false;
};
