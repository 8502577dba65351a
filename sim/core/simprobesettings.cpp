#include "simprobesettings.h"

#include <QtEndian>

QByteArray SimProbeSettings::defaultFeatureList()
{
    // Total length 10, then group 1 {01} and group 2 (power-module type) {01}.
    return QByteArray::fromHex("0a000000010101020101");
}

QByteArray SimProbeSettings::defaultBootloaderInfo()
{
    // 255-byte information record: identity at 0-3, texts at 8-78 and 79-94, the MCU name that
    // picks the firmware image at 95-127 and the flash sector size at 128-129.
    QByteArray info(255, '\0');
    qToLittleEndian<quint32>(0x00000413, info.data());
    info.replace(8, 19, "BRISKTAP bootloader", 19);
    info.replace(79, 5, "1.0.0", 5);
    info.replace(95, 10, "SIMCORE-M4", 10);
    qToLittleEndian<quint16>(2048, info.data() + 128);
    return info;
}
