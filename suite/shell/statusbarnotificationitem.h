#pragma once

#include "utilsnotificationslistener.h"

#include <QWidget>

class QLabel;
class QToolButton;

// One row of the notification list: the notice's text and a button that carries it out.
class StatusbarNotificationItem : public QWidget
{
    Q_OBJECT

public:
    StatusbarNotificationItem(const QString &text, UtilsNotificatonsType type,
                              QWidget *parent = nullptr);

    UtilsNotificatonsType type() const { return notificationType; }

signals:
    void signalDialogClose();

public slots:
    void on_toolButton_action_clicked();

private:
    UtilsNotificatonsType notificationType;
    QLabel *label_Message;
    QToolButton *toolButton_action;
};
