#pragma once

#include "utilsdialogframe.h"

class StatusbarNotificationWidget;
class UtilsNotifications;

// The list of pending notices the status bar's notification icon opens: a row per notice that
// carries it out, and "CLEAR ALL". The list is built once; it does not follow the centre while open.
class StatusbarNotificationDialog : public UtilsDialogFrame
{
    Q_OBJECT

public:
    explicit StatusbarNotificationDialog(QWidget *parent = nullptr);

    StatusbarNotificationWidget *list() const { return notificationList; }

public slots:
    void slotClose();
    void on_toolButton_accept_clicked() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    UtilsNotifications &notifications;
    StatusbarNotificationWidget *notificationList;
};
