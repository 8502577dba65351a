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
    // Whether `answer`, one link type's answer of a scan, is this entry's probe: the same serial
    // number, and for a network answer the address and port this entry's network answer came
    // from, when it has one. Anybody may answer with a probe's serial number: two network
    // addresses that claim one are two entries.
    bool takesAnswer(const ScanListItem &answer) const;
    // Adds the link types of `answer`, which takesAnswer accepted; the record stays the one of
    // the first answer.
    void addAnswer(const ScanListItem &answer);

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
    // Where the entry's network answer came from (its record's own address when that answer
    // came first); unset without one.
    bool hasNetworkAnswer = false;
    uint32_t networkIp = 0;
    uint16_t networkPort = 0;
};

Q_DECLARE_METATYPE(ScanListItem)
