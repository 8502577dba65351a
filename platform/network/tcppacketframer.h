#pragma once

#include "brisktapnetwork_global.h"

#include <QByteArray>
#include <QList>

// Packet boundaries on the probe's TCP and TLS links: every link packet travels as a u16
// little-endian length followed by that many bytes, so that one read hands over exactly one
// packet however the stream was cut into segments.
class BRISKTAP_NETWORK_EXPORT TcpPacketFramer
{
public:
    static constexpr int kHeaderSize = 2;
    static constexpr int kMaxPacketSize = 0xFFFF;

    // The framed form of one packet; empty when the packet is too long to frame.
    static QByteArray frame(const QByteArray &packet);

    // Incoming packets longer than this are refused (kMaxPacketSize unless set).
    void setMaxPacketSize(int size) { m_maxPacketSize = size; }
    int maxPacketSize() const { return m_maxPacketSize; }

    // Adds stream bytes; complete packets become available from takePacket(). False when a frame
    // announces a packet longer than the largest allowed: the stream is unusable from there on.
    bool append(const QByteArray &bytes);
    bool hasPacket() const;
    QByteArray takePacket();
    // Packets complete and not yet taken.
    qsizetype pendingPackets() const;
    // Bytes held: complete packets not yet taken and the start of the next one.
    qsizetype heldBytes() const;
    // Drops the complete packets not yet taken (a packet still arriving is kept). Result: how many.
    qsizetype dropPackets();
    void clear();

private:
    QByteArray m_stream;
    QList<QByteArray> m_packets;
    qsizetype m_packetBytes = 0;
    int m_maxPacketSize = kMaxPacketSize;
};
