#include "utilshelpcontextmenu.h"

#include "utilshelpassistant.h"

#include <QAction>

UtilsHelpContextMenu::UtilsHelpContextMenu(QWidget *widget_, QString keyword_)
    : QMenu(widget_)
    , keyword(std::move(keyword_))
    , widget(widget_)
{
    widget_->setContextMenuPolicy(Qt::CustomContextMenu);
    action = new QAction(QStringLiteral("Help"), widget_);
    // Not with this menu as the receiver: a menu drops every connection from an action to itself
    // when the action leaves it, which clear() does each time the menu opens.
    QPointer<UtilsHelpContextMenu> menu(this);
    connect(action, &QAction::triggered, action, [menu](bool checked) {
        if (menu)
            menu->slotCallHelpAssistant(checked);
    });
    connect(widget_, &QWidget::customContextMenuRequested, this,
            &UtilsHelpContextMenu::slotShowContextMenu);
}

UtilsHelpContextMenu::~UtilsHelpContextMenu()
{
    if (action)
        action->deleteLater();
}

void UtilsHelpContextMenu::slotShowContextMenu(const QPoint &position)
{
    clear();
    addAction(action);
    exec(widget ? widget->mapToGlobal(position) : position);
}

void UtilsHelpContextMenu::slotCallHelpAssistant(bool)
{
    emit UtilsHelpAssistant::getInstance()->signalOpenHelpKeyword(keyword);
}
