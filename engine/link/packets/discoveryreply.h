#pragma once

#include "base/brisktapcore_global.h"
#include "link/records/tscaninfo.h"

#include <QByteArray>

// A probe's answer to a discovery or link-state request: the control reply of group 1 command 1,
// A0 01 01 seq status length, the 94-byte scan record, the hardware feature list, and the end
// byte 0x45.
class BRISKTAP_CORE_EXPORT DiscoveryReply
{
public:
    // Control reply header, scan record and end byte: the shortest reply that carries a record.
    static constexpr int kMinimumLength = 8 + int(sizeof(TScanInfo)) + 1;
    // A link-state reply is read up to the link-free flag, the last field of the scan record.
    static constexpr int kLinkStateMinimum = 8 + int(sizeof(TScanInfo));

    // True when the datagram starts as a reply of group 1 command 1.
    static bool startsAsScanReply(const QByteArray &datagram);
    // Reads a whole discovery answer; false when it is too short or not framed as one, and then
    // info and featureList are left as they were.
    static bool parse(const QByteArray &datagram, TScanInfo &info, QByteArray &featureList);
    // Reads the scan record of a link-state answer; false when it is too short or not one.
    static bool parseLinkState(const QByteArray &datagram, TScanInfo &info);
};
