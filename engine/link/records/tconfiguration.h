#pragma once

#include <cstddef>
#include <cstdint>

// The probe's configuration record, moved whole between the probe (control group 1 commands 2
// and 3), the engine's cache and its settings. The engine reads the firmware version, the device
// name and the two link passwords; every other field belongs to the device configuration page and
// travels unchanged.
//
// Texts are Latin-1, NUL-padded to their width; a text that fills its field has no terminator
// inside it. Flags are non-zero for true. IPv4 addresses are u32 little endian with the first
// dotted number in the most significant byte.
#pragma pack(push, 1)
struct TConfiguration
{
    static constexpr int kTextWidth = 32;

    char manufacturerName[32];
    uint8_t gap32;
    char serialNumber[15];
    uint8_t gap48;
    char hardwareVersion[16];
    uint8_t gap65[6];
    char firmwareVersion[16];
    char powerModuleSerialNumber[16];
    char powerModuleFirmwareVersion[16];
    char powerModuleHardwareVersion[16];
    char deviceName[32];
    uint8_t gap167;
    uint8_t debugLinkPasswordEnabled;
    char debugLinkPassword[32];
    uint8_t gap201;
    uint8_t configLinkPasswordEnabled;
    char configLinkPassword[32];
    uint8_t gap235;
    uint8_t scannable;
    uint8_t wifiInterfaceEnabled;
    uint8_t antenna;
    uint8_t wifiMode;
    uint8_t txPower;
    char countryCode[3];
    uint8_t macFilterEnabled;
    uint8_t macFilterAddress[6];
    uint8_t sslEnabled;
    char stationSsid[32];
    char stationPassword[64];
    uint8_t stationPasswordLength;
    uint8_t stationSecureType;
    uint8_t ipSettings;
    uint32_t stationIpAddress;
    uint32_t stationSubnetMask;
    uint32_t stationGateway;
    uint32_t stationDns;
    char apSsid[32];
    char apPassword[64];
    uint8_t apPasswordLength;
    uint8_t apSecureType;
    uint8_t apChannel;
    uint8_t reserved[22];
};
#pragma pack(pop)

static_assert(sizeof(TConfiguration) == 488, "TConfiguration is the probe's 488-byte record");
static_assert(offsetof(TConfiguration, serialNumber) == 33);
static_assert(offsetof(TConfiguration, hardwareVersion) == 49);
static_assert(offsetof(TConfiguration, firmwareVersion) == 71);
static_assert(offsetof(TConfiguration, powerModuleSerialNumber) == 87);
static_assert(offsetof(TConfiguration, powerModuleHardwareVersion) == 119);
static_assert(offsetof(TConfiguration, deviceName) == 135);
static_assert(offsetof(TConfiguration, debugLinkPasswordEnabled) == 168);
static_assert(offsetof(TConfiguration, debugLinkPassword) == 169);
static_assert(offsetof(TConfiguration, configLinkPasswordEnabled) == 202);
static_assert(offsetof(TConfiguration, configLinkPassword) == 203);
static_assert(offsetof(TConfiguration, scannable) == 236);
static_assert(offsetof(TConfiguration, countryCode) == 241);
static_assert(offsetof(TConfiguration, macFilterAddress) == 245);
static_assert(offsetof(TConfiguration, sslEnabled) == 251);
static_assert(offsetof(TConfiguration, stationSsid) == 252);
static_assert(offsetof(TConfiguration, stationPassword) == 284);
static_assert(offsetof(TConfiguration, stationPasswordLength) == 348);
static_assert(offsetof(TConfiguration, stationIpAddress) == 351);
static_assert(offsetof(TConfiguration, stationDns) == 363);
static_assert(offsetof(TConfiguration, apSsid) == 367);
static_assert(offsetof(TConfiguration, apPassword) == 399);
static_assert(offsetof(TConfiguration, apPasswordLength) == 463);
static_assert(offsetof(TConfiguration, apChannel) == 465);
static_assert(offsetof(TConfiguration, reserved) == 466);
static_assert(offsetof(TConfiguration, gap32) == 32);
static_assert(offsetof(TConfiguration, gap48) == 48);
static_assert(offsetof(TConfiguration, gap65) == 65);
static_assert(offsetof(TConfiguration, powerModuleFirmwareVersion) == 103);
static_assert(offsetof(TConfiguration, gap167) == 167);
static_assert(offsetof(TConfiguration, gap201) == 201);
static_assert(offsetof(TConfiguration, gap235) == 235);
static_assert(offsetof(TConfiguration, wifiInterfaceEnabled) == 237);
static_assert(offsetof(TConfiguration, antenna) == 238);
static_assert(offsetof(TConfiguration, wifiMode) == 239);
static_assert(offsetof(TConfiguration, txPower) == 240);
static_assert(offsetof(TConfiguration, macFilterEnabled) == 244);
static_assert(offsetof(TConfiguration, stationSecureType) == 349);
static_assert(offsetof(TConfiguration, ipSettings) == 350);
static_assert(offsetof(TConfiguration, stationSubnetMask) == 355);
static_assert(offsetof(TConfiguration, stationGateway) == 359);
static_assert(offsetof(TConfiguration, apSecureType) == 464);
