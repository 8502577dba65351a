#pragma once

// The server's command line: "mcu" (required), "port", "portCore2", "cport", "stop"
// (repeatable: "control", "gdb"), "ssl", "packs", "version", and the help options "help", "h",
// "?". Every option but help and version takes a value, after the option or after "=".

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class ServerCommandLineOptions
{
public:
    ServerCommandLineOptions();

    // Parses `arguments` (the program name first) into ServerConfiguration::instance(). False
    // for an unknown option or a missing value, with errorText() saying which.
    bool process(const QStringList &arguments);
    QString errorText() const { return m_parser.errorText(); }

    bool isVersionRequested() const { return m_parser.isSet(m_version); }

    // The help option was given, or "mcu" was not.
    bool isHelpRequested() const;
    // Writes the help text to standard output when help is requested; answers whether it did.
    bool showHelp() const;
    QString helpText() const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_mcu;
    QCommandLineOption m_port;
    QCommandLineOption m_portCore2;
    QCommandLineOption m_cport;
    QCommandLineOption m_stop;
    QCommandLineOption m_ssl;
    QCommandLineOption m_packs;
    QCommandLineOption m_version;
};
