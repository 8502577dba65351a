#pragma once

#include "base/brisktapcore_global.h"
#include "link/transport/communication.h"

class QSettings;

// Time-outs of the USB HID transport. The defaults are the probe's own values; tests and special
// set-ups change them through the settings group "UsbLink", as the network transport's are
// changed through "NetworkLink".
struct BRISKTAP_CORE_EXPORT UsbLinkSettings
{
    // Longest wait of one HID read.
    int readTimeoutMs = 15000;
    // Longest wait for the replies of one packet exchange.
    int exchangeTimeoutMs = Communication::kDefaultExchangeTimeoutMs;

    // Reads the group "UsbLink" of `store`; absent or unusable values keep their defaults.
    static UsbLinkSettings fromSettings(QSettings &store);
};
