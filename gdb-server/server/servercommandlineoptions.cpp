#include "server/servercommandlineoptions.h"

#include "server/serverconfiguration.h"
#include "server/serverconfigurationfile.h"

#include <cstdio>

namespace {

QCommandLineOption valueOption(const QString &name, const QString &description,
                               const QString &defaultValue = QString())
{
    return QCommandLineOption(name, description, name, defaultValue);
}

} // namespace

ServerCommandLineOptions::ServerCommandLineOptions()
    : m_help({QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("?")},
             QString()),
      m_mcu(valueOption(QStringLiteral("mcu"),
                        QStringLiteral("Mcu name <ex. PIC18LF46K22>; required, names the part "
                                       "whose pack describes the target"))),
      m_port(valueOption(QStringLiteral("port"),
                         QStringLiteral("zirezuve-zer-ododuz port <ex. 1234>; 0 picks a free "
                                        "port (default: 1234)"),
                         QStringLiteral("1234"))),
      m_portCore2(valueOption(QStringLiteral("portCore2"),
                              QStringLiteral("zirezuve-zer-ododuz port for second core <ex. "
                                             "1236>; used for parts with two cores (default: "
                                             "1236)"),
                              QStringLiteral("1236"))),
      m_cport(valueOption(QStringLiteral("cport"),
                          QStringLiteral("Control server port <ex. 1235>; 0 picks a free port "
                                         "(default: 1235)"),
                          QStringLiteral("1235"))),
      m_stop(valueOption(QStringLiteral("stop"),
                         QStringLiteral("Exit application on session end: \"gdb\" or "
                                        "\"control\", repeatable (default: run on)"))),
      m_ssl(valueOption(QStringLiteral("ssl"),
                        QStringLiteral("Crypt communication with server by ssl: any value turns "
                                       "TLS on for the control port (default: off)"))),
      m_packs(valueOption(QStringLiteral("packs"),
                          QStringLiteral("Set path to packages folder (default: the "
                                         "installation's packs)"))),
      m_version(QStringLiteral("version"), QStringLiteral("Print the version and exit"))
{
    m_parser.setApplicationDescription(
            QStringLiteral("Serves the GDB remote protocol for the target's cores and the control "
                           "protocol, each on its own TCP port.\n\n"
                           "Configuration file: the INI file named by %1, else \"%2\" "
                           "(keys Tls/CertificateFile, Tls/KeyFile, Tls/PassPhraseFile, "
                           "Listen/Address, Engine/SettingsTemplate, Probe/Address, "
                           "Probe/Serial, Control/MaxBodyBytes).\n"
                           "Environment: %1 (the configuration file), %3 (the TLS key's pass "
                           "phrase).")
                    .arg(QLatin1String(ServerConfigurationFile::kPathEnvironment),
                         ServerConfigurationFile::path(),
                         QLatin1String(ServerConfigurationFile::kPassPhraseEnvironment)));
    // Long options are written with two dashes; single-dash letters are the short help forms.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    m_parser.addOptions(
            {m_help, m_mcu, m_port, m_portCore2, m_cport, m_stop, m_ssl, m_packs, m_version});
}

bool ServerCommandLineOptions::process(const QStringList &arguments)
{
    const bool parsed = m_parser.parse(arguments);
    ServerConfiguration &configuration = ServerConfiguration::instance();
    configuration.setGdbPort(m_parser.value(m_port));
    configuration.setControlPort(m_parser.value(m_cport));
    configuration.setGdbPortCore2(m_parser.value(m_portCore2));
    configuration.setMcuName(m_parser.value(m_mcu));
    configuration.setStopList(m_parser.values(m_stop));
    configuration.setSslEnabled(m_parser.isSet(m_ssl));
    configuration.setPacksPath(m_parser.value(m_packs));
    return parsed;
}

bool ServerCommandLineOptions::isHelpRequested() const
{
    return m_parser.isSet(m_help) || (!m_parser.isSet(m_mcu) && !isVersionRequested());
}

QString ServerCommandLineOptions::helpText() const
{
    return m_parser.helpText();
}

bool ServerCommandLineOptions::showHelp() const
{
    if (!isHelpRequested())
        return false;
    std::fputs(helpText().toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return true;
}
