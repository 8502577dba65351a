/*
 * Walks the length-prefixed records of a feature list and returns the data of the first match, but
 * only after hasRecords accepts the whole list.
 */
#include "link/commands/hardwarefeaturelist.h"

#include <QtEndian>

bool HardwareFeatureList::hasRecords(const QByteArray &list)
{
    if (list.size() <= kHeaderSize)
        return false;
    const quint32 total = qFromLittleEndian<quint32>(list.constData());
    return total == static_cast<quint32>(list.size());
}

QByteArray HardwareFeatureList::tokensFromGroup(const QByteArray &list, HwTokenGroup group)
{
    if (!hasRecords(list))
        return {};

    qsizetype offset = kHeaderSize;
    // A lone trailing byte cannot hold a record header and ends the walk. A record 02 01 05 at
    // offset 4 moves it to 7.
    while (list.size() - offset >= 2) {
        const auto id = static_cast<uint8_t>(list.at(offset));
        const auto length = static_cast<uint8_t>(list.at(offset + 1));
        if (id == group)
            return list.mid(offset + 2, length);
        offset += length + 2;
    }
    return {};
}
