#include "aboutwidget.h"

#include <QLabel>
#include <QVBoxLayout>

AboutWidget::AboutWidget(QWidget *parent, const QMap<QString, QString> *versions_)
    : QWidget(parent)
    , versions(versions_)
{
    setObjectName(QStringLiteral("About"));
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(QStringLiteral("BRISKTAP Suite"), this);
    title->setProperty("font-size", "level5");
    layout->addWidget(title);
    auto *version = new QLabel(QStringLiteral("Version: 1.7.5"), this);
    version->setProperty("title", true);
    layout->addWidget(version);
    layout->addStretch(1);
}
