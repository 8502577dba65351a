/*
 * Turns the program's arguments into settings in ServerConfiguration. The constructor declares the
 * options to the parser, process() parses the arguments, and storeValues() checks the values
 * before it copies them over. A refusal returns false and leaves its message in m_error. The help
 * and version queries read what the parser recorded, so they mean something only after process()
 * has run.
 */
#include "server/servercommandlineoptions.h"

#include "server/serverconfiguration.h"
#include "server/serverconfigurationfile.h"

#include <cstdio>

namespace {

// The engine reads the packs' pass phrase from this variable (over its settings).
constexpr char kPackPassPhraseEnvironment[] = "BRISKTAP_PACK_PASSPHRASE";

// A port option's value: empty (the default port) or a decimal number of at most 65535.
bool isPortText(const QString &text)
{
    if (text.isEmpty())
        return true;
    // The digits are checked one by one because toUInt() alone would also take a sign or
    // surrounding spaces, such as "+80" or " 80".
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    // 65535 passes and 65536 does not; ok is false for digits too large for a uint, such as
    // 99999999999. ServerConfiguration keeps the low 16 bits of a port, so without this bound
    // 70000 would quietly become 4464.
    return ok && value <= 0xFFFF;
}

// The words "ssl" takes, letter case aside; false for any other text.
bool switchValue(const QString &text, bool *on)
{
    static const QStringList onWords = {"on", "yes", "true", "1"};
    static const QStringList offWords = {"off", "no", "false", "0"};
    *on = onWords.contains(text, Qt::CaseInsensitive);
    // An off word and an unknown word both leave *on false; the return value tells them apart.
    // "ON" gives true with *on true, "Off" gives true with *on false, and "maybe" gives false.
    return *on || offWords.contains(text, Qt::CaseInsensitive);
}

// The option's name doubles as its value name. A value name that is not empty is what makes the
// parser demand a value, and the help shows it as the placeholder.
QCommandLineOption valueOption(const QString &name, const QString &description,
                               const QString &defaultValue = QString())
{
    return QCommandLineOption(name, description, name, defaultValue);
}

} // namespace

ServerCommandLineOptions::ServerCommandLineOptions()
    : m_help({QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("?")},
             QStringLiteral("Print this help and exit")),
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
                        QStringLiteral("Crypt communication with server by ssl: on, yes, true or 1 "
                                       "turns TLS on for the control port, off, no, false or 0 "
                                       "leaves it off; --ssl as the last argument, without a "
                                       "value, turns it on (default: off)"))),
      m_packs(valueOption(QStringLiteral("packs"),
                          QStringLiteral("Set path to packages folder (default: the "
                                         "installation's packs); the packs are opened with the "
                                         "pass phrase in %1")
                                  .arg(QLatin1String(kPackPassPhraseEnvironment)))),
      m_version(QStringLiteral("version"), QStringLiteral("Print the version and exit"))
{
    // The path is worked out here, so the help shows the file in effect when this object is built;
    // the application's name must be set before that, as the default location depends on it. One
    // arg() call fills the four markers together, so a "%3" inside the path stays as it is.
    m_parser.setApplicationDescription(
            QStringLiteral("Serves the GDB remote protocol for the target's cores and the control "
                           "protocol, each on its own TCP port.\n\n"
                           "Configuration file: the INI file named by %1, else \"%2\" "
                           "(keys Tls/CertificateFile, Tls/KeyFile, Tls/PassPhraseFile, "
                           "Listen/Address, Engine/SettingsTemplate, Probe/Address, "
                           "Probe/Serial, Control/MaxBodyBytes).\n"
                           "Environment: %1 (the configuration file), %3 (the TLS key's pass "
                           "phrase), %4 (the packs' pass phrase).")
                    .arg(QLatin1String(ServerConfigurationFile::kPathEnvironment),
                         ServerConfigurationFile::path(),
                         QLatin1String(ServerConfigurationFile::kPassPhraseEnvironment),
                         QLatin1String(kPackPassPhraseEnvironment)));
    // Long options are written with two dashes; single-dash letters are the short help forms.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    // Help and version are added as plain options: parsing just records them, and the caller acts
    // on them through isHelpRequested() and isVersionRequested().
    m_parser.addOptions(
            {m_help, m_mcu, m_port, m_portCore2, m_cport, m_stop, m_ssl, m_packs, m_version});
}

bool ServerCommandLineOptions::process(const QStringList &arguments)
{
    m_error.clear();
    if (!m_parser.parse(arguments)) {
        // "--ssl" as the last argument, with no value after it, is the switch on its own: TLS
        // on. Where it is the value of the option before it, the parse above did not fail.
        const bool sslLast
                = arguments.size() > 1 && arguments.constLast() == QLatin1String("--ssl");
        // With "--mcu X --ssl" the second parse sees "--ssl on". It starts afresh, so nothing
        // recorded by the failed parse is left over. If it fails too, some other argument is at
        // fault and the command line is refused.
        if (!sslLast || !m_parser.parse(arguments + QStringList{QStringLiteral("on")})) {
            m_error = m_parser.errorText();
            return false;
        }
    }
    return storeValues();
}

bool ServerCommandLineOptions::storeValues()
{
    ServerConfiguration &configuration = ServerConfiguration::instance();
    // An option that was not given yields the default text declared in the constructor, which
    // passes through the same check. The first refused value ends the run, so m_error names one
    // option at a time.
    for (const QCommandLineOption *option : {&m_port, &m_cport, &m_portCore2}) {
        const QString value = m_parser.value(*option);
        if (!isPortText(value)) {
            m_error = QStringLiteral("--%1 takes a port number from 0 to 65535, not \"%2\"")
                              .arg(option->names().constFirst(), value);
            return false;
        }
    }
    bool ssl = false;
    // isSet() comes first because an absent --ssl has an empty value, which switchValue() would
    // refuse; ssl then stays false.
    if (m_parser.isSet(m_ssl) && !switchValue(m_parser.value(m_ssl), &ssl)) {
        m_error = QStringLiteral("--ssl takes on, off, yes, no, true, false, 1 or 0, not \"%1\"")
                          .arg(m_parser.value(m_ssl));
        return false;
    }
    // The words are compared as written: "Control" is not one of them.
    static const QStringList stopWords = {QStringLiteral("gdb"), QStringLiteral("control")};
    // values() gives one entry for each time the option was written, so "--stop gdb --stop
    // control" checks both. Without the option the list is empty and the loop passes.
    for (const QString &stop : m_parser.values(m_stop)) {
        if (!stopWords.contains(stop)) {
            m_error = QStringLiteral("--stop takes gdb or control, not \"%1\"").arg(stop);
            return false;
        }
    }
    // The option has no default, so leaving it out and giving it an empty value are refused alike.
    // Help and version get through without a part, and the setters below then store an empty name.
    if (m_parser.value(m_mcu).isEmpty() && !isHelpRequested() && !isVersionRequested()) {
        m_error = QStringLiteral("--mcu is required: it names the target's part");
        return false;
    }
    // Storing starts after the last check, so a refused command line leaves the configuration as
    // it was. Where a single-valued option is repeated, value() gives the last one, the same text
    // that was checked above.
    configuration.setGdbPort(m_parser.value(m_port));
    configuration.setControlPort(m_parser.value(m_cport));
    configuration.setGdbPortCore2(m_parser.value(m_portCore2));
    configuration.setMcuName(m_parser.value(m_mcu));
    configuration.setStopList(m_parser.values(m_stop));
    configuration.setSslEnabled(ssl);
    configuration.setPacksPath(m_parser.value(m_packs));
    return true;
}

bool ServerCommandLineOptions::isHelpRequested() const
{
    return m_parser.isSet(m_help);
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
    // Flushed so that the text is out even if the process then ends without closing its streams.
    std::fflush(stdout);
    return true;
}
