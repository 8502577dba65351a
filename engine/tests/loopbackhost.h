#pragma once

// What a host of the engine's flat functions needs in a test: Intel HEX text made record by
// record, and the engine's network link pointed at loopback with local ports the system picks.

#include <QByteArray>
#include <QSettings>
#include <QString>

#include <cstdint>

namespace LoopbackHost {

inline QByteArray hexRecord(uint8_t type, uint16_t address, const QByteArray &data,
                            int checksumError = 0)
{
    QByteArray record;
    record.append(char(data.size()));
    record.append(char(address >> 8));
    record.append(char(address & 0xFF));
    record.append(char(type));
    record.append(data);
    uint8_t sum = 0;
    for (char byte : record)
        sum = uint8_t(sum + uint8_t(byte));
    record.append(char(uint8_t(-sum) + checksumError));
    return ':' + record.toHex().toUpper() + "\r\n";
}

// 16 bytes of a Cortex-M vector table at 0x08000000; a checksum error spoils the data record.
inline QByteArray firmwareHex(int checksumError = 0)
{
    return hexRecord(4, 0, QByteArray::fromHex("0800"))
            + hexRecord(0, 0, QByteArray::fromHex("00100020C1000008C3000008C5000008"),
                        checksumError)
            + hexRecord(1, 0, QByteArray());
}

// Discovery goes to `broadcast` on the probe port `probeUdpPort` (0: the default) besides the
// addresses the host names; local ports are left to the system so that tests run side by side.
inline void writeNetworkLink(QSettings &store, const QString &broadcast, uint16_t probeUdpPort = 0)
{
    store.beginGroup(QStringLiteral("NetworkLink"));
    store.setValue(QStringLiteral("BroadcastAddress"), broadcast);
    if (probeUdpPort)
        store.setValue(QStringLiteral("ProbeUdpPort"), probeUdpPort);
    store.setValue(QStringLiteral("DiscoveryLocalPort"), 0);
    store.setValue(QStringLiteral("LinkStateLocalPort"), 0);
    store.setValue(QStringLiteral("ScanWindowMs"), 1500);
    store.setValue(QStringLiteral("ScanReadTimeoutMs"), 100);
    store.endGroup();
    store.sync();
}

} // namespace LoopbackHost
