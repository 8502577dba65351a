/*
 * Declares the table that links a page widget to the sidebar button standing for it, keyed by item
 * id and child id. Pages enter, change and leave through updateConnection, while the two map
 * lookups are declared for either direction: ids to page, and page to ids. The five item ids are
 * plain stored numbers that a caller sets after creating the items.
 */
#pragma once

#include "brisktaputils_global.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;
class UtilsSidebarWidget;
class UtilsStackedWidget;

// The process-wide side navigation: five expandable items whose child buttons stand for pages,
// and the animated stack that shows those pages.
class BRISKTAP_UTILS_EXPORT UtilsSidebar : public QObject
{
    Q_OBJECT

public:
    explicit UtilsSidebar(QWidget *parent);
    ~UtilsSidebar() override;

    static UtilsSidebar *getInstance(QWidget *parent);

    UtilsSidebarWidget *getSidebarWidget() const;
    UtilsStackedWidget *getUtilsStackedWidget() const;

    int getSidebarItemId_target() const { return itemTarget; }
    int getSidebarItemId_halvane() const { return itemHalvane; }
    int getSidebarItemId_power() const { return itemPower; }
    int getSidebarItemId_options() const { return itemOptions; }
    int getSidebarItemId_help() const { return itemHelp; }
    void setSidebarItemId_target(int id) { itemTarget = id; }
    void setSidebarItemId_halvane(int id) { itemHalvane = id; }
    void setSidebarItemId_power(int id) { itemPower = id; }
    void setSidebarItemId_options(int id) { itemOptions = id; }
    void setSidebarItemId_help(int id) { itemHelp = id; }

    // Adds (oldWidget null), replaces (both set) or removes (widget null) a page; returns widget.
    QWidget *updateConnection(QWidget *widget, QWidget *oldWidget, int position, int itemId);
    void setCaption(QWidget *widget, QString caption);
    void setCaptionForMainButton(int itemId, QString caption);

signals:
    void signalWidgetShown(QWidget *widget);

public slots:
    void slotShowWidget(QWidget *widget);

private slots:
    void slotSidebarChildToggled(int itemId, int childId, bool checked);

private:
    // Child ids count up separately inside each item, from 1, so childId 1 can exist under several
    // items; only the pair with itemId identifies a button.
    struct Connection
    {
        // Becomes null by itself when the page is destroyed, so an entry can outlive its widget
        // and needs a null check.
        QPointer<QWidget> widget;
        int itemId;
        int childId;
    };

    void addConnection(QWidget *widget, int position, int itemId);
    void removeConnection(QWidget *widget);
    void replaceConnection(QWidget *oldWidget, QWidget *widget);
    QWidget *getWidgetFromMap(int itemId, int childId) const;
    void getIdsFromMap(QWidget *widget, int *itemId, int *childId) const;
    qsizetype indexOf(QWidget *widget) const;

    QPointer<UtilsSidebarWidget> sidebarWidget;
    QPointer<UtilsStackedWidget> stackedWidget;
    // UtilsSidebarWidget::addItem hands out ids from 1, so -1 matches no item; addChild given it
    // falls back to the last item added.
    int itemTarget = -1;
    int itemHalvane = -1;
    int itemPower = -1;
    int itemOptions = -1;
    int itemHelp = -1;
    QList<Connection> connections;
};
