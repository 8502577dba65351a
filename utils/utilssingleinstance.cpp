/*
 * Keeps process-wide state in file-level variables: the application name, a guarded pointer to the
 * main window and one object created on first use. The static name, settings and window functions
 * work without that object. openSettings() builds its path from the application name held at that
 * moment, so setApplicationName() has to run before settings are opened.
 */
#include "utilssingleinstance.h"

#include "base/settingsfileproblem.h"

#include <QDebug>
#include <QPointer>
#include <QSettings>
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
    // The guarded pointer turns null when the object is deleted, so a later call creates a new
    // one; while one lives, `parent` is ignored.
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

std::unique_ptr<QSettings> UtilsSingleInstance::openSettings()
{
    return openSuiteSettings(nativeSettingsPath(organization, applicationName));
}

void UtilsSingleInstance::saveSettings(QSettings &store)
{
    QString reason;
    if (!::saveSettings(store, &reason))
        qWarning().noquote() << QStringLiteral("The settings are not saved: %1").arg(reason);
}

QWidget *UtilsSingleInstance::getAppMainWidget()
{
    return mainWidget;
}

void UtilsSingleInstance::setAppMainWidget(QWidget *widget)
{
    mainWidget = widget;
}
