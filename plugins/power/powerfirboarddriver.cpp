#include "powerfirboarddriver.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

PowerFirboardDriver::PowerFirboardDriver()
    : PowerDriver(nullptr)
{
    setObjectName(QStringLiteral("PowerFirboardDriver"));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("Outputs"));
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(QStringLiteral("Firboard power module"), page);
    label->setAlignment(Qt::AlignCenter);
    label->setProperty("title", true);
    layout->addWidget(label);
    outputsWidget = page;
}
