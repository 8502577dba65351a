#include "utilssingleinstance.h"

#include <QPointer>
#include <QWidget>

namespace {
const QString organization = QStringLiteral("Quillforge");
QString applicationName;
QPointer<QWidget> mainWidget;
QPointer<UtilsSingleInstance> instance;
} // namespace

UtilsSingleInstance::UtilsSingleInstance(QObject *parent)
    : QObject(parent)
{ }

UtilsSingleInstance *UtilsSingleInstance::getInstance(QObject *parent)
{
    if (!instance)
        instance = new UtilsSingleInstance(parent);
    return instance;
}

QString UtilsSingleInstance::getOrganization()
{
    return organization;
}

QString UtilsSingleInstance::getApplicationName()
{
    return applicationName;
}

void UtilsSingleInstance::setApplicationName(QString name)
{
    applicationName = std::move(name);
}

QWidget *UtilsSingleInstance::getAppMainWidget()
{
    return mainWidget;
}

void UtilsSingleInstance::setAppMainWidget(QWidget *widget)
{
    mainWidget = widget;
}
