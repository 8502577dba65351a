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

void TcpPacketFramer::append(const QByteArray &bytes)
{
    m_stream.append(bytes);
    qsizetype offset = 0;
    while (m_stream.size() - offset >= kHeaderSize) {
        const quint16 length = qFromLittleEndian<quint16>(m_stream.constData() + offset);
        if (m_stream.size() - offset - kHeaderSize < length)
            break;
        m_packets.append(m_stream.mid(offset + kHeaderSize, length));
        offset += kHeaderSize + length;
    }
    m_stream.remove(0, offset);
}

bool TcpPacketFramer::hasPacket() const
{
    return !m_packets.isEmpty();
}

QByteArray TcpPacketFramer::takePacket()
{
    return m_packets.isEmpty() ? QByteArray() : m_packets.takeFirst();
}

qsizetype TcpPacketFramer::pendingPackets() const
{
    return m_packets.size();
}

void TcpPacketFramer::clear()
{
    m_stream.clear();
    m_packets.clear();
}
