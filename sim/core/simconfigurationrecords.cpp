/*
 * Builds fixed 488-byte configuration records as test data. The full record is written field by
 * field at fixed offsets, and the two variants start from a fresh copy of it and overwrite single
 * bytes, so a change to the full record reaches them too. A lookup by name returns one of the
 * three, and the list of names has to stay in step with that lookup by hand.
 */
#include "simconfigurationrecords.h"

#include <QtEndian>

namespace {
constexpr int kRecordSize = 488;

void put(QByteArray &record, int offset, int width, const QByteArray &text)
{
    // Padding or cutting the text to exactly width bytes keeps the record at 488 bytes; a shorter
    // or longer replacement would shift the fields behind it.
    record.replace(offset, width, text.leftJustified(width, '\0', true));
}

void putAddress(QByteArray &record, int offset, quint32 address)
{
    qToLittleEndian<quint32>(address, record.data() + offset);
}
} // namespace

QByteArray SimConfigurationRecords::full()
{
    QByteArray r(kRecordSize, '\0');
    put(r, 0, 32, QByteArray(32, 'M'));
    put(r, 33, 15, QByteArray(15, 'S'));
    put(r, 49, 16, QByteArray(16, 'H'));
    put(r, 71, 16, "1.6.7.0000000000");
    put(r, 87, 16, QByteArray(16, 'p'));
    put(r, 103, 16, QByteArray(16, 'f'));
    put(r, 119, 16, QByteArray(16, 'h'));
    // A Latin-1 letter outside ASCII (e acute) in a name of full width.
    put(r, 135, 32, "Bench probe \xe9" + QByteArray(19, 'n'));
    r[168] = 1;
    put(r, 169, 32, QByteArray(32, 'd'));
    r[202] = 1;
    put(r, 203, 32, QByteArray(32, 'c'));
    r[236] = 1; // scannable
    r[237] = 1; // Wi-Fi interface enabled
    r[238] = 1; // internal antenna
    r[239] = 2; // access point
    r[240] = 15; // Tx power
    put(r, 241, 3, "USA");
    r[244] = 1;
    put(r, 245, 6, QByteArray::fromHex("0a00ff123b07"));
    r[251] = 1; // SSL
    put(r, 252, 32, QByteArray(32, 's'));
    // The field is 64 bytes wide, so 63 characters leave one zero at its end; the next byte holds
    // the length.
    put(r, 284, 64, QByteArray(63, 'w'));
    r[348] = 63;
    r[349] = 2; // WPA/WPA2
    r[350] = 0; // static addresses
    putAddress(r, 351, 0xC0A8010A); // 192.168.1.10
    putAddress(r, 355, 0xFFFFFF00);
    putAddress(r, 359, 0xC0A80101);
    putAddress(r, 363, 0x08080808);
    put(r, 367, 32, QByteArray(32, 'a'));
    put(r, 399, 64, QByteArray(13, 'k'));
    r[463] = 13;
    r[464] = 1; // WEP
    r[465] = 13; // channel
    // 466 + 22 = 488, so this block ends exactly at the end of the record.
    r.replace(466, 22, QByteArray(22, char(0xA5)));
    return r;
}

QByteArray SimConfigurationRecords::outOfList()
{
    QByteArray r = full();
    r[240] = 20;
    r[465] = 0;
    r[239] = 7;
    r[349] = 3;
    r[464] = 3;
    // Two letters in a three-byte field: the padding zero also wipes the "A" left from "USA".
    put(r, 241, 3, "JP");
    return r;
}

QByteArray SimConfigurationRecords::flagsFive()
{
    QByteArray r = full();
    for (const int flag : {168, 202, 236, 237, 244, 251})
        r[flag] = 5;
    return r;
}

QByteArray SimConfigurationRecords::named(const QString &name)
{
    if (name == QLatin1String("full"))
        return full();
    if (name == QLatin1String("out-of-list"))
        return outOfList();
    if (name == QLatin1String("flags-5"))
        return flagsFive();
    return {};
}

QStringList SimConfigurationRecords::names()
{
    return {QStringLiteral("full"), QStringLiteral("out-of-list"), QStringLiteral("flags-5")};
}
