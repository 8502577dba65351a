#pragma once

#include "base/brisktapcore_global.h"
#include "link/commands/hwtokengroup.h"
#include "link/records/tscaninfo.h"

#include <QByteArray>
#include <QMetaType>

// One probe found by a scan: its scan record, the IPv4 address and the two TCP ports by which it
// is reached, and its hardware feature list.
class BRISKTAP_CORE_EXPORT ProgDeviceListItem
{
public:
    ProgDeviceListItem();
    explicit ProgDeviceListItem(TScanInfo scanInfo);
    ProgDeviceListItem(const ProgDeviceListItem &other);
    ProgDeviceListItem &operator=(const ProgDeviceListItem &other);
    ~ProgDeviceListItem();

    // Two items are the same probe when their serial-number fields are equal byte for byte; no
    // other field is compared.
    bool operator==(const ProgDeviceListItem &other) const;
    bool operator!=(const ProgDeviceListItem &other) const { return !(*this == other); }
    // The same answer: the same serial number from the same IPv4 address and configuration port.
    // Two addresses that claim one serial number are two answers, neither the copy of the other.
    bool isSameAnswer(const ProgDeviceListItem &other) const;

    TScanInfo *getScanInfo();
    const TScanInfo *getScanInfo() const;

    // The first octet of the dotted form is the most significant byte; 0 for USB probes.
    uint32_t getIp() const;
    void setIp(const uint32_t &ip);

    uint16_t getPortConfig() const;
    uint16_t getPortDebug() const;
    void setPorts(const uint16_t &configPort, const uint16_t &debugPort);

    // The whole list, total-length field included.
    QByteArray getHardwareFeatureList() const;
    void setHardwareFeatureList(QByteArray list);
    QByteArray getTokensFromGroup(HwTokenGroup group) const;

private:
    TScanInfo m_scanInfo;
    uint32_t m_ip = 0;
    uint16_t m_portConfig = 0;
    uint16_t m_portDebug = 0;
    QByteArray m_hardwareFeatureList;
};

Q_DECLARE_METATYPE(ProgDeviceListItem)
