/*
 * Builds the frame of the notification list once, a title and two horizontal lines around an items
 * area, and then fills it a row at a time. The constructor keeps just the layout of the items
 * area, and each added notice becomes a row at its end, in the order of the calls. A row's request
 * to close the dialog comes out again as this widget's own signal, so the owner connects once,
 * however many rows there are.
 */
#include "statusbarnotificationwidget.h"

#include "statusbarnotificationitem.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

StatusbarNotificationWidget::StatusbarNotificationWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(400, 140);
    setMinimumWidth(400);
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    verticalLayout->setSpacing(0);

    auto *label_titleDialog = new QLabel(QStringLiteral("Notifications"), this);
    label_titleDialog->setObjectName(QStringLiteral("label_titleDialog"));
    label_titleDialog->setAlignment(Qt::AlignCenter);
    label_titleDialog->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A dynamic property has no effect by itself: it is there for style sheet rules that select on
    // its name and value.
    label_titleDialog->setProperty("title", true);
    verticalLayout->addWidget(label_titleDialog);
    verticalLayout->addSpacing(8);
    auto *line_5 = new QFrame(this);
    line_5->setObjectName(QStringLiteral("line_5"));
    line_5->setFrameShape(QFrame::HLine);
    line_5->setFixedHeight(1);
    line_5->setProperty("frame-type", "line-horizontal");
    line_5->setProperty("frame-border-color", "gray_level4");
    verticalLayout->addWidget(line_5);
    verticalLayout->addSpacing(24);

    auto *widget_notificationItems = new QWidget(this);
    widget_notificationItems->setObjectName(QStringLiteral("widget_notificationItems"));
    widget_notificationItems->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    itemsLayout = new QVBoxLayout(widget_notificationItems);
    itemsLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    itemsLayout->setContentsMargins(24, 0, 24, 0);
    itemsLayout->setSpacing(0);
    // This line is the first entry of the items layout, so rows added later always fall below it.
    auto *line_4 = new QFrame(widget_notificationItems);
    line_4->setObjectName(QStringLiteral("line_4"));
    line_4->setFrameShape(QFrame::HLine);
    line_4->setFixedHeight(1);
    line_4->setProperty("frame-border-color", "gradient-delimiter");
    line_4->setProperty("frame-type", "line-horizontal");
    itemsLayout->addWidget(line_4);
    verticalLayout->addWidget(widget_notificationItems);
    verticalLayout->addSpacing(12);
    // The stretch factor draws spare height to the bottom, which keeps the rows packed under the
    // title.
    verticalLayout->addStretch(1);
}

void StatusbarNotificationWidget::addNotification(const QString &text, UtilsNotificatonsType type)
{
    auto *item = new StatusbarNotificationItem(text, type, this);
    // Signal to signal: the row's request passes straight through without a slot here.
    connect(item, &StatusbarNotificationItem::signalDialogClose, this,
            &StatusbarNotificationWidget::signalDialogClose);
    itemsLayout->addWidget(item);
}
