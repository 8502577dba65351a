#pragma once

// Byte helpers shared by the simulated probe's tests.

#include <QByteArray>
#include <QtEndian>

// Bytes from hexadecimal digits; blanks between them are ignored ("a0 01 02").
inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// A 32-bit value as the wire carries it: little endian.
inline QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}
