#pragma once

#include <QMetaType>
#include <QtGlobal>

// Status codes that power notifications carry. The power module's own codes and the host's
// threshold codes come with the Firboard driver; the board drivers never notify.
enum TPowerNotificationCodes : qint32 {
    POWER_NOTIFICATION_NONE = 0,
};

Q_DECLARE_METATYPE(TPowerNotificationCodes)
