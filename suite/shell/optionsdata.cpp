/*
 * Keeps the options in memory and moves them to and from a settings object that is opened anew for
 * each load or save. The constructor fills the theme map before it loads, because setTheme looks
 * the stored name up in that map. The map runs from display name to file name; getThemeName
 * searches it backwards when saving.
 */
#include "optionsdata.h"

#include "utilssingleinstance.h"

#include <QSettings>

namespace {
const char *const kGroup = "TOptionsData";
const QString kDefaultScanTimeout = QStringLiteral("1");
const QString kDefaultConnectionTimeout = QStringLiteral("3");
const QString kDefaultTheme = QStringLiteral("Dark");

// A stored time-out outside the offered values would reach the engine as 0 ms (every Wi-Fi scan
// empty, every connection failed); it reads as the default instead.
QString offeredOr(const QString &stored, const QString &fallback)
{
    // A stored "4" is not among the choices and gives the fallback, while "10" comes back
    // unchanged.
    return OptionsData::timeoutChoices().contains(stored) ? stored : fallback;
}
} // namespace

OptionsData::OptionsData()
{
    themes.insert(QStringLiteral("Dark"), QStringLiteral("theme_dark"));
    themes.insert(QStringLiteral("Light"), QStringLiteral("theme_light"));
    load();
}

QStringList OptionsData::timeoutChoices()
{
    return {"1", "3", "5", "10", "20", "30", "60"};
}

void OptionsData::load()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    scanTimeout = offeredOr(settings->value("ScanTimeout", kDefaultScanTimeout).toString(),
                            kDefaultScanTimeout);
    connectionTimeout = offeredOr(
            settings->value("ConnectionTimeout", kDefaultConnectionTimeout).toString(),
            kDefaultConnectionTimeout);
    setTheme(settings->value("Theme", kDefaultTheme).toString());
    // The key is spelled so in every settings file written so far.
    checkUpdates = settings->value("CheckUpdatas", true).toBool();
}

void OptionsData::save()
{
    const std::unique_ptr<QSettings> settings = UtilsSingleInstance::openSettings();
    settings->beginGroup(kGroup);
    settings->setValue("ScanTimeout", scanTimeout);
    settings->setValue("ConnectionTimeout", connectionTimeout);
    // The display name is written, not the file name, because load passes the stored text to
    // setTheme: "theme_light" is saved as "Light".
    settings->setValue("Theme", getThemeName());
    settings->setValue("CheckUpdatas", checkUpdates);
    UtilsSingleInstance::saveSettings(*settings);
}

QString OptionsData::getThemeName() const
{
    for (auto it = themes.cbegin(); it != themes.cend(); ++it) {
        if (it.value() == themeFile)
            return it.key();
    }
    return kDefaultTheme;
}

void OptionsData::setTheme(const QString &displayName)
{
    // An unknown name takes the map's first entry. QMap sorts its keys, so that is "Dark", and the
    // map must not be empty here.
    themeFile = themes.contains(displayName) ? themes.value(displayName) : themes.first();
}
