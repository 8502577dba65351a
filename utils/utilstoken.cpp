/*
 * Parses either form of the feature list into one map from group number to token texts, which both
 * getters read. The binary form is checked against its length header first, and a mismatch leaves
 * the map empty. A group that is absent gives an empty list, and when a group occurs twice the
 * later record replaces the earlier.
 */
#include "utilstoken.h"

#include <QStringList>
#include <QtEndian>

namespace {
constexpr int kHeaderSize = 4;
constexpr int kFirstGroup = 1;
constexpr int kLastGroup = 4;
} // namespace

UtilsToken::UtilsToken(QByteArray list)
    : featureList(std::move(list))
{
    const qsizetype size = featureList.size();
    if (size <= kHeaderSize)
        return;
    const uchar *data = reinterpret_cast<const uchar *>(featureList.constData());
    if (qFromLittleEndian<uint32_t>(data) != uint64_t(size))
        return;
    qsizetype position = kHeaderSize;
    while (position < size) {
        const int group = data[position];
        // An unknown group ends the parse but keeps the groups read so far, whereas a record
        // running past the end, below, discards them all.
        if (group < kFirstGroup || group > kLastGroup)
            return;
        // A group byte that is the last byte of the list counts as a group of length 0.
        const int length = position + 1 < size ? data[position + 1] : 0;
        if (length > 0 && position + 2 + length > size) {
            groups.clear();
            return;
        }
        QList<QString> tokens;
        for (int i = 0; i < length; ++i)
            tokens.append(QString::number(data[position + 2 + i], 16));
        groups.insert(group, tokens);
        // Bytes 08 00 00 00 01 02 0A FF: the total is 8, group 1 gets "a" and "ff", and the
        // position moves from 4 to 8, the end.
        position += length + 2;
    }
}

UtilsToken::UtilsToken(QString text)
{
    const QStringList parts = text.split(QLatin1Char('-'));
    qsizetype next = 0;
    // A record cut short at the end of the text is dropped; the groups before it stay.
    while (next + 2 <= parts.size()) {
        // Group and count are decimal, unlike the tokens: "1-2-a-ff-3-0" gives group 1 the tokens
        // "a" and "ff" and group 3 an empty list.
        const int group = parts.at(next).toInt();
        const int count = parts.at(next + 1).toInt();
        next += 2;
        QList<QString> tokens;
        if (count > 0) {
            if (parts.size() - next < count)
                return;
            tokens = parts.mid(next, count);
            next += count;
        }
        groups.insert(group, tokens);
    }
}

QList<QString> UtilsToken::getTokenGroup(HwTokenGroup group) const
{
    return groups.value(int(group));
}

QList<uchar> UtilsToken::getTokenGroupVector(HwTokenGroup group) const
{
    QList<uchar> bytes;
    for (const QString &token : groups.value(int(group))) {
        bool ok = false;
        const qulonglong value = token.toULongLong(&ok, 16);
        // Each token yields exactly one byte, so indexes match getTokenGroup(): unreadable text
        // becomes 0, and "1ff" is cut to 0xFF.
        bytes.append(ok ? uchar(value & 0xFF) : uchar(0));
    }
    return bytes;
}
