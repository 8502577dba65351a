/*
 * Keeps the pending notices in a map and announces changes by signals. Adding a kind counts it up,
 * and every add or remove emits signalNotificationsUpdated, after which a receiver can read the
 * state back through getNotificationTypes and getNotification. Executing a pending kind removes it
 * first and then tells the registered listeners.
 */
#include "utilsnotifications.h"

UtilsNotifications::UtilsNotifications()
{
    qRegisterMetaType<UtilsNotificatonsType>("UtilsNotificatonsType");
    texts.insert(NOTIFICATION_NEW_SUITE_VERSION, QStringLiteral("New Suite version available"));
    texts.insert(NOTIFICATION_NEW_FIRMWARE_VERSION,
                 QStringLiteral("New firmware version available"));
}

UtilsNotifications &UtilsNotifications::getInstance()
{
    static UtilsNotifications instance;
    return instance;
}

// Two adds of one kind leave one entry with count 2; the return value is the kind, not the count.
int UtilsNotifications::addNotification(UtilsNotificatonsType type)
{
    auto it = pending.find(type);
    if (it != pending.end())
        ++it->count;
    else
        pending.insert(type, UtilsNotificationItem{1, texts.value(type)});
    emit signalNotificationsUpdated();
    return type;
}

void UtilsNotifications::removeNotification(UtilsNotificatonsType type)
{
    pending.remove(type);
    emit signalNotificationsUpdated();
}

void UtilsNotifications::clearAllNotifications()
{
    // The keys are copied because removeNotification changes the map; each removed kind sends its
    // own update signal.
    const QList<UtilsNotificatonsType> types = pending.keys();
    for (UtilsNotificatonsType type : types)
        removeNotification(type);
}

void UtilsNotifications::executeNotification(UtilsNotificatonsType type)
{
    if (!pending.contains(type))
        return;
    // Removed before the signal, so a notice of this kind that a listener adds in response is
    // kept, with count 1.
    removeNotification(type);
    emit signalNotificationExecuted(type);
}

UtilsNotifications::UtilsNotificationItem
UtilsNotifications::getNotification(UtilsNotificatonsType type, bool &found) const
{
    const auto it = pending.constFind(type);
    found = it != pending.constEnd();
    return found ? *it : UtilsNotificationItem{};
}

QList<UtilsNotificatonsType> UtilsNotifications::getNotificationTypes() const
{
    return pending.keys();
}

void UtilsNotifications::registerListener(UtilsNotificationsListener *listener)
{
    // Registering a listener twice still gives it one call per notice.
    connect(this, &UtilsNotifications::signalNotificationExecuted, listener,
            &UtilsNotificationsListener::slotNotificationExecuted, Qt::UniqueConnection);
}

void UtilsNotifications::unRegisterListener(UtilsNotificationsListener *listener)
{
    disconnect(this, &UtilsNotifications::signalNotificationExecuted, listener,
               &UtilsNotificationsListener::slotNotificationExecuted);
}
