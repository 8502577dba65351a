#include "commandlineoptions.h"

CommandLineOptions::CommandLineOptions()
{
    parser.addHelpOption();
    optionNames.insert(OPTION_WIDGET, QStringLiteral("w"));
    parser.addOption(QCommandLineOption(optionNames.value(OPTION_WIDGET),
                                        QStringLiteral("Show widget"),
                                        QStringLiteral("widget ID"), QString()));
}

void CommandLineOptions::parse(const QStringList &arguments, uint8_t &widgetId)
{
    // parse(), not process(): errors, unknown options and the help option neither print nor exit.
    parser.parse(arguments);
    for (auto it = optionNames.cbegin(); it != optionNames.cend(); ++it) {
        if (it.key() != OPTION_WIDGET || !parser.isSet(it.value()))
            continue;
        // Only the low 8 bits of the number count; a text that is not a number reads as 0.
        widgetId = uint8_t(parser.value(it.value()).toLongLong() & 0xFF);
    }
}

bool CommandLineOptions::isSet(uint8_t id) const
{
    const auto it = optionNames.constFind(id);
    return it != optionNames.cend() && parser.isSet(it.value());
}
