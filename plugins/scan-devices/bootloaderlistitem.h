#pragma once

#include "scanlistitem.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstdint>

// One probe held in bootloader mode, with the information block its bootloader gave (130 bytes,
// or empty until read). The block comes from the probe: every field is read within its bounds,
// and a block too short for a field gives that field's empty value.
class BootloaderListItem
{
public:
    static constexpr int kInformationLength = 130;
    // The probe's microcontroller that erases in 4096-byte sectors whatever the block says.
    static constexpr uint32_t kLargeSectorDeviceId = 0x1002;
    static const QString kNotDetected;

    BootloaderListItem() = default;
    BootloaderListItem(const ScanListItem &item, const QByteArray &information = QByteArray());

    // The same probe: the 16 serial bytes of the scan records are equal.
    bool operator==(const BootloaderListItem &other) const { return item == other.item; }
    bool operator==(const ScanListItem &other) const { return item == other; }

    const ScanListItem &getItem() const { return item; }
    QByteArray getInformation() const { return information; }
    void setInformation(const QByteArray &bytes) { information = bytes; }

    // Bytes 0-3, little endian; 0 when the block is shorter.
    uint32_t getDeviceId() const;
    // Bytes 128-129, little endian; 0 when the block is shorter.
    uint16_t getEraseSectorSize() const;
    // The 16-byte texts at 41, 57 and 79, up to their first zero byte; "Not detected" for a text
    // holding a byte outside 7-bit ASCII.
    QString getSerialNumberText() const;
    QString getHardwareVersionText() const;
    QString getFirmwareVersionText() const;
    // From byte 95 to the end of the block: the name of the probe's own microcontroller.
    QString getMicrocontrollerText() const;

private:
    QString fieldText(int offset) const;

    ScanListItem item;
    QByteArray information;
};

Q_DECLARE_METATYPE(BootloaderListItem)
