#pragma once

#include "brisktaputils_global.h"

#include <QObject>

// The kinds of pending notices (the enum's name is spelled so on purpose: other deliverables
// connect to it by signature).
enum UtilsNotificatonsType : int {
    NOTIFICATION_NEW_SUITE_VERSION = 0,
    NOTIFICATION_NEW_FIRMWARE_VERSION = 1,
};
Q_DECLARE_METATYPE(UtilsNotificatonsType)

// Base of everything that acts when the user executes a notice.
class BRISKTAP_UTILS_EXPORT UtilsNotificationsListener : public QObject
{
    Q_OBJECT

public:
    UtilsNotificationsListener();
    ~UtilsNotificationsListener() override;

public slots:
    virtual void slotNotificationExecuted(UtilsNotificatonsType type) = 0;
};
