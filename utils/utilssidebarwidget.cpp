/*
 * Stacks the items and keeps two states in step: which item is current, and which button holds the
 * single Tab stop. Toggle signals from an item make it current and collapse the others, and child
 * toggles are passed on with the item's id added. Focus changes, key steps and changes to items or
 * children all end in updateTabStop, which works out the stop afresh from the buttons that can be
 * reached.
 */
#include "utilssidebarwidget.h"

#include "utilssidebaritem.h"

#include <QApplication>
#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

UtilsSidebarWidget::UtilsSidebarWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UtilsSidebarWidget"));
    resize(342, 296);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setWindowTitle(QStringLiteral("Form"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(0);
    verticalLayout->setContentsMargins(0, 0, 0, 0);

    filler = new QWidget(this);
    filler->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    filler->setProperty("sidebarItem-elementType", QStringLiteral("main-button"));
    filler->setProperty("border-radius", false);
    verticalLayout->addWidget(filler);
    installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &UtilsSidebarWidget::slotFocusChanged);
}

UtilsSidebarWidget::~UtilsSidebarWidget()
{
    // The buttons go with the QWidget part, and a button with the focus reports its loss then.
    disconnect(qApp, nullptr, this, nullptr);
}

int UtilsSidebarWidget::addItem(const QString &caption, const QString &uncheckedIcon,
                                const QString &checkedIcon)
{
    auto *item = new UtilsSidebarItem(this);
    connect(item, &UtilsSidebarItem::SignalItemToggled, this, &UtilsSidebarWidget::SlotItemToggled);
    connect(item, &UtilsSidebarItem::SignalChildToggled, this,
            &UtilsSidebarWidget::SlotChildToggled);
    connect(item, &UtilsSidebarItem::SignalFocusStep, this, &UtilsSidebarWidget::slotFocusStep);
    // Queued: a toggle runs through several items before the column is settled.
    connect(item, &UtilsSidebarItem::SignalItemToggled, this,
            &UtilsSidebarWidget::updateTabStop, Qt::QueuedConnection);
    connect(item, &UtilsSidebarItem::SignalChildrenChanged, this,
            &UtilsSidebarWidget::updateTabStop, Qt::QueuedConnection);
    // The counter is raised before use, so the first item gets id 1 and ids are never handed out
    // twice.
    itemsById.insert(++itemCounter, item);
    item->setupItem(caption, checkedIcon, uncheckedIcon);
    items.append(item);
    // The layout only appends here, so the filler is taken out and put back to stay below the new
    // item.
    layout()->removeWidget(filler);
    layout()->addWidget(item);
    layout()->addWidget(filler);
    lastItem = item;
    updateTabStop();
    return itemCounter;
}

int UtilsSidebarWidget::addChild(const QString &text, int itemId, int position, int *usedItemId)
{
    if (usedItemId)
        *usedItemId = itemId;
    if (position < 0)
        return -1;
    // An unknown id falls back to the newest item: with items 1 to 5, itemId 9 puts the button in
    // item 5 and usedItemId becomes 5. The result is -1 only for a negative position or when there
    // are no items yet.
    UtilsSidebarItem *item = itemsById.value(itemId, lastItem);
    if (!item)
        return -1;
    if (usedItemId)
        *usedItemId = itemsById.key(item, itemId);
    return item->addChild(text, position);
}

void UtilsSidebarWidget::showChild(int itemId, int childId)
{
    if (UtilsSidebarItem *item = itemsById.value(itemId))
        item->selectChild(childId);
}

void UtilsSidebarWidget::removeChild(int itemId, int childId)
{
    if (UtilsSidebarItem *item = itemsById.value(itemId))
        item->removeChild(childId);
}

void UtilsSidebarWidget::collapseOtherItems()
{
    for (UtilsSidebarItem *item : std::as_const(items)) {
        if (item != currentItem)
            item->collapse();
    }
}

void UtilsSidebarWidget::SlotItemToggled(UtilsSidebarItem *item, bool checked)
{
    if (!checked)
        return;
    // Set before collapsing, since collapseOtherItems spares only currentItem. The collapses emit
    // further toggles with checked false, which return above and leave currentItem alone.
    currentItem = item;
    collapseOtherItems();
}

void UtilsSidebarWidget::SlotChildToggled(int childId, bool checked)
{
    // The child id means nothing without its item, and the item is known only through sender(), so
    // this slot has to be reached by a signal; otherwise the item id comes out as -1.
    auto *item = qobject_cast<UtilsSidebarItem *>(sender());
    emit SignalChildToggled(itemsById.key(item, -1), childId, checked);
}

bool UtilsSidebarWidget::eventFilter(QObject *watched, QEvent *event)
{
    // Opening an item that has children does not make it current until a child is checked, so
    // items opened just to look inside close again when the pointer leaves.
    if (watched == this && event->type() == QEvent::Leave) {
        collapseOtherItems();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QList<QToolButton *> UtilsSidebarWidget::keyboardButtons() const
{
    QList<QToolButton *> buttons;
    for (UtilsSidebarItem *item : items) {
        QToolButton *main = item->getMainButton();
        if (main->isEnabled())
            buttons.append(main);
        // Children count by the open state alone, so those of an open item stay reachable even if
        // its main button is disabled.
        if (main->isChecked())
            buttons.append(item->childButtonsInRows());
    }
    return buttons;
}

void UtilsSidebarWidget::updateTabStop()
{
    const QList<QToolButton *> buttons = keyboardButtons();
    auto *focus = qobject_cast<QToolButton *>(QApplication::focusWidget());
    QToolButton *stop = nullptr;
    if (buttons.contains(focus))
        stop = focus;
    else if (buttons.contains(lastFocused.data()))
        stop = lastFocused;
    // Reached with no stop when neither the focused nor the last focused button is reachable; the
    // first checked child in an open item then wins.
    for (UtilsSidebarItem *item : std::as_const(items)) {
        for (QToolButton *child : item->childButtonsInRows()) {
            if (!stop && child->isChecked() && buttons.contains(child))
                stop = child;
        }
    }
    if (!stop && !buttons.isEmpty())
        stop = buttons.first();
    // Every button is cleared first, so at most one in the column accepts Tab.
    for (UtilsSidebarItem *item : std::as_const(items)) {
        item->getMainButton()->setFocusPolicy(Qt::NoFocus);
        for (QToolButton *child : item->childButtonsInRows())
            child->setFocusPolicy(Qt::NoFocus);
    }
    // Tab focus only: a click on the column leaves the keys where they were.
    if (stop)
        stop->setFocusPolicy(Qt::TabFocus);
}

void UtilsSidebarWidget::slotFocusStep(QToolButton *from, int step)
{
    const QList<QToolButton *> buttons = keyboardButtons();
    const qsizetype at = buttons.indexOf(from);
    // A button that is not in the list leads to the first one. Otherwise the step does not wrap:
    // Up from index 0 gives -1 and Down from the last gives size(), and both leave the focus in
    // place.
    const qsizetype next = at < 0 ? 0 : at + step;
    if (next < 0 || next >= buttons.size())
        return;
    QToolButton *to = buttons.at(next);
    lastFocused = to;
    updateTabStop();
    // The focus change comes back through slotFocusChanged, which moves the Tab stop to this
    // button; the update above still saw the old focus.
    to->setFocus(Qt::TabFocusReason);
}

void UtilsSidebarWidget::slotFocusChanged(QWidget *, QWidget *now)
{
    // Focus going elsewhere leaves lastFocused and the stop untouched, so Tab returns to the same
    // button.
    if (!now || !isAncestorOf(now))
        return;
    if (auto *button = qobject_cast<QToolButton *>(now))
        lastFocused = button;
    updateTabStop();
}
