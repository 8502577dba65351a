#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class QToolButton;
class UtilsSidebarItem;

// The column of sidebar items, with a filler kept below the last one. For the keyboard the column
// is one Tab stop, as a list is: Up and Down move the focus through the main buttons and the
// children of the open items, Enter and Space press the button that has it.
class UtilsSidebarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit UtilsSidebarWidget(QWidget *parent);
    ~UtilsSidebarWidget() override;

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

private slots:
    void slotFocusStep(QToolButton *from, int step);
    void slotFocusChanged(QWidget *old, QWidget *now);

private:
    // The buttons the keys can reach, top to bottom: the enabled main buttons and the children
    // of the items whose main button is checked.
    QList<QToolButton *> keyboardButtons() const;
    // Gives the column's one Tab stop to the button with the focus, else to the last one that
    // had it while it can still be reached, else to the shown page's button, else to the first.
    void updateTabStop();

    QList<UtilsSidebarItem *> items;
    QMap<int, UtilsSidebarItem *> itemsById;
    int itemCounter = 0;
    UtilsSidebarItem *lastItem = nullptr;
    UtilsSidebarItem *currentItem = nullptr;
    QWidget *filler;
    // The button the keys were last on, where Tab comes back to while it can be reached.
    QPointer<QToolButton> lastFocused;
};
