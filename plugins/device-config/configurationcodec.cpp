/*
 * Converts fixed-width Latin-1 fields and little-endian addresses of the device record to Qt
 * values and back, without keeping any state.
 */
#include "configurationcodec.h"

#include <QByteArray>
#include <QtEndian>

#include <cstring>

QString ConfigurationCodec::text(const char *field, int width)
{
    const void *end = std::memchr(field, 0, size_t(width));
    // A field with no NUL counts as full: width 4 holding "abcd" gives length 4.
    const int length = end ? int(static_cast<const char *>(end) - field) : width;
    return QString::fromLatin1(field, length);
}

void ConfigurationCodec::setText(char *field, int width, const QString &text)
{
    std::memset(field, 0, size_t(width));
    // QString::toLatin1 turns every character outside Latin-1 into "?".
    const QByteArray bytes = text.toLatin1();
    // The copy adds no terminator: "abc" in width 4 keeps one zero from the memset.
    std::memcpy(field, bytes.constData(), size_t(qMin<qsizetype>(bytes.size(), width)));
}

bool ConfigurationCodec::isLatin1(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return false;
    }
    return true;
}

quint32 ConfigurationCodec::address(uint32_t stored)
{
    return qFromLittleEndian<quint32>(stored);
}

uint32_t ConfigurationCodec::storedAddress(quint32 address)
{
    return qToLittleEndian<quint32>(address);
}
