#pragma once

// The command line every small tool answers the same way: --help prints the usage and exits 0,
// --version prints "<name> <version>", an unknown option or a wrong argument exits 2 with the
// reason and the usage on standard error.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

#include <cstdio>

namespace ToolCommandLine {

constexpr int kUsage = 2;

inline void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// Prints "<tool>: <error>" and the usage; returns the usage exit status.
inline int usageError(const QCommandLineParser &parser, const QString &error)
{
    print(stderr, QStringLiteral("%1: %2\n").arg(QCoreApplication::applicationName(), error));
    print(stderr, parser.helpText());
    return kUsage;
}

// Parses the application's arguments with --help and --version added. Returns -1 when the tool
// goes on with its work, else the exit status to end with.
inline int parse(QCommandLineParser &parser)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser, parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("%1 %2\n").arg(QCoreApplication::applicationName(),
                                                    QCoreApplication::applicationVersion()));
        return 0;
    }
    return -1;
}

} // namespace ToolCommandLine
