#pragma once

// The firmware image the control tests program: 16 bytes at 0x08000000, and its Intel HEX text
// with every record's checksum summed here, independently of the engine's reader.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace ControlTestImage {

inline const QByteArray kImage = QByteArray::fromHex("00100020c1000008deadbeef01020304");

inline QByteArray hexRecord(int type, const QByteArray &data)
{
    QByteArray bytes;
    bytes += char(data.size());
    bytes += QByteArray(2, '\0'); // offset 0 in every record used here
    bytes += char(type);
    bytes += data;
    unsigned sum = 0;
    for (char c : bytes)
        sum += uint8_t(c);
    bytes += char((0x100 - (sum & 0xFF)) & 0xFF);
    return ':' + bytes.toHex().toUpper() + '\n';
}

// Extended linear address 0x0800, the data, the end record.
inline QString hexText()
{
    return QString::fromLatin1(hexRecord(4, QByteArray::fromHex("0800")) + hexRecord(0, kImage)
                               + hexRecord(1, QByteArray()));
}

} // namespace ControlTestImage
