#include "utilssidebarwidget.h"

#include "utilssidebaritem.h"

#include <QEvent>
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
}

int UtilsSidebarWidget::addItem(const QString &caption, const QString &uncheckedIcon,
                                const QString &checkedIcon)
{
    auto *item = new UtilsSidebarItem(this);
    connect(item, &UtilsSidebarItem::SignalItemToggled, this, &UtilsSidebarWidget::SlotItemToggled);
    connect(item, &UtilsSidebarItem::SignalChildToggled, this,
            &UtilsSidebarWidget::SlotChildToggled);
    itemsById.insert(++itemCounter, item);
    item->setupItem(caption, checkedIcon, uncheckedIcon);
    items.append(item);
    layout()->removeWidget(filler);
    layout()->addWidget(item);
    layout()->addWidget(filler);
    lastItem = item;
    return itemCounter;
}

int UtilsSidebarWidget::addChild(const QString &text, int itemId, int position, int *usedItemId)
{
    if (usedItemId)
        *usedItemId = itemId;
    if (position < 0)
        return -1;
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
    currentItem = item;
    collapseOtherItems();
}

void UtilsSidebarWidget::SlotChildToggled(int childId, bool checked)
{
    auto *item = qobject_cast<UtilsSidebarItem *>(sender());
    emit SignalChildToggled(itemsById.key(item, -1), childId, checked);
}

bool UtilsSidebarWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == this && event->type() == QEvent::Leave) {
        collapseOtherItems();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
