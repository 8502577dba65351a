#pragma once

#include <QByteArray>
#include <QMap>
#include <QtGlobal>

// Everything a simulated probe is configured with before it starts. The defaults describe a
// healthy probe in normal mode with firmware "1.7.5" (the version of the firmware image the suite
// carries, so that the suite finds nothing to update), no link passwords and free to link.
struct SimProbeSettings
{
    static constexpr int kConfigurationSize = 488;
    static constexpr int kNetworkPacketSize = 1400;
    static constexpr int kPacketsInFlight = 10;

    // Identity as reported in the discovery answer (TScanInfo); without a template the serial
    // number is also the configuration record's.
    quint16 vendorId = 0x6C3F;
    quint16 productId = 0x5E8B;
    quint16 bootloaderProductId = 0x3A1D;
    QByteArray serial = "SIM00001";
    QByteArray deviceName = "BRISKTAP";
    // IPv4 of the host holding the link, first octet in the most significant byte.
    quint32 registeredHost = 0;
    bool ssl = false;
    qint16 signalStrength = -61;
    bool linkFree = true;
    QByteArray featureList = defaultFeatureList();

    // Configuration record: the template's bytes are kept as they are except the fields below,
    // which are written over it.
    QByteArray configuration;
    QByteArray firmwareVersion = "1.7.5";
    QByteArray configurationLinkPassword;
    QByteArray debugLinkPassword;

    // Link packet size of stream links; longer replies travel as fragments.
    int packetSize = kNetworkPacketSize;
    // Packets a stream link may send before it reads a reply (reported by DAP_Info); a packet
    // beyond them is refused: logged and not answered.
    int packetsInFlight = kPacketsInFlight;

    // Firmware update (control group 4).
    bool bootloaderMode = false;
    QByteArray bootloaderInfo = defaultBootloaderInfo();
    quint32 flashBase = 0x8000;
    quint32 flashSize = 0x38000;

    // Device values (control group 8).
    quint8 group8Status = 0;
    QMap<quint8, quint8> group8Values;
    QByteArray group8Record = QByteArray(28, '\0');

    // Power module (control group 5).
    QByteArray powerReadings = QByteArray(16, '\0');
    QByteArray powerInfo = QByteArray(48, '\0');
    QByteArray powerEvents = QByteArray(1002, '\0');
    // The target-supply reading (22) as fixed bytes; empty: built from the supply model.
    QByteArray vccReading;
    quint32 powerBootloaderInfo = 0;
    quint32 powerFlashBase = 0x10008000;
    quint32 powerFlashSize = 0x10000;

    // Debug adapter.
    quint32 jtagIdCode = 0x4BA00477;
    // Longest pause a delay command (0x09) may add to its reply.
    int maxDelayCommandMs = 100;

    static QByteArray defaultFeatureList();
    static QByteArray defaultBootloaderInfo();
};
