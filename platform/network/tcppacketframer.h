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

    // Adds stream bytes; complete packets become available from takePacket().
    void append(const QByteArray &bytes);
    bool hasPacket() const;
    QByteArray takePacket();
    // Packets complete and not yet taken.
    qsizetype pendingPackets() const;
    void clear();

private:
    QByteArray m_stream;
    QList<QByteArray> m_packets;
};
