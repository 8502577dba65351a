/*
 * Keeps one probe's scan answer as plain values and compares answers at two strengths: by serial
 * number alone, or by serial number, address and configuration port.
 */
#include "link/records/progdevicelistitem.h"

#include "link/commands/hardwarefeaturelist.h"

#include <cstring>

ProgDeviceListItem::ProgDeviceListItem()
{
    // TScanInfo has no member initialisers; without this, operator== would read indeterminate
    // bytes. Two default items compare equal.
    std::memset(&m_scanInfo, 0, sizeof m_scanInfo);
}

ProgDeviceListItem::ProgDeviceListItem(TScanInfo scanInfo)
    : m_scanInfo(scanInfo)
{ }

ProgDeviceListItem::ProgDeviceListItem(const ProgDeviceListItem &other) = default;

ProgDeviceListItem &ProgDeviceListItem::operator=(const ProgDeviceListItem &other) = default;

ProgDeviceListItem::~ProgDeviceListItem() = default;

bool ProgDeviceListItem::operator==(const ProgDeviceListItem &other) const
{
    // Compares the full 16 bytes because a full-width serial has no terminator. Bytes after a NUL
    // count too, so shorter serials must be zero-padded to match.
    return std::memcmp(m_scanInfo.serialNumber, other.m_scanInfo.serialNumber,
                       sizeof m_scanInfo.serialNumber)
            == 0;
}

bool ProgDeviceListItem::isSameAnswer(const ProgDeviceListItem &other) const
{
    // A differing debug port, name or feature list still counts as the same answer.
    return *this == other && m_ip == other.m_ip && m_portConfig == other.m_portConfig;
}

TScanInfo *ProgDeviceListItem::getScanInfo()
{
    // Points into this item: writing serialNumber through it changes what operator== matches, and
    // the pointer dies with the item.
    return &m_scanInfo;
}

const TScanInfo *ProgDeviceListItem::getScanInfo() const
{
    return &m_scanInfo;
}

uint32_t ProgDeviceListItem::getIp() const
{
    return m_ip;
}

void ProgDeviceListItem::setIp(const uint32_t &ip)
{
    m_ip = ip;
}

uint16_t ProgDeviceListItem::getPortConfig() const
{
    return m_portConfig;
}

uint16_t ProgDeviceListItem::getPortDebug() const
{
    return m_portDebug;
}

void ProgDeviceListItem::setPorts(const uint16_t &configPort, const uint16_t &debugPort)
{
    m_portConfig = configPort;
    m_portDebug = debugPort;
}

QByteArray ProgDeviceListItem::getHardwareFeatureList() const
{
    return m_hardwareFeatureList;
}

void ProgDeviceListItem::setHardwareFeatureList(QByteArray list)
{
    m_hardwareFeatureList = std::move(list);
}

QByteArray ProgDeviceListItem::getTokensFromGroup(HwTokenGroup group) const
{
    return HardwareFeatureList::tokensFromGroup(m_hardwareFeatureList, group);
}
