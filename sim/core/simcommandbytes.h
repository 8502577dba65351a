#pragma once

#include <QByteArray>
#include <QtEndian>

// Byte helpers of the adapter command handlers: multi-byte fields of probe commands are little
// endian.
namespace SimCommandBytes {

// The two-byte reply of most commands: the command id, then its status.
inline QByteArray status(quint8 id, quint8 value)
{
    QByteArray reply(2, '\0');
    reply[0] = char(id);
    reply[1] = char(value);
    return reply;
}

inline void appendU32(QByteArray &bytes, quint32 value)
{
    char raw[4];
    qToLittleEndian<quint32>(value, raw);
    bytes.append(raw, 4);
}

// The caller has checked that offset + 4 bytes are there.
inline quint32 u32At(const QByteArray &bytes, int offset)
{
    return qFromLittleEndian<quint32>(bytes.constData() + offset);
}

} // namespace SimCommandBytes
