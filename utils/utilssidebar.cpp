/*
 * Links the buttons of a sidebar to the pages of a stack, as one shared object reached through
 * getInstance. The list of connections ties each page to the item id and child id of its button,
 * and lookups in both directions go through it. updateConnection adds, swaps or removes a page.
 * Showing a page starts at its button: slotShowWidget asks the sidebar widget to show the child,
 * and slotSidebarChildToggled, on a checked toggle, makes the page current in the stack and emits
 * signalWidgetShown.
 */
#include "utilssidebar.h"

#include "utilssidebaritem.h"
#include "utilssidebarwidget.h"
#include "utilsstackedwidget.h"


namespace {
UtilsSidebar *instance = nullptr;
}

UtilsSidebar::UtilsSidebar(QWidget *parent)
    : QObject(nullptr)
    , sidebarWidget(new UtilsSidebarWidget(parent))
    , stackedWidget(new UtilsStackedWidget(parent, true))
{
    connect(sidebarWidget, &UtilsSidebarWidget::SignalChildToggled, this,
            &UtilsSidebar::slotSidebarChildToggled);
    sidebarWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    itemTarget = sidebarWidget->addItem(QStringLiteral("TARGET"),
                                        QStringLiteral(":/images/target_mcu_light.svg"),
                                        QStringLiteral(":/images/target_mcu_yellow.svg"));
    itemHalvane = sidebarWidget->addItem(QStringLiteral("BRISKTAP"),
                                         QStringLiteral(":/images/brisktap_device_light.svg"),
                                         QStringLiteral(":/images/brisktap_device_yellow.svg"));
    itemPower = sidebarWidget->addItem(QStringLiteral("POWER"),
                                       QStringLiteral(":/images/power_light.svg"),
                                       QStringLiteral(":/images/power_yellow.svg"));
    itemOptions = sidebarWidget->addItem(QStringLiteral("OPTIONS"),
                                         QStringLiteral(":/images/options_light.svg"),
                                         QStringLiteral(":/images/options_yellow.svg"));
    itemHelp = sidebarWidget->addItem(QStringLiteral("HELP"),
                                      QStringLiteral(":/images/info_light.svg"),
                                      QStringLiteral(":/images/info_yellow.svg"));
    // Set last: getInstance builds a sidebar whenever this is null, so a call to it from within
    // the constructor before this line would start a second one.
    instance = this;
}

UtilsSidebar::~UtilsSidebar()
{
    if (sidebarWidget)
        sidebarWidget->deleteLater();
    if (stackedWidget)
        stackedWidget->deleteLater();
    connections.clear();
    // Only the registered sidebar clears the pointer, after which the next getInstance call builds
    // a new one.
    if (instance == this)
        instance = nullptr;
}

UtilsSidebar *UtilsSidebar::getInstance(QWidget *parent)
{
    // The constructor registers the new object in instance, so the result of new is not kept here.
    // The parent matters only to the call that builds the sidebar; later calls ignore it.
    if (!instance)
        new UtilsSidebar(parent);
    return instance;
}

UtilsSidebarWidget *UtilsSidebar::getSidebarWidget() const
{
    return sidebarWidget;
}

UtilsStackedWidget *UtilsSidebar::getUtilsStackedWidget() const
{
    return stackedWidget;
}

// The two widgets choose the action: only a new one is added, a new and an old one are swapped,
// only an old one is removed, and with neither nothing happens. A swap ignores position and
// itemId, because the page keeps its button. The result is the new widget, so it is null after a
// removal.
QWidget *UtilsSidebar::updateConnection(QWidget *widget, QWidget *oldWidget, int position,
                                        int itemId)
{
    if (widget && !oldWidget)
        addConnection(widget, position, itemId);
    else if (widget && oldWidget)
        replaceConnection(oldWidget, widget);
    else if (oldWidget)
        removeConnection(oldWidget);
    return widget;
}

void UtilsSidebar::addConnection(QWidget *widget, int position, int itemId)
{
    if (!sidebarWidget || !stackedWidget)
        return;
    stackedWidget->addWidget(widget);
    // A page whose item id no item has is recorded under the item that took its button, so that
    // the button and slotShowWidget reach it.
    int usedItemId = itemId;
    // The sidebar gets the page's object name for the new child, so that name has to be set before
    // the page is added; setCaption can change the text later.
    const int childId
            = sidebarWidget->addChild(widget->objectName(), itemId, position, &usedItemId);
    connections.append(Connection{widget, usedItemId, childId});
}

void UtilsSidebar::removeConnection(QWidget *widget)
{
    const qsizetype index = indexOf(widget);
    if (index < 0)
        return;
    const Connection connection = connections.at(index);
    // Taking a page out of the stack does not delete it, hence the deleteLater below, which leaves
    // the page alive until control is back in the event loop.
    if (stackedWidget)
        stackedWidget->removeWidget(widget);
    widget->deleteLater();
    if (sidebarWidget)
        sidebarWidget->removeChild(connection.itemId, connection.childId);
    connections.removeAt(index);
}

void UtilsSidebar::replaceConnection(QWidget *oldWidget, QWidget *widget)
{
    const qsizetype index = indexOf(oldWidget);
    if (index < 0 || !stackedWidget)
        return;
    // Asked before the removal, since afterwards the old page is no longer the stack's current
    // one.
    const bool wasShown = stackedWidget->currentWidget() == oldWidget;
    if (stackedWidget->indexOf(oldWidget) >= 0) {
        stackedWidget->removeWidget(oldWidget);
        oldWidget->deleteLater();
    }
    stackedWidget->addWidget(widget);
    // The page's child button stays checked, so the stack must show its new page at once.
    if (wasShown)
        static_cast<QStackedWidget *>(stackedWidget.data())->setCurrentWidget(widget);
    // Only the page changes: the item id and child id stay, so the same button now leads to the
    // new page.
    connections[index].widget = widget;
}

void UtilsSidebar::setCaption(QWidget *widget, QString caption)
{
    int itemId = -1;
    int childId = -1;
    getIdsFromMap(widget, &itemId, &childId);
    if (!sidebarWidget || itemId < 0 || childId < 0)
        return;
    if (UtilsSidebarItem *item = sidebarWidget->getItem(itemId))
        item->setChildText(childId, caption);
}

void UtilsSidebar::setCaptionForMainButton(int itemId, QString caption)
{
    if (!sidebarWidget)
        return;
    if (UtilsSidebarItem *item = sidebarWidget->getItem(itemId))
        item->setMainText(caption);
}

void UtilsSidebar::slotShowWidget(QWidget *widget)
{
    int itemId = -1;
    int childId = -1;
    getIdsFromMap(widget, &itemId, &childId);
    if (!sidebarWidget || itemId < 0 || childId < 0)
        return;
    sidebarWidget->showChild(itemId, childId);
}

void UtilsSidebar::slotSidebarChildToggled(int itemId, int childId, bool checked)
{
    // A button that becomes unchecked picks no page; the stack changes only for the one that
    // becomes checked.
    if (!checked || !stackedWidget)
        return;
    QWidget *page = getWidgetFromMap(itemId, childId);
    if (!page)
        return;
    stackedWidget->setCurrentWidget(page);
    emit signalWidgetShown(page);
}

QWidget *UtilsSidebar::getWidgetFromMap(int itemId, int childId) const
{
    for (const Connection &connection : connections) {
        if (connection.itemId == itemId && connection.childId == childId)
            return connection.widget;
    }
    return nullptr;
}

// Both ids are -1 for a page without a connection, which setCaption and slotShowWidget take as the
// sign to do nothing.
void UtilsSidebar::getIdsFromMap(QWidget *widget, int *itemId, int *childId) const
{
    const qsizetype index = indexOf(widget);
    *itemId = index < 0 ? -1 : connections.at(index).itemId;
    *childId = index < 0 ? -1 : connections.at(index).childId;
}

qsizetype UtilsSidebar::indexOf(QWidget *widget) const
{
    // Null is answered before the search, so it cannot match an entry.
    if (!widget)
        return -1;
    for (qsizetype i = 0; i < connections.size(); ++i) {
        if (connections.at(i).widget == widget)
            return i;
    }
    return -1;
}
