/*
 * Selects a tab by notice kind, 0 or 1; other kinds, or a tab widget already destroyed, change
 * nothing.
 */
#include "updateslistener.h"

#include <QTabWidget>

UpdatesListener::UpdatesListener(QTabWidget *tabs)
    : tabWidget(tabs)
{ }

void UpdatesListener::slotNotificationExecuted(UtilsNotificatonsType type)
{
    if (!tabWidget)
        return;
    if (type == NOTIFICATION_NEW_SUITE_VERSION)
        tabWidget->setCurrentIndex(0);
    else if (type == NOTIFICATION_NEW_FIRMWARE_VERSION)
        tabWidget->setCurrentIndex(1);
}
