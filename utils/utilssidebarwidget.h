#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class UtilsSidebarItem;

// The column of sidebar items, with a filler kept below the last one.
class UtilsSidebarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UtilsSidebarWidget(QWidget *parent);

    int addItem(const QString &caption, const QString &uncheckedIcon, const QString &checkedIcon);
    // `usedItemId` receives the id of the item that took the button (the last item added when no
    // item has `itemId`).
    int addChild(const QString &text, int itemId, int position, int *usedItemId = nullptr);
    void showChild(int itemId, int childId);
    void removeChild(int itemId, int childId);
    void collapseOtherItems();

    UtilsSidebarItem *getItem(int itemId) const { return itemsById.value(itemId); }

signals:
    void SignalChildToggled(int itemId, int childId, bool checked);

public slots:
    void SlotItemToggled(UtilsSidebarItem *item, bool checked);
    void SlotChildToggled(int childId, bool checked);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<UtilsSidebarItem *> items;
    QMap<int, UtilsSidebarItem *> itemsById;
    int itemCounter = 0;
    UtilsSidebarItem *lastItem = nullptr;
    UtilsSidebarItem *currentItem = nullptr;
    QWidget *filler;
};
