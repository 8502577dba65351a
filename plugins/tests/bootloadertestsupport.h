#pragma once

// Common ground of the firmware update tests: bootloader information blocks and held probes.

#include "bootloaderlistitem.h"
#include "scantestsupport.h"

#include <QtEndian>

namespace BootloaderTestSupport {

struct Information
{
    quint32 deviceId = 0x1002;
    QByteArray serial = "BT-0001";
    QByteArray hardware = "2.1";
    QByteArray firmware = "1.6.7";
    QByteArray microcontroller = "MK66FX1M0XXX18";
    quint16 sectorSize = 2048;
};

// The 130-byte block a probe's bootloader gives.
inline QByteArray block(const Information &info)
{
    QByteArray bytes(BootloaderListItem::kInformationLength, '\0');
    qToLittleEndian<quint32>(info.deviceId, bytes.data());
    bytes.replace(41, info.serial.size(), info.serial);
    bytes.replace(57, info.hardware.size(), info.hardware);
    bytes.replace(79, info.firmware.size(), info.firmware);
    bytes.replace(95, info.microcontroller.size(), info.microcontroller);
    qToLittleEndian<quint16>(info.sectorSize, bytes.data() + 128);
    return bytes.left(BootloaderListItem::kInformationLength);
}

// A probe as a USB scan in bootloader mode reports it; serial and name are the same text.
inline ScanListItem probe(const QByteArray &name)
{
    ScanTestSupport::Probe p;
    p.serial = name;
    p.name = name;
    return ScanListItem(ScanTestSupport::item(p), COMMUNICATION_USB_HID);
}

} // namespace BootloaderTestSupport
