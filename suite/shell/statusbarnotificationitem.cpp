/*
 * Shows one notice as a row: its text, a vertical line, a button and a delimiter below. The row
 * keeps only the notice's type, and a click asks the shared notification centre to carry out that
 * type after the dialog has been told to close.
 */
#include "statusbarnotificationitem.h"

#include "utilsnotifications.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

StatusbarNotificationItem::StatusbarNotificationItem(const QString &text,
                                                     UtilsNotificatonsType type, QWidget *parent)
    : QWidget(parent)
    , notificationType(type)
    , label_Message(new QLabel(this))
    , toolButton_action(new QToolButton(this))
{
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(12);
    // The top margin equals the spacing of 12, so the text has the same room above and below. With
    // no bottom margin, the delimiter line ends the row.
    verticalLayout->setContentsMargins(0, 12, 0, 0);
    auto *horizontalLayout = new QHBoxLayout;
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->addSpacing(12);
    label_Message->setObjectName(QStringLiteral("label_Message"));
    // Plain text keeps Qt from reading a notice as rich text, so a "<" in it appears as written.
    label_Message->setTextFormat(Qt::PlainText);
    label_Message->setAlignment(Qt::AlignCenter);
    // The label takes the spare width, which keeps the line and the button at the right edge.
    label_Message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    label_Message->setText(text);
    horizontalLayout->addWidget(label_Message);
    horizontalLayout->addSpacing(12);
    auto *line_5 = new QFrame(this);
    line_5->setObjectName(QStringLiteral("line_5"));
    line_5->setFrameShape(QFrame::VLine);
    line_5->setMaximumSize(1, 20);
    line_5->setProperty("frame-border-color", "app-frame");
    line_5->setProperty("frame-type", "line-vertical");
    horizontalLayout->addWidget(line_5);
    horizontalLayout->addSpacing(7);
    toolButton_action->setObjectName(QStringLiteral("toolButton_action"));
    toolButton_action->setFixedSize(30, 25);
    toolButton_action->setFocusPolicy(Qt::TabFocus);
    toolButton_action->setToolTip(QStringLiteral("Handle notification"));
    toolButton_action->setProperty("type", "transparent");
    // The padding sets the size of the icon within the button's 30 by 25 pixels: 5 on each side
    // leaves 20 by 15, and 4 under the pointer leaves 22 by 17, so the icon grows slightly and
    // shrinks back when pressed.
    toolButton_action->setStyleSheet(QStringLiteral(
            "QToolButton { image: url(:/images/external_link_yellow.svg); border: 0px; "
            "padding: 5px; }\nQToolButton:hover { padding: 4px; }\n"
            "QToolButton:pressed { padding: 5px; }"));
    horizontalLayout->addWidget(toolButton_action);
    horizontalLayout->addSpacing(7);
    verticalLayout->addLayout(horizontalLayout);
    auto *line_4 = new QFrame(this);
    line_4->setObjectName(QStringLiteral("line_4"));
    line_4->setFrameShape(QFrame::HLine);
    line_4->setFixedHeight(1);
    line_4->setProperty("frame-border-color", "gradient-delimiter");
    line_4->setProperty("frame-type", "line-horizontal");
    verticalLayout->addWidget(line_4);
    // Connects the button to on_toolButton_action_clicked through its object name, which must
    // therefore be set by now.
    QMetaObject::connectSlotsByName(this);
}

void StatusbarNotificationItem::on_toolButton_action_clicked()
{
    // The dialog closes before the centre tells its listeners, which may change the page.
    emit signalDialogClose();
    // The type is read from this row after the signal has returned, so whoever receives the signal
    // must not delete the row on the spot.
    UtilsNotifications::getInstance().executeNotification(notificationType);
}
