#pragma once

#include "brisktaputils_global.h"

#include <QString>

// Message texts shared by the front ends and the plug-ins.
class BRISKTAP_UTILS_EXPORT UtilsConstants
{
public:
    static const QString WARNING_EMPTY_CONFIG_REGISTRY;
    static const QString WARNING_INVALID_FIRMWARE_VERSION;
    static const QString WARNING_NO_SELECTED_DEVICE;
    static const QString WARNING_NO_WIFI_FUNCTIONALITY;
};
