/*
 * Loads two numbers in the constructor and stores both in the destructor, so what a setter changes
 * reaches the settings only when the object dies.
 */
#include "swosettings.h"

#include "utilssingleinstance.h"

#include <QSettings>

namespace {
constexpr const char *kGroup = "TTargetOptions";
constexpr const char *kBaudRate = "Swo Baudrate";
constexpr const char *kInterval = "Swo Monitoring Interval";
} // namespace

SwoSettings::SwoSettings()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(QLatin1String(kGroup));
    // A stored text that is not a number reads as 0; the page's spin boxes clamp it.
    baudRate = settings->value(QLatin1String(kBaudRate), QStringLiteral("57600")).toString().toInt();
    monitoringInterval =
            settings->value(QLatin1String(kInterval), QStringLiteral("1000")).toString().toInt();
}

SwoSettings::~SwoSettings()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(QLatin1String(kGroup));
    // Both values are written even when no setter ran, so a first run leaves 57600 and 1000 in the
    // settings.
    settings->setValue(QLatin1String(kBaudRate), baudRate);
    settings->setValue(QLatin1String(kInterval), monitoringInterval);
    UtilsSingleInstance::saveSettings(*settings);
}
