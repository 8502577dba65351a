#include "utilstabwidget.h"

#include <QResizeEvent>
#include <QTabBar>

UtilsTabWidget::UtilsTabWidget(QWidget *parent)
    : QTabWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("UtilsTabWidget"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("TabWidget"));
}

void UtilsTabWidget::resizeEvent(QResizeEvent *event)
{
    tabBar()->setFixedWidth(event->size().width());
    QTabWidget::resizeEvent(event);
}
