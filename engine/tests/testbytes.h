#pragma once

// Byte helpers shared by the engine's tests.

#include <QByteArray>
#include <QList>

// Bytes from hexadecimal digits; blanks between them are ignored ("a0 01 02").
inline QByteArray hex(const char *digits)
{
    return QByteArray::fromHex(digits);
}

// `count` bytes of a recognisable, non-repeating-per-block pattern.
inline QByteArray pattern(int count, int mul = 13, int add = 5)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        bytes[i] = static_cast<char>((i * mul + add) & 0xFF);
    return bytes;
}

// One fragment of a series as the link carries it: 0xA1, u16 little-endian length, data.
inline QByteArray fragment(const QByteArray &data)
{
    QByteArray bytes = hex("a1");
    bytes.append(static_cast<char>(data.size() & 0xFF));
    bytes.append(static_cast<char>(data.size() >> 8));
    return bytes + data;
}

// The 1-based positions of the batch packets that go without the queue lead byte 0xA1: those
// after which the host reads the replies outstanding.
inline QList<int> windowClosingPackets(const QList<QByteArray> &packets)
{
    QList<int> positions;
    for (int i = 0; i < packets.size(); ++i) {
        if (!packets.at(i).startsWith('\xA1'))
            positions << i + 1;
    }
    return positions;
}
