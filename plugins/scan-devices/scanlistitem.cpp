/*
 * Holds one probe's record with the link types it answered over, and decides whether a further
 * answer belongs to the same probe. Callers ask takesAnswer first and pass the answer to addAnswer
 * only when it agrees. Serial numbers are compared in two ways, as raw bytes or as text, and the
 * two can differ.
 */
#include "scanlistitem.h"

#include <QtEndian>

#include <cstring>

namespace {
// A text field that need not end in a zero byte: read up to the first zero or the field's end.
QString fieldText(const char *field, int size)
{
    // A 32-byte field without a zero byte gives 32 characters, one for each byte.
    return QString::fromLatin1(field, int(qstrnlen(field, size)));
}
} // namespace

// The address and port initializers read hasNetworkAnswer, so it must stay declared before them in
// the class.
ScanListItem::ScanListItem(const ProgDeviceListItem &probe_, COMMUNICATION_TYPE type)
    : probe(probe_)
    , linkTypes{type}
    , hasNetworkAnswer(type == COMMUNICATION_NETWORK)
    , networkIp(hasNetworkAnswer ? probe_.getIp() : 0)
    , networkPort(hasNetworkAnswer ? probe_.getPortConfig() : 0)
{ }

bool ScanListItem::operator==(const ScanListItem &other) const
{
    // All 16 bytes count, also those behind a terminator: two serials that differ only there are
    // unequal here but the same to isSameSerial.
    return std::memcmp(probe.getScanInfo()->serialNumber, other.probe.getScanInfo()->serialNumber,
                       kSerialLength)
            == 0;
}

bool ScanListItem::isSameSerial(const ScanListItem &other) const
{
    return getSerialNumber() == other.getSerialNumber();
}

bool ScanListItem::isSelectedDevice(const TSelectedDevice &device) const
{
    // Link type and address play no part, so a probe selected over USB also matches its network
    // entry.
    return std::memcmp(probe.getScanInfo()->serialNumber, device.serialNumber, kSerialLength) == 0;
}

bool ScanListItem::takesAnswer(const ScanListItem &answer) const
{
    if (!isSameSerial(answer))
        return false;
    // USB answers join on the serial number alone. A network answer joins an entry that has none
    // yet, or one with the same address and port; another port at the same address makes a
    // separate entry.
    return !answer.hasNetworkAnswer || !hasNetworkAnswer
            || (answer.networkIp == networkIp && answer.networkPort == networkPort);
}

void ScanListItem::addAnswer(const ScanListItem &answer)
{
    for (COMMUNICATION_TYPE type : answer.linkTypes)
        addCommunicationType(type);
    // The first network answer fixes the address and port that later ones are held against.
    if (answer.hasNetworkAnswer && !hasNetworkAnswer) {
        hasNetworkAnswer = true;
        networkIp = answer.networkIp;
        networkPort = answer.networkPort;
    }
}

void ScanListItem::addCommunicationType(COMMUNICATION_TYPE type)
{
    if (!linkTypes.contains(type))
        linkTypes.append(type);
}

bool ScanListItem::hasCommunicationType(COMMUNICATION_TYPE type) const
{
    return linkTypes.contains(type);
}

QString ScanListItem::getDeviceName() const
{
    return fieldText(probe.getScanInfo()->deviceName, kMaxDeviceNameLength);
}

QString ScanListItem::getSerialNumber() const
{
    return fieldText(probe.getScanInfo()->serialNumber, kSerialLength);
}

QString ScanListItem::getSslFlagText() const
{
    return QString::number(probe.getScanInfo()->sslFlag);
}

TSelectedDevice ScanListItem::toSelectedDevice(COMMUNICATION_TYPE type) const
{
    const TScanInfo *info = probe.getScanInfo();
    TSelectedDevice device;
    device.productId = qFromLittleEndian(info->productId);
    // The copy is as long as the target field, so the probe record's field must not be shorter.
    std::memcpy(device.deviceName, info->deviceName, sizeof device.deviceName);
    // The record's name is a zero-terminated text: a name sent without its terminator is cut at
    // its 32nd character.
    device.deviceName[sizeof device.deviceName - 1] = '\0';
    std::memcpy(device.serialNumber, info->serialNumber, sizeof device.serialNumber);
    device.ipAddress = probe.getIp();
    device.linkType = type;
    device.sslFlag = info->sslFlag;
    // The cast comes first so that the conversion works on 16 signed bits and a negative strength
    // keeps its sign.
    device.signalStrength = qFromLittleEndian(int16_t(info->signalStrength));
    device.configurationPort = probe.getPortConfig();
    device.debugPort = probe.getPortDebug();
    return device;
}
