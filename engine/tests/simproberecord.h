#pragma once

// The found-probe record of a simulated probe on loopback, as a scan would have made it.

#include "link/records/tselecteddevice.h"

#include "simnetworkprobe.h"

inline TSelectedDevice recordFor(const SimNetworkProbe *probe)
{
    TSelectedDevice device;
    device.ipAddress = probe->address().toIPv4Address();
    device.linkType = COMMUNICATION_NETWORK;
    device.configurationPort = probe->configurationPort();
    device.debugPort = probe->debugPort();
    device.sslFlag = probe->isTls() ? 1 : 0;
    return device;
}
