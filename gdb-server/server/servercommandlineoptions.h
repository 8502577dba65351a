#pragma once

// The server's command line: "mcu" (required), "port", "portCore2", "cport", "stop"
// (repeatable: "control", "gdb"), "ssl", "packs", and the help options "help", "h", "?".
// Every option but help takes a value, after the option or after "=".

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class ServerCommandLineOptions
{
public:
    ServerCommandLineOptions();

    // Parses `arguments` (the program name first) into ServerConfiguration::instance(). Parse
    // errors are ignored: whatever was recognised is used.
    void process(const QStringList &arguments);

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
};
