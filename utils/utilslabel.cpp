/*
 * Each handler lets QLabel process the event first and then emits the matching signal, so
 * receivers run after the label's own handling.
 */
#include "utilslabel.h"

UtilsLabel::UtilsLabel(QWidget *parent, Qt::WindowFlags flags)
    : QLabel(parent, flags)
{ }

void UtilsLabel::enterEvent(QEnterEvent *event)
{
    QLabel::enterEvent(event);
    emit signalEnter();
}

void UtilsLabel::leaveEvent(QEvent *event)
{
    QLabel::leaveEvent(event);
    emit signalLeave();
}

void UtilsLabel::mousePressEvent(QMouseEvent *event)
{
    QLabel::mousePressEvent(event);
    emit signalClicked();
}
