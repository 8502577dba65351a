/*
 * Recognises a scan reply by its first three bytes and copies the scan record from behind the
 * control header. Both parsers check the size before that copy; parse() also demands the end byte
 * and extracts the feature list, while parseLinkState() accepts a reply that stops right after the
 * record.
 */
#include "link/packets/discoveryreply.h"

#include "link/packets/packettransaction.h"

#include <cstring>

namespace {
constexpr int kScanInfoOffset = PacketTransaction::kControlHeaderLength;
} // namespace

bool DiscoveryReply::startsAsScanReply(const QByteArray &datagram)
{
    return datagram.size() >= 3
            && static_cast<uint8_t>(datagram.at(0)) == PacketTransaction::kControlLead
            && static_cast<uint8_t>(datagram.at(1)) == PacketTransaction::kGroupDevice
            && static_cast<uint8_t>(datagram.at(2)) == PacketTransaction::kCommandScanInfo;
}

bool DiscoveryReply::parse(const QByteArray &datagram, TScanInfo &info, QByteArray &featureList)
{
    // With the 94-byte record the minimum is 8 + 94 + 1 = 103, so a 120-byte datagram yields a
    // 17-byte feature list.
    if (datagram.size() < kMinimumLength || !startsAsScanReply(datagram)
        || static_cast<uint8_t>(datagram.back()) != PacketTransaction::kControlEnd)
        return false;
    std::memcpy(&info, datagram.constData() + kScanInfoOffset, sizeof info);
    // Everything between the record and the end byte.
    featureList
            = datagram.mid(kScanInfoOffset + int(sizeof info), datagram.size() - kMinimumLength);
    return true;
}

bool DiscoveryReply::parseLinkState(const QByteArray &datagram, TScanInfo &info)
{
    if (datagram.size() < kLinkStateMinimum || !startsAsScanReply(datagram))
        return false;
    std::memcpy(&info, datagram.constData() + kScanInfoOffset, sizeof info);
    return true;
}
