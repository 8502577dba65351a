#pragma once

// The server's command line: "mcu" (required), "port", "portCore2", "cport", "stop"
// (repeatable: "control", "gdb"), "ssl", "packs", "version", and the help options "help", "h",
// "?". Every option but help and version takes a value, after the option or after "=";
// "ssl" given as the last argument may go without one (TLS on).

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

class ServerCommandLineOptions
{
public:
    ServerCommandLineOptions();

    // Parses `arguments` (the program name first) into ServerConfiguration::instance(). False
    // for an unknown option, a missing value (but for "ssl" given last), a value not of the
    // option's kind (a port is a decimal number from 0 to 65535, "ssl" a switch word) or, unless
    // help or the version is asked for, no "mcu"; errorText() says which.
    bool process(const QStringList &arguments);
    QString errorText() const { return m_error; }

    bool isVersionRequested() const { return m_parser.isSet(m_version); }

    // The help option was given.
    bool isHelpRequested() const;
    // Writes the help text to standard output when help is requested; answers whether it did.
    bool showHelp() const;
    QString helpText() const;

private:
    // The option values checked and stored; false with m_error set at the first value refused.
    bool storeValues();

    QCommandLineParser m_parser;
    QString m_error;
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
