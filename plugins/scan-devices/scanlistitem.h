#pragma once

#include "halvanetypes.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tselecteddevice.h"

#include <QList>
#include <QMetaType>
#include <QString>

// One probe found by a scan, with every link type it answered over in the order found. The probe
// record is the one of its first answer. The texts of the record come from the probe (a discovery
// reply, a USB descriptor) and are read within their fixed fields.
class ScanListItem
{
public:
    // The longest device name a probe record holds.
    static constexpr int kMaxDeviceNameLength = 32;
    static constexpr int kSerialLength = 16;

    ScanListItem() = default;
    ScanListItem(const ProgDeviceListItem &probe, COMMUNICATION_TYPE type);

    // The same probe: the 16 serial bytes are equal.
    bool operator==(const ScanListItem &other) const;
    bool operator!=(const ScanListItem &other) const { return !(*this == other); }
    // The same serial number text (up to its terminator, at most 16 characters).
    bool isSameSerial(const ScanListItem &other) const;
    bool isSelectedDevice(const TSelectedDevice &device) const;

    void addCommunicationType(COMMUNICATION_TYPE type);
    bool hasCommunicationType(COMMUNICATION_TYPE type) const;
    QList<COMMUNICATION_TYPE> communicationTypes() const { return linkTypes; }

    // At most 32 characters, also when the probe sent its name without a terminator.
    QString getDeviceName() const;
    QString getSerialNumber() const;
    uint32_t getIp() const { return probe.getIp(); }
    QByteArray getHardwareFeatureList() const { return probe.getHardwareFeatureList(); }
    QString getSslFlagText() const;
    const ProgDeviceListItem &getProbe() const { return probe; }

    // The record that selects this probe over `type`; link passwords and proxy settings empty.
    TSelectedDevice toSelectedDevice(COMMUNICATION_TYPE type) const;

private:
    ProgDeviceListItem probe;
    QList<COMMUNICATION_TYPE> linkTypes;
};

Q_DECLARE_METATYPE(ScanListItem)
