/*
 * Swallows wheel events at the viewport, where Qt delivers them first, so turning the wheel cannot
 * shift the child buttons' rows.
 */
#include "utilssidebarlistwidget.h"

#include <QEvent>

UtilsSidebarListWidget::UtilsSidebarListWidget(QWidget *parent)
    : QListWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
    viewport()->installEventFilter(this);
}

bool UtilsSidebarListWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::Wheel) {
        event->accept();
        return true;
    }
    return QListWidget::eventFilter(watched, event);
}
