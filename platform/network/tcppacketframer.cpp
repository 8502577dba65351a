/*
 * Puts the length header on outgoing packets and cuts the incoming stream back into packets:
 * append() moves complete ones from m_stream to the m_packets queue, which takePacket() empties
 * oldest first.
 */
#include "tcppacketframer.h"

#include <QtEndian>

QByteArray TcpPacketFramer::frame(const QByteArray &packet)
{
    if (packet.size() > kMaxPacketSize)
        return {};
    QByteArray framed(kHeaderSize, Qt::Uninitialized);
    qToLittleEndian<quint16>(static_cast<quint16>(packet.size()), framed.data());
    framed.append(packet);
    return framed;
}

bool TcpPacketFramer::append(const QByteArray &bytes)
{
    m_stream.append(bytes);
    qsizetype offset = 0;
    bool usable = true;
    while (m_stream.size() - offset >= kHeaderSize) {
        const quint16 length = qFromLittleEndian<quint16>(m_stream.constData() + offset);
        // The refused header stays at the front of m_stream, so later appends fail on it too until
        // clear() or a higher limit; packets cut before it can still be taken.
        if (length > m_maxPacketSize) {
            usable = false;
            break;
        }
        // With the bytes 03 00 41 42 the length is 3 but only two bytes follow the header, so all
        // four stay for the next append().
        if (m_stream.size() - offset - kHeaderSize < length)
            break;
        m_packets.append(m_stream.mid(offset + kHeaderSize, length));
        m_packetBytes += length;
        offset += kHeaderSize + length;
    }
    m_stream.remove(0, offset);
    return usable;
}

bool TcpPacketFramer::hasPacket() const
{
    return !m_packets.isEmpty();
}

QByteArray TcpPacketFramer::takePacket()
{
    if (m_packets.isEmpty())
        return QByteArray();
    QByteArray packet = m_packets.takeFirst();
    m_packetBytes -= packet.size();
    return packet;
}

qsizetype TcpPacketFramer::pendingPackets() const
{
    return m_packets.size();
}

qsizetype TcpPacketFramer::heldBytes() const
{
    return m_packetBytes + m_stream.size();
}

qsizetype TcpPacketFramer::dropPackets()
{
    const qsizetype dropped = m_packets.size();
    m_packets.clear();
    m_packetBytes = 0;
    return dropped;
}

void TcpPacketFramer::clear()
{
    m_stream.clear();
    dropPackets();
}
