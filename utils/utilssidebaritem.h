#pragma once

#include <QMap>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QToolButton;
class UtilsSidebarListWidget;

// One expandable item of the sidebar: a main button over a list of child buttons, one per page.
class UtilsSidebarItem : public QWidget
{
    Q_OBJECT

public:
    // Duration of the list's expand and collapse.
    static constexpr int kExpandMs = 150;
    static constexpr int kChildHeight = 30;

    explicit UtilsSidebarItem(QWidget *parent);

    void setupItem(const QString &caption, const QString &checkedIcon,
                   const QString &uncheckedIcon);
    int addChild(const QString &text, int row);
    void removeChild(int childId);
    // The text of the main button; a screen reader reads it without the spaces that set it off
    // from the icon.
    void setMainText(const QString &text);
    // The text of a child button, which a screen reader reads as the name of its row.
    void setChildText(int childId, const QString &text);
    void selectChild(int childId);
    void collapse();
    void animateChildrenHeight(int target);
    void setIconChecked(bool checked);

    QToolButton *getMainButton() const { return toolButton_main; }
    UtilsSidebarListWidget *getListWidget() const { return listWidget_children; }
    QToolButton *getChildButton(int childId) const { return children.value(childId); }
    // The child buttons top to bottom, as the list shows them.
    QList<QToolButton *> childButtonsInRows() const;
    int getChildrenHeight() const { return childrenHeight; }

signals:
    void SignalItemToggled(UtilsSidebarItem *item, bool checked);
    void SignalChildToggled(int childId, bool checked);
    // Up (step -1) or Down (step 1) pressed on one of this item's buttons, which has the focus.
    void SignalFocusStep(QToolButton *from, int step);
    void SignalChildrenChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void on_toolButton_main_toggled(bool checked);
    void SlotChildButtonToggled(bool checked);

private:
    bool hasChildButtons() const;
    // The list's row that shows `button`, -1 for none.
    int rowOf(const QToolButton *button) const;
    void placeInTabChain(QToolButton *button, int row);
    void takeKeysOf(QToolButton *button);

    QToolButton *toolButton_main;
    UtilsSidebarListWidget *listWidget_children;
    QString iconChecked;
    QString iconUnchecked;
    QButtonGroup *childGroup;
    QMap<int, QToolButton *> children;
    int childCounter = 0;
    int childrenHeight = 0;
    // Whether the item holds the shown page (a checked child, or the item itself when it has
    // none): then its main button stays checked, whatever presses it.
    bool shownPageOpen = false;
};
