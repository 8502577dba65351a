/*
 * Has the sidebar show the updates page when a notice is carried out, whatever its kind; once that
 * page is destroyed, a notice does nothing.
 */
#include "suitewindownotificationlistener.h"

#include "utilssidebar.h"

#include <QWidget>

SuiteWindowNotificationListener::SuiteWindowNotificationListener(UtilsSidebar *sidebar_,
                                                                 QWidget *updatesPage_)
    : sidebar(sidebar_)
    , updatesPage(updatesPage_)
{ }

void SuiteWindowNotificationListener::slotNotificationExecuted(UtilsNotificatonsType type)
{
    Q_UNUSED(type)
    if (sidebar && updatesPage)
        sidebar->slotShowWidget(updatesPage);
}
