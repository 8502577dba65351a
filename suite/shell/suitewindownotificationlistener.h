#pragma once

#include "utilsnotificationslistener.h"

#include <QPointer>

class UtilsSidebar;
class QWidget;

// The main window's answer to a notice the user carries out: the updates page is shown (its own
// listener picks the tab for the kind).
class SuiteWindowNotificationListener : public UtilsNotificationsListener
{
    Q_OBJECT

public:
    SuiteWindowNotificationListener(UtilsSidebar *sidebar, QWidget *updatesPage);

public slots:
    void slotNotificationExecuted(UtilsNotificatonsType type) override;

private:
    UtilsSidebar *sidebar;
    QPointer<QWidget> updatesPage;
};
