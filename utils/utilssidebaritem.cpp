#include "utilssidebaritem.h"

#include "utilssidebarlistwidget.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsDropShadowEffect>
#include <QIcon>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

UtilsSidebarItem::UtilsSidebarItem(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UtilsSidebarItem"));
    resize(309, 58);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);
    auto *holder = new QWidget(this);
    holder->setObjectName(QStringLiteral("widget"));
    verticalLayout->addWidget(holder);
    auto *verticalLayout_2 = new QVBoxLayout(holder);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(0);
    verticalLayout_2->setContentsMargins(0, 0, 0, 0);

    toolButton_main = new QToolButton(holder);
    toolButton_main->setObjectName(QStringLiteral("toolButton_main"));
    toolButton_main->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    toolButton_main->setMinimumSize(0, 58);
    toolButton_main->setIconSize(QSize(25, 25));
    toolButton_main->setCheckable(true);
    toolButton_main->setText(QStringLiteral("PARENT BUTTON"));
    verticalLayout_2->addWidget(toolButton_main);

    listWidget_children = new UtilsSidebarListWidget(holder);
    listWidget_children->setObjectName(QStringLiteral("listWidget_children"));
    listWidget_children->setMaximumSize(16777215, 0);
    listWidget_children->setFrameShape(QFrame::NoFrame);
    listWidget_children->setLineWidth(0);
    listWidget_children->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget_children->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listWidget_children->setSizeAdjustPolicy(QAbstractScrollArea::AdjustIgnored);
    listWidget_children->setAutoScroll(false);
    listWidget_children->setDragDropMode(QAbstractItemView::NoDragDrop);
    listWidget_children->setProperty("showDropIndicator", false);
    listWidget_children->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    listWidget_children->setMovement(QListView::Static);
    listWidget_children->setWrapping(false);
    listWidget_children->setResizeMode(QListView::Fixed);
    listWidget_children->setLayoutMode(QListView::SinglePass);
    listWidget_children->setSpacing(0);
    listWidget_children->setWordWrap(false);
    listWidget_children->setProperty("background-color", QStringLiteral("transparent"));
    listWidget_children->setGridSize(QSize(0, kChildHeight));
    verticalLayout_2->addWidget(listWidget_children);

    childGroup = new QButtonGroup(this);
    connect(toolButton_main, &QToolButton::toggled, this,
            &UtilsSidebarItem::on_toolButton_main_toggled);

    auto *shadow = new QGraphicsDropShadowEffect(toolButton_main);
    shadow->setBlurRadius(8);
    shadow->setOffset(0);
    shadow->setColor(Qt::black);
    toolButton_main->setGraphicsEffect(shadow);
}

void UtilsSidebarItem::setupItem(const QString &caption, const QString &checkedIcon,
                                 const QString &uncheckedIcon)
{
    iconChecked = checkedIcon;
    iconUnchecked = uncheckedIcon;
    setIconChecked(false);
    setMainText(QStringLiteral(" ") + caption);
    toolButton_main->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolButton_main->setStyleSheet(QStringLiteral(
            "padding-left: 9px; padding-right: 0px;padding-top: 1px; padding-bottom: 1px;"));
    toolButton_main->setIconSize(QSize(21, 21));
    toolButton_main->setProperty("sidebarItem-elementType", QStringLiteral("main-button"));
    // The sidebar widget hands the one Tab stop of the column round its buttons.
    toolButton_main->setFocusPolicy(Qt::NoFocus);
    takeKeysOf(toolButton_main);
    setStyleSheet(styleSheet()); // match the new property
}

void UtilsSidebarItem::placeInTabChain(QToolButton *button, int row)
{
    // Made without a parent, the button joins the window's Tab chain at its end, after the pages
    // created since the column: it goes back beside the button above it, where it is on screen.
    QWidget *above = row > 0 ? listWidget_children->itemWidget(listWidget_children->item(row - 1))
                             : nullptr;
    if (!above)
        above = toolButton_main;
    // The chain is only reordered between widgets that take the focus.
    const Qt::FocusPolicy abovePolicy = above->focusPolicy();
    above->setFocusPolicy(Qt::TabFocus);
    button->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(above, button);
    above->setFocusPolicy(abovePolicy);
}

void UtilsSidebarItem::takeKeysOf(QToolButton *button)
{
    button->installEventFilter(this);
}

bool UtilsSidebarItem::eventFilter(QObject *watched, QEvent *event)
{
    auto *button = qobject_cast<QToolButton *>(watched);
    if (!button || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QWidget::eventFilter(watched, event);
    switch (key->key()) {
    // A button's own arrow keys move the focus along the Tab chain, or check the next button of
    // an exclusive group, which would show a page: here they move through the column, as in a
    // list.
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit SignalFocusStep(button, key->key() == Qt::Key_Up ? -1 : 1);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!key->isAutoRepeat())
            button->click();
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

QList<QToolButton *> UtilsSidebarItem::childButtonsInRows() const
{
    QList<QToolButton *> buttons;
    for (int row = 0; row < listWidget_children->count(); ++row) {
        auto *button = qobject_cast<QToolButton *>(
                listWidget_children->itemWidget(listWidget_children->item(row)));
        if (button && children.key(button, -1) >= 0)
            buttons.append(button);
    }
    return buttons;
}

int UtilsSidebarItem::addChild(const QString &text, int row)
{
    auto *button = new QToolButton;
    button->setText(text);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setMinimumHeight(kChildHeight);
    // Set before the list takes the button and polishes it, so that style-sheet rules on the
    // properties apply from the start.
    button->setProperty("sidebarItem-elementType", QStringLiteral("child-button"));
    button->setProperty("sidebarItem-elementActionStatus", QStringLiteral("action-exist"));
    auto *listItem = new QListWidgetItem;
    // The list's rows are drawn by the buttons; a screen reader reads the rows themselves.
    listItem->setData(Qt::AccessibleTextRole, text);
    listWidget_children->insertItem(qBound(0, row, listWidget_children->count()), listItem);
    listWidget_children->setItemWidget(listItem, button);
    button->setCheckable(true);
    placeInTabChain(button, listWidget_children->row(listItem));
    button->setFocusPolicy(Qt::NoFocus);
    takeKeysOf(button);
    childGroup->addButton(button);
    connect(button, &QToolButton::toggled, this, &UtilsSidebarItem::SlotChildButtonToggled);
    setStyleSheet(styleSheet());

    // Every row is one grid cell high, whatever size the button has before it is first laid out.
    childrenHeight += kChildHeight;
    if (listWidget_children->maximumHeight() != 0)
        animateChildrenHeight(childrenHeight);
    children.insert(++childCounter, button);
    emit SignalChildrenChanged();
    return childCounter;
}

void UtilsSidebarItem::removeChild(int childId)
{
    QToolButton *button = children.value(childId);
    if (!button)
        return;
    const int row = rowOf(button);
    if (row < 0)
        return;
    if (button->isChecked()) {
        // A checked child keeps the item open; unchecking it first lets the item close once
        // its page is gone.
        const bool exclusive = childGroup->exclusive();
        childGroup->setExclusive(false);
        button->setChecked(false);
        childGroup->setExclusive(exclusive);
    }
    // The button goes later; the keys stay in the column, on its item.
    if (button->hasFocus())
        toolButton_main->setFocus(Qt::OtherFocusReason);
    children.remove(childId);
    childrenHeight -= kChildHeight;
    if (listWidget_children->maximumHeight() != 0)
        animateChildrenHeight(childrenHeight);
    delete listWidget_children->takeItem(row);
    childGroup->removeButton(button);
    button->deleteLater();
    emit SignalChildrenChanged();
}

void UtilsSidebarItem::setMainText(const QString &text)
{
    toolButton_main->setText(text);
    toolButton_main->setAccessibleName(text.trimmed());
}

void UtilsSidebarItem::setChildText(int childId, const QString &text)
{
    QToolButton *button = children.value(childId);
    if (!button)
        return;
    button->setText(text);
    if (QListWidgetItem *listItem = listWidget_children->item(rowOf(button)))
        listItem->setData(Qt::AccessibleTextRole, text);
}

int UtilsSidebarItem::rowOf(const QToolButton *button) const
{
    for (int row = 0; row < listWidget_children->count(); ++row) {
        if (listWidget_children->itemWidget(listWidget_children->item(row)) == button)
            return row;
    }
    return -1;
}

void UtilsSidebarItem::selectChild(int childId)
{
    toolButton_main->setChecked(true);
    if (QToolButton *button = children.value(childId))
        button->setChecked(true);
}

void UtilsSidebarItem::collapse()
{
    shownPageOpen = false;
    if (toolButton_main->isChecked())
        toolButton_main->setChecked(false);
    for (int row = 0; row < listWidget_children->count(); ++row) {
        auto *button = qobject_cast<QToolButton *>(
                listWidget_children->itemWidget(listWidget_children->item(row)));
        if (!button)
            continue;
        if (button->isChecked()) {
            button->setChecked(false);
            break;
        }
    }
}

void UtilsSidebarItem::animateChildrenHeight(int target)
{
    if (listWidget_children->maximumHeight() == target)
        return;
    auto *animation
            = new QPropertyAnimation(listWidget_children, "maximumHeight", listWidget_children);
    animation->setDuration(kExpandMs);
    animation->setStartValue(listWidget_children->maximumHeight());
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void UtilsSidebarItem::setIconChecked(bool checked)
{
    const QPixmap pixmap(checked ? iconChecked : iconUnchecked);
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Active, QIcon::Off);
    icon.addPixmap(pixmap, QIcon::Disabled, QIcon::Off);
    toolButton_main->setIcon(icon);
}

bool UtilsSidebarItem::hasChildButtons() const
{
    return !children.isEmpty();
}

void UtilsSidebarItem::on_toolButton_main_toggled(bool checked)
{
    // The item of the shown page stays open: its button keeps the keys' way through the
    // column, but a press on it changes nothing.
    if (!checked && shownPageOpen) {
        const QSignalBlocker blocker(toolButton_main);
        toolButton_main->setChecked(true);
        return;
    }
    if (!checked) {
        // The children close: a child that had the keys hands them to its item.
        QWidget *focus = QApplication::focusWidget();
        if (focus && listWidget_children->isAncestorOf(focus))
            toolButton_main->setFocus(Qt::OtherFocusReason);
        emit SignalItemToggled(this, false);
    }
    if (hasChildButtons()) {
        animateChildrenHeight(checked ? childrenHeight : 0);
        childGroup->setExclusive(checked);
    } else if (checked) {
        shownPageOpen = true;
        emit SignalItemToggled(this, true);
    }
    setIconChecked(checked);
}

void UtilsSidebarItem::SlotChildButtonToggled(bool checked)
{
    shownPageOpen = checked;
    emit SignalItemToggled(this, checked);
    auto *button = qobject_cast<QToolButton *>(sender());
    emit SignalChildToggled(children.key(button, -1), checked);
}
