#include "splashwidget.h"

#include <QDate>
#include <QLabel>

SplashWidget::SplashWidget(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(533, 313);
    auto *version = new QLabel(QStringLiteral("1.7.5"), this);
    version->setObjectName(QStringLiteral("label_version"));
    version->setStyleSheet(QStringLiteral(
            "font-family: \"Ubuntu\"; font-size: 13px; color: hsva( 220.0, 3.0%, 30.0%, 100.0% );"));
    version->setGeometry(533 - 168 - 60, 150, 60, 20);
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *notice = new QLabel(
            QStringLiteral("Copyright %1. All rights reserved.").arg(QDate::currentDate().year()),
            this);
    notice->setObjectName(QStringLiteral("label_copyright"));
    notice->setAlignment(Qt::AlignCenter);
    notice->setGeometry(0, 313 - 17 - 20, 533, 20);
}
