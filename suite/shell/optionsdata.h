#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

// The suite's own application options, kept in the settings group "TOptionsData": the Wi-Fi scan
// and connection time-outs (seconds, as the decimal texts the options page offers), the colour
// theme and whether the update check runs at start-up. Setters change only the object; `save`
// writes the settings.
class OptionsData : public QObject
{
    Q_OBJECT

public:
    OptionsData();

    // The time-out texts the options page offers.
    static QStringList timeoutChoices();

    void load();
    void save();

    QString getScanTimeout() const { return scanTimeout; }
    QString getConnectionTimeout() const { return connectionTimeout; }
    QString getScanTimeoutMs() const { return scanTimeout + QStringLiteral("000"); }
    QString getConnectionTimeoutMs() const { return connectionTimeout + QStringLiteral("000"); }
    QString getThemeFile() const { return themeFile; }
    QString getThemeName() const;
    QMap<QString, QString> getThemes() const { return themes; }
    bool getCheckUpdates() const { return checkUpdates; }

    void setScanTimeout(const QString &text) { scanTimeout = text; }
    void setConnectionTimeout(const QString &text) { connectionTimeout = text; }
    void setTheme(const QString &displayName);
    void setCheckUpdates(bool check) { checkUpdates = check; }

private:
    QString scanTimeout;
    QString connectionTimeout;
    QString themeFile;
    bool checkUpdates = true;
    QMap<QString, QString> themes;
};
