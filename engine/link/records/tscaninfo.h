#pragma once

#include <cstddef>
#include <cstdint>

// The 94-byte record a probe reports when it is scanned: the payload of its discovery reply, or
// filled from its USB descriptors by the USB scan. Multi-byte fields are little endian except the
// registered-host address of a discovery reply, which is in network byte order.
#pragma pack(push, 1)
struct TScanInfo
{
    uint16_t vendorId;
    uint16_t productId;
    // Latin-1, zero-padded; no terminating zero when all 16 bytes are used.
    char serialNumber[16];
    // Latin-1, zero-terminated.
    char deviceName[33];
    uint8_t reserved[33];
    // IPv4 address of the host that holds the probe's link, first octet first.
    uint8_t registeredHost[4];
    uint8_t sslFlag;
    int16_t signalStrength;
    // Non-zero when the probe accepts a link from any host.
    uint8_t linkFreeFlag;
};
#pragma pack(pop)

static_assert(sizeof(TScanInfo) == 94, "TScanInfo is the probe's 94-byte scan record");
static_assert(offsetof(TScanInfo, serialNumber) == 4);
static_assert(offsetof(TScanInfo, deviceName) == 20);
static_assert(offsetof(TScanInfo, registeredHost) == 86);
static_assert(offsetof(TScanInfo, sslFlag) == 90);
static_assert(offsetof(TScanInfo, signalStrength) == 91);
static_assert(offsetof(TScanInfo, linkFreeFlag) == 93);

// USB identity of the probe.
inline constexpr uint16_t kProbeVendorId = 0x6C3F;
inline constexpr uint16_t kProbeProductId = 0x5E8B;
inline constexpr uint16_t kProbeBootloaderProductId = 0x3A1D;
