/*
 * Shows the notices pending at the moment the dialog is made. It can end in two ways: the list's
 * close signal rejects it and leaves the other notices alone, while the accept button clears the
 * whole centre before the base class handles the click.
 */
#include "statusbarnotificationdialog.h"

#include "statusbarnotificationwidget.h"
#include "utilsnotifications.h"

#include <QKeyEvent>
#include <QToolButton>

StatusbarNotificationDialog::StatusbarNotificationDialog(QWidget *parent)
    : UtilsDialogFrame(parent)
    , notifications(UtilsNotifications::getInstance())
    , notificationList(new StatusbarNotificationWidget)
{
    getAcceptButton()->setText(QStringLiteral("CLEAR ALL"));
    connect(notificationList, &StatusbarNotificationWidget::signalDialogClose, this,
            &StatusbarNotificationDialog::slotClose, Qt::UniqueConnection);
    for (UtilsNotificatonsType type : notifications.getNotificationTypes()) {
        bool found = false;
        const UtilsNotifications::UtilsNotificationItem item
                = notifications.getNotification(type, found);
        // A type for which the centre finds no notice gets no row.
        if (found)
            notificationList->addNotification(item.text, type);
    }
    setContent(notificationList);
}

void StatusbarNotificationDialog::slotClose()
{
    reject();
}

void StatusbarNotificationDialog::on_toolButton_accept_clicked()
{
    notifications.clearAllNotifications();
    UtilsDialogFrame::on_toolButton_accept_clicked();
}

void StatusbarNotificationDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape closes without clearing. Other keys that arrive here, Return and Enter among them,
    // are marked as handled and reach neither the base class nor the parent.
    if (event->key() == Qt::Key_Escape)
        reject();
    else
        event->accept();
}

void StatusbarNotificationDialog::showEvent(QShowEvent *event)
{
    UtilsDialogFrame::showEvent(event);
    // Return and Enter press nothing here: the focus stays on CANCEL, so that a stray Space
    // clears no notice.
    getCancelButton()->setFocus(Qt::OtherFocusReason);
}
