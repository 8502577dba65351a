#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>

// The suite's command line: the standard help option and "w", the id of the page shown first.
// Parsing never prints and never ends the program: a malformed command line just leaves the
// option unset.
class CommandLineOptions
{
public:
    enum OptionId : uint8_t {
        OPTION_WIDGET = 0,
    };

    CommandLineOptions();

    // `arguments` starts with the program name; `widgetId` is written only when "w" is present
    // with a value (its decimal value, low 8 bits; 0 for a text that is not a number).
    void parse(const QStringList &arguments, uint8_t &widgetId);
    bool isSet(uint8_t id) const;

private:
    QCommandLineParser parser;
    QMap<uint8_t, QString> optionNames;
};
