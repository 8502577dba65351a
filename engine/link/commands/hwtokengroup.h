#pragma once

#include <QMetaType>
#include <cstdint>

// Group id of a record of the probe's hardware feature list.
enum HwTokenGroup : uint8_t {
    HW_TOKEN_GROUP_1 = 1,
    // One byte: the type of the probe's power module.
    HW_TOKEN_GROUP_POWER_MODULE = 2,
    HW_TOKEN_GROUP_3 = 3,
    HW_TOKEN_GROUP_4 = 4,
};

Q_DECLARE_METATYPE(HwTokenGroup)
