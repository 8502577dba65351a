#pragma once

// Discovery and link-state replies as a probe lays them out, for tests whose far end is a
// scripted peer rather than the simulated probe: A0 01 01, sequence, status, u16 payload length,
// the 94-byte scan record, the hardware feature list, end byte 0x45.

#include <QByteArray>

struct ScriptedScanRecord
{
    QByteArray serial = "SCRIPTED";
    QByteArray name = "Scripted";
    QByteArray registeredHost = QByteArray::fromHex("0a010203"); // network byte order
    bool ssl = false;
    qint16 signalStrength = -59;
    bool linkFree = true;
    QByteArray featureList; // empty: no list
};

inline QByteArray scriptedScanReply(const ScriptedScanRecord &record)
{
    const int payloadLength = 94 + record.featureList.size();
    QByteArray reply = QByteArray::fromHex("a00101000000");
    reply += char(payloadLength & 0xFF);
    reply += char(payloadLength >> 8);
    reply += QByteArray::fromHex("3f6c8b5e"); // vendor and product id, little endian
    reply += record.serial.leftJustified(16, '\0', true);
    reply += record.name.leftJustified(33, '\0', true);
    reply += QByteArray(33, '\0');
    reply += record.registeredHost.leftJustified(4, '\0', true);
    reply += char(record.ssl ? 1 : 0);
    reply += char(record.signalStrength & 0xFF);
    reply += char((record.signalStrength >> 8) & 0xFF);
    reply += char(record.linkFree ? 1 : 0);
    reply += record.featureList;
    reply += char(0x45);
    return reply;
}
