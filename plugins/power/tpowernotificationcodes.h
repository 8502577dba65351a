#pragma once

#include <QMetaType>
#include <QtGlobal>

// Status codes that power notifications carry: the power module's own conditions (1 to 35 and
// 0xEEEE) and the host's socket threshold codes (the socket overcurrent codes with bit 15 set).
// Any 16-bit code may arrive from the module; those without a name here keep their number.
enum TPowerNotificationCodes : qint32 {
    POWER_NOTIFICATION_NONE = 0,
    POWER_NOTIFICATION_USB_VOLTAGE_UNDER_LIMIT = 3,
    POWER_NOTIFICATION_TEMPERATURE_OVER_LIMIT = 13,
    POWER_NOTIFICATION_DOCKBUS1_3V3_THRESHOLD = 0x800F,
    POWER_NOTIFICATION_DOCKBUS1_5V_THRESHOLD = 0x8015,
    POWER_NOTIFICATION_UNKNOWN_ERROR = 0xEEEE,
};

Q_DECLARE_METATYPE(TPowerNotificationCodes)
