#pragma once

#include "utilsnotificationslistener.h"

#include <QWidget>

class QVBoxLayout;

// The content of the notification list: the title and one row per pending notice.
class StatusbarNotificationWidget : public QWidget
{
    Q_OBJECT

public:
    explicit StatusbarNotificationWidget(QWidget *parent = nullptr);

    void addNotification(const QString &text, UtilsNotificatonsType type);

signals:
    void signalDialogClose();

private:
    QVBoxLayout *itemsLayout;
};
