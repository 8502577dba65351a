#include "updateswidget.h"

#include <QLabel>
#include <QVBoxLayout>

UpdatesWidget::UpdatesWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("Updates"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("Updates"), this);
    title->setProperty("font-size", "level4");
    layout->addWidget(title);
    layout->addStretch(1);
}
