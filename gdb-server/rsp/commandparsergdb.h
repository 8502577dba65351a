#pragma once

// Cuts a GDB client's byte stream into packets, checks their checksums and classifies each packet
// by its key. Lives on the main thread; its processor reads the client's socket and feeds it.
//
// Framing: every complete packet in the received bytes is handled, in order, at each read; a
// packet is complete once both checksum digits have arrived; the byte 0x03 is the interrupt only
// outside a packet (inside one it is data, e.g. an escaped "#" of a binary write); a "$" where a
// checksum digit is due fails the packet cut short and starts the next one; a packet longer
// than kMaxPacketBytes is discarded through its checksum and reported as an unsupported command.
// The reader starts empty for each client.
//
// A packet whose checksum is wrong (or not two hex digits, or cut short) is yielded as a checksum
// failure that carries the packet: while the client wants acknowledgements it is answered "-"
// alone, and the client sends it again; without them the protocol leaves the checksum to the
// receiver, and the packet is served as its text says (toServe).

#include "rsp/commandsgdb.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>

#include <optional>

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

    // Consumes `received` and answers the request of every packet it completes, in order (as
    // parseCommand classifies the packet): ChecksumFailure with the packet as payload for a
    // packet whose checksum failed, UnsupportedCommand for an oversized packet, Interrupt for the
    // byte 0x03. Bytes of an incomplete packet wait for the next call.
    QList<GdbRequest> extractRequests(const QByteArray &received);

    // The command whose key begins `packet`, with the rest of the packet as payload (unescaped
    // for the escaped commands); NoKey with an empty payload when no key matches.
    static GdbRequest parseCommand(const QByteArray &packet);

    // What to carry out for `received`, a request extractRequests gave: none for a packet whose
    // checksum failed while the client wants acknowledgements (`acknowledging`), which is then
    // answered "-"; without them, the request of its packet. Any other request stays as it is.
    static std::optional<GdbRequest> toServe(const GdbRequest &received, bool acknowledging);

private:
    enum class State { BetweenPackets, InPacket, InChecksum };

    void reset();
    GdbRequest finishPacket() const;
    // The request of the packet read so far, whose checksum did not arrive whole.
    GdbRequest failedPacket() const;

    State m_state = State::BetweenPackets;
    QByteArray m_packet;
    QByteArray m_checksum;
    bool m_oversized = false;
};
