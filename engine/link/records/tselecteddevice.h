#pragma once

#include "base/halvanetypes.h"

#include <QString>
#include <cstdint>

// The probe chosen for connecting, copied whole between the engine and its callers. A new record
// has empty texts and zero numbers and flags.
struct TSelectedDevice
{
    uint16_t productId = 0;
    // Zero-terminated.
    char deviceName[33] = {};
    // Zero-padded; no terminating zero when all 16 bytes are used.
    char serialNumber[16] = {};
    // Carried and stored, never interpreted.
    uint32_t reserved = 0;
    // The first octet of the dotted form is the most significant byte.
    uint32_t ipAddress = 0;
    COMMUNICATION_TYPE linkType = COMMUNICATION_USB_HID;
    uint8_t sslFlag = 0;
    // Wi-Fi signal strength, refreshed by the network link-state probe.
    int16_t signalStrength = 0;
    uint16_t configurationPort = 0;
    QString configurationLinkPassword;
    uint16_t debugPort = 0;
    QString debugLinkPassword;
    // Name to connect to instead of the IPv4 address when useHostName is set.
    QString hostName;
    bool useHostName = false;
    bool proxyFlag = false;
    QString proxyHost;
    uint16_t proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;
};
