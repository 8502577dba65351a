/*
 * Folds a socket's control panel open and closed by animating the maximum height of a list that
 * holds the panel as its one row. The open height is derived from the panel's current needs, and
 * the row, the grid and the animation all take it from the same method. Changes in the panel's
 * needs are caught by an event filter and passed on to the surrounding layout.
 */
#include "powerdockbuswidget.h"

#include "powerdockbuscontrolwidget.h"

#include <QEasingCurve>
#include <QListWidget>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QVBoxLayout>

PowerDockbusWidget::PowerDockbusWidget(QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Form"));
    resize(417, 19);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setProperty("frame-border-color", QStringLiteral("light"));
    auto *item = new QListWidgetItem;
    listItem = item;
    controlWidget = new PowerDockbusControlWidget(this);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    listWidget_dockbusWidget = new QListWidget(this);
    listWidget_dockbusWidget->setObjectName(QStringLiteral("listWidget_dockbusWidget"));
    // A maximum height of 0 is the closed state; setExpanded later moves this same property.
    listWidget_dockbusWidget->setMaximumHeight(0);
    // Never squeezed below its open height by a short socket list: the list scrolls instead.
    listWidget_dockbusWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    listWidget_dockbusWidget->setFocusPolicy(Qt::NoFocus);
    listWidget_dockbusWidget->setFrameShape(QFrame::NoFrame);
    listWidget_dockbusWidget->setLineWidth(0);
    // During the animation the list is shorter than its row, which would otherwise bring up a
    // scroll bar.
    listWidget_dockbusWidget->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget_dockbusWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget_dockbusWidget->setStyleSheet(
            QStringLiteral("QListWidget#listWidget_dockbusWidget \n{ \n    border: 0px;\n}"));
    listWidget_dockbusWidget->setProperty("frame-border-color", QStringLiteral("inner-glow"));
    listWidget_dockbusWidget->setProperty("background-color", QStringLiteral("transparent"));
    layout->addWidget(listWidget_dockbusWidget);
    layout->addStretch();
    item->setSizeHint(QSize(0, expandedHeight()));
    // The item must be in the list before a widget can be set on it. From here the list owns the
    // item, and the control is moved into the list's viewport.
    listWidget_dockbusWidget->addItem(item);
    listWidget_dockbusWidget->setItemWidget(item, controlWidget);
    // The control lies in the list's viewport, outside this widget's layout: a change of its
    // needs (the theme's fonts and padding) reaches this widget's size hints only through here.
    controlWidget->installEventFilter(this);
}

void PowerDockbusWidget::setTitle(const QString &title)
{
    controlWidget->setTitle(title);
    listItem->setData(Qt::AccessibleTextRole, title);
}

QSize PowerDockbusWidget::minimumSizeHint() const
{
    const QSize own = QWidget::minimumSizeHint();
    return {qMax(own.width(), controlWidget->minimumSizeHint().width()), own.height()};
}

bool PowerDockbusWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == controlWidget
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::StyleChange
            || event->type() == QEvent::FontChange))
        updateGeometry();
    // The event is only observed, and the base class lets it go on to the control.
    return QWidget::eventFilter(watched, event);
}

PowerDockbusWidget::~PowerDockbusWidget() = default;

// Takes the larger of the layout's wish and the fixed minimum: with a minimum of 167, a hint of
// 150 gives 167 and a hint of 190 gives 190.
int PowerDockbusWidget::expandedHeight() const
{
    // The control's laid-out height; before the list has placed it, its own geometry is not yet
    // the one it needs.
    return qMax(controlWidget->sizeHint().height(), controlWidget->minimumHeight());
}

void PowerDockbusWidget::setExpanded(bool expand)
{
    const int target = expand ? expandedHeight() : 0;
    // Already at the wanted height, so a repeated call starts no animation.
    if (target == listWidget_dockbusWidget->maximumHeight())
        return;
    auto *animation = new QPropertyAnimation(listWidget_dockbusWidget, "maximumHeight");
    animation->setDuration(kAnimationMs);
    // Starting from the present maximum height lets a reversal halfway continue from where the
    // list stands instead of jumping.
    animation->setStartValue(listWidget_dockbusWidget->maximumHeight());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    // The animation has no parent; this flag makes it delete itself at the end.
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PowerDockbusWidget::resizeEvent(QResizeEvent *event)
{
    // The grid cell follows the new width, so the panel fills the section, and takes its height
    // afresh from the panel.
    listWidget_dockbusWidget->setGridSize(QSize(event->size().width(), expandedHeight()));
    QWidget::resizeEvent(event);
}
