#pragma once

#include "utilsnotificationslistener.h"

#include <QPointer>

class QTabWidget;

// The updates page's answer to a carried-out notice: the tab of its kind is selected (suite for a
// newer suite, probe firmware for newer probe firmware).
class UpdatesListener : public UtilsNotificationsListener
{
    Q_OBJECT

public:
    explicit UpdatesListener(QTabWidget *tabs);

public slots:
    void slotNotificationExecuted(UtilsNotificatonsType type) override;

private:
    QPointer<QTabWidget> tabWidget;
};
