/*
 * Collects notices by kind and passes an executed one on to the listeners. Code with news calls
 * addNotification, a display follows signalNotificationsUpdated, and executeNotification reaches
 * what registerListener has connected.
 */
#pragma once

#include "brisktaputils_global.h"
#include "utilsnotificationslistener.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// The process-wide centre of pending notices, at most one per kind, each with a count.
class BRISKTAP_UTILS_EXPORT UtilsNotifications : public QObject
{
    Q_OBJECT

public:
    // A default item, with count -1 and no text, is what getNotification returns when it sets
    // found to false; a pending one counts from 1.
    struct UtilsNotificationItem
    {
        int count = -1;
        QString text;
    };

    static UtilsNotifications &getInstance();

    int addNotification(UtilsNotificatonsType type);
    void removeNotification(UtilsNotificatonsType type);
    void clearAllNotifications();
    void executeNotification(UtilsNotificatonsType type);
    UtilsNotificationItem getNotification(UtilsNotificatonsType type, bool &found) const;
    QList<UtilsNotificatonsType> getNotificationTypes() const;
    void registerListener(UtilsNotificationsListener *listener);
    void unRegisterListener(UtilsNotificationsListener *listener);

signals:
    void signalNotificationExecuted(UtilsNotificatonsType type);
    void signalNotificationsUpdated();

private:
    UtilsNotifications();

    QMap<UtilsNotificatonsType, UtilsNotificationItem> pending;
    // Filled in the constructor; addNotification copies the text from here into a new pending
    // entry.
    QMap<UtilsNotificatonsType, QString> texts;
};
