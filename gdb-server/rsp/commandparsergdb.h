#pragma once

// Cuts a GDB client's byte stream into packets, checks their checksums and classifies each packet
// by its key. Lives on the main thread; its processor reads the client's socket and feeds it.
//
// Framing: every complete packet in the received bytes is handled, in order, at each read; a
// packet is complete once both checksum digits have arrived; the byte 0x03 is the interrupt only
// outside a packet (inside one it is data, e.g. an escaped "#" of a binary write); a "$" where a
// checksum digit is due fails the packet cut short and starts the next one; a packet longer
// than kMaxPacketBytes is discarded through its checksum and reported as a checksum failure. The
// reader starts empty for each client.

#include "rsp/commandsgdb.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>

class CommandParserGdb : public QObject
{
    Q_OBJECT
public:
    // The packet size the server advertises in its qSupported reply ("PacketSize=4000").
    static constexpr int kMaxPacketBytes = 0x4000;

    explicit CommandParserGdb(QObject *parent = nullptr);

    // Whether the bytes so far end inside a packet.
    bool inPacket() const { return m_state != State::BetweenPackets; }

    // Starts a new client: forgets every byte of the previous one.
    void setSocket(QTcpSocket *socket);

    // Consumes `received` and answers every packet it completes, in order: the packet text,
    // "Unsupported command" for a wrong checksum or an oversized packet, or the byte 0x03 for an
    // interrupt. Bytes of an incomplete packet wait for the next call.
    QList<QByteArray> extractPackets(const QByteArray &received);

    // The command whose key begins `packet`, with the rest of the packet as payload (unescaped
    // for the escaped commands); NoKey with an empty payload when no key matches.
    GdbRequest parseCommand(const QByteArray &packet);

private:
    enum class State { BetweenPackets, InPacket, InChecksum };

    void reset();
    QByteArray finishPacket() const;

    State m_state = State::BetweenPackets;
    QByteArray m_packet;
    QByteArray m_checksum;
    bool m_oversized = false;
    CommandsGDB m_lastCommand = CommandsGDB::NoKey;
    QByteArray m_lastPayload;
};
