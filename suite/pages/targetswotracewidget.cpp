#include "targetswotracewidget.h"

#include <QLabel>
#include <QVBoxLayout>

TargetSwoTraceWidget::TargetSwoTraceWidget(QWidget *parent, HalvaneInterface *engine_)
    : QWidget(parent)
    , engine(engine_)
{
    setObjectName(QStringLiteral("SWO Trace"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("SWO Trace"), this);
    title->setProperty("font-size", "level4");
    layout->addWidget(title);
    layout->addStretch(1);
}
