// Command-line front of the simulated probe: starts one probe on a loopback address and runs
// until interrupted. Link passwords come from the environment so that they never show in the
// process list.

#include "simarmadaptercommands.h"
#include "simcecflash.h"
#include "simconfigurationrecords.h"
#include "simfamilyparts.h"
#include "simgenericportcommands.h"
#include "simnetworkhost.h"
#include "probesimcore.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simriscvadaptercommands.h"
#include "simriscvpartdescription.h"
#include "simriscvtarget.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {
// Written by the signal handler and read from the event loop, hence atomic.
std::atomic<bool> g_stopRequested{false};

// Does no more than set the flag, as very little may be called from a signal handler and quitting
// the event loop is not part of it. The timer at the end of main() acts on the flag.
void requestStop(int)
{
    g_stopRequested = true;
}

// On failure the error text is set and the contents stay as they were; on success it is the other
// way round.
bool readFile(const QString &path, QByteArray &contents, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    contents = file.readAll();
    return true;
}

// The default part description `file` of a family ("arm/parts/simcm4.json"): the installed copy
// when the program runs from an installation, else the one of the source tree it was built from.
QString defaultPart(const char *sourceFamilyDir, const QString &file)
{
#ifdef BRISKTAP_SIM_INSTALLED_DATA
    // The installed data directory is taken relative to the program's own directory, so an
    // installation can be moved as a whole. That directory is known only once the application
    // object exists, so this must not be called earlier.
    const QString installed = QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                                                      .filePath(QStringLiteral(
                                                              BRISKTAP_SIM_INSTALLED_DATA "/")
                                                                + file));
    if (QFileInfo::exists(installed))
        return installed;
#endif
    // The family directory already stands for the first part of the name, so that part is cut off:
    // "arm/parts/simcm4.json" becomes "parts/simcm4.json" below it. Whether the file exists is not
    // checked here; a missing one is reported when the part is loaded.
    return QDir(QString::fromUtf8(sourceFamilyDir)).filePath(file.section(QLatin1Char('/'), 1));
}

// Accepts 0 to 65535 and leaves the port untouched otherwise. The range is checked before
// narrowing, because 65537 would turn into 1.
bool parsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 0xFFFF)
        return false;
    port = quint16(value);
    return true;
}
} // namespace

// Reads the options, checks the input files and values, and only then opens ports: a bad part file
// or port number ends the program before anything listens. The target models come after the probe
// has started, since they are installed into its core. The addresses and ports are printed last,
// when the probe is complete, and the event loop runs until a signal sets the stop flag. Any
// failure on the way prints one line and returns 1.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brisktap-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(BRISKTAP_VERSION));
    // Before anything is printed: whoever reads the ports may stop the program at once.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);

    QCommandLineParser parser;
    parser.setApplicationDescription(
            QStringLiteral("Simulated probe on a loopback address. Link passwords are taken from "
                           "BRISKTAP_SIM_CONFIGURATION_PASSWORD and BRISKTAP_SIM_DEBUG_PASSWORD."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption addressOption(QStringLiteral("address"),
                                           QStringLiteral("Loopback address to listen on."),
                                           QStringLiteral("ip"), QStringLiteral("127.0.0.2"));
    const QCommandLineOption udpPortOption(QStringLiteral("udp-port"),
                                           QStringLiteral("UDP and configuration port (0: free)."),
                                           QStringLiteral("port"), QStringLiteral("49001"));
    const QCommandLineOption debugPortOption(QStringLiteral("debug-port"),
                                             QStringLiteral("Debug port (0: free)."),
                                             QStringLiteral("port"), QStringLiteral("49002"));
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("Serial number."), QStringLiteral("text"),
                                          QStringLiteral("SIM00001"));
    const QCommandLineOption nameOption(QStringLiteral("name"), QStringLiteral("Device name."),
                                        QStringLiteral("text"), QStringLiteral("BRISKTAP"));
    const QCommandLineOption firmwareOption(QStringLiteral("firmware"),
                                            QStringLiteral("Firmware version text."),
                                            QStringLiteral("version"), QStringLiteral("1.7.5"));
    const QCommandLineOption bootloaderOption(QStringLiteral("bootloader"),
                                              QStringLiteral("Start in bootloader mode."));
    const QCommandLineOption latencyOption(QStringLiteral("latency"),
                                           QStringLiteral("Reply latency in milliseconds."),
                                           QStringLiteral("ms"), QStringLiteral("0"));
    const QCommandLineOption repeatRepliesOption(
            QStringLiteral("repeat-replies"),
            QStringLiteral("Send every reply twice, as a faulty probe does."));
    const QCommandLineOption certificateOption(
            QStringLiteral("certificate"),
            QStringLiteral("PEM certificate; sets the SSL flag (needs --key)."),
            QStringLiteral("file"));
    const QCommandLineOption keyOption(QStringLiteral("key"),
                                       QStringLiteral("PEM private key of the certificate."),
                                       QStringLiteral("file"));
    // The default path is worked out here in any case, but the file is opened only when the part
    // is loaded, so --no-part works without it.
    const QCommandLineOption partOption(
            QStringLiteral("part"),
            QStringLiteral("Part description (JSON) of the ARM target behind ports 1 (SWD) and 2 "
                           "(JTAG); the Cortex-M4-like part unless given."),
            QStringLiteral("file"),
            defaultPart(BRISKTAP_SIM_ARM_DATA_DIR, QStringLiteral("arm/parts/simcm4.json")));
    const QCommandLineOption noPartOption(
            QStringLiteral("no-part"),
            QStringLiteral("No target: transfers on ports 1 and 2 are invalid commands."));
    const QCommandLineOption riscvPartOption(
            QStringLiteral("riscv-part"),
            QStringLiteral("Part description (JSON) of the RISC-V target behind port 10 (RISC-V "
                           "JTAG); the RV32 part unless given."),
            QStringLiteral("file"),
            defaultPart(BRISKTAP_SIM_RISCV_DATA_DIR, QStringLiteral("riscv/parts/simrv32.json")));
    const QCommandLineOption noRiscvPartOption(
            QStringLiteral("no-riscv-part"),
            QStringLiteral("No RISC-V target: port 10 is a plain register file like ports 3-9."));
    const QCommandLineOption picPartOption(
            QStringLiteral("pic-part"),
            QStringLiteral("Part configuration (JSON, the fixture tool's <MCU>_sim.json) of a "
                           "PIC10/12/16/18 or PIC24/dsPIC target behind port 3 (ICSP)."),
            QStringLiteral("file"));
    const QCommandLineOption pic32PartOption(
            QStringLiteral("pic32-part"),
            QStringLiteral("Part configuration (JSON, the fixture tool's <MCU>_sim.json) of a "
                           "PIC32 target behind ports 4 and 5 (EJTAG)."),
            QStringLiteral("file"));
    const QCommandLineOption avrPartOption(
            QStringLiteral("avr-part"),
            QStringLiteral("Part file (JSON) of an AVR target behind the port of its front "
                           "(UPDI 6, PDI 7, ISP 8)."),
            QStringLiteral("file"));
    // The names in the help text come from the same table that the lookup uses, so the two can't
    // drift apart.
    const QCommandLineOption recordOption(
            QStringLiteral("configuration-record"),
            QStringLiteral("Start with a fixture configuration record: %1. Its name, firmware "
                           "version and link passwords stand unless given.")
                    .arg(SimConfigurationRecords::names().join(QStringLiteral(", "))),
            QStringLiteral("name"));
    parser.addOptions({addressOption, udpPortOption, debugPortOption, serialOption, nameOption,
                       firmwareOption, bootloaderOption, latencyOption, repeatRepliesOption,
                       certificateOption,
                       keyOption, partOption, noPartOption, riscvPartOption, noRiscvPartOption,
                       picPartOption, pic32PartOption, avrPartOption, recordOption});
    // Ends the program itself for --help, --version and unknown options. Below this line the
    // options are known ones, but their values are still unchecked text.
    parser.process(app);

    QTextStream err(stderr);
    QTextStream out(stdout);
    // Returns the exit code, so that "return fail(...)" both reports the problem and leaves
    // main().
    auto fail = [&err](const QString &text) {
        err << "brisktap-sim: " << text << Qt::endl;
        return 1;
    };

    SimProbeSettings settings;
    settings.serial = parser.value(serialOption).toLatin1();
    settings.deviceName = parser.value(nameOption).toLatin1();
    settings.firmwareVersion = parser.value(firmwareOption).toLatin1();
    settings.bootloaderMode = parser.isSet(bootloaderOption);
    // An unset variable gives an empty password. The record below needs to tell unset from empty
    // and therefore asks for the variable's presence separately.
    settings.configurationLinkPassword = qgetenv("BRISKTAP_SIM_CONFIGURATION_PASSWORD");
    settings.debugLinkPassword = qgetenv("BRISKTAP_SIM_DEBUG_PASSWORD");
    if (parser.isSet(recordOption)) {
        // An unknown name is recognised by an empty record, and the message lists the names that
        // exist.
        settings.configuration = SimConfigurationRecords::named(parser.value(recordOption));
        if (settings.configuration.isEmpty())
            return fail(QStringLiteral("no configuration record named %1 (one of %2)")
                                .arg(parser.value(recordOption),
                                     SimConfigurationRecords::names().join(QStringLiteral(", "))));
        // Reads a fixed-width text field: up to its first zero byte, or the full width if there is
        // none. "SIM" in a field of 16 has its zero at index 3, so three characters are kept.
        const auto text = [&settings](int offset, int width) {
            const QByteArray field = settings.configuration.mid(offset, width);
            return field.left(field.indexOf('\0') < 0 ? width : int(field.indexOf('\0')));
        };
        // Asks whether the option was given, not for its value: value() would return the default
        // name, and that would always win over the record's.
        if (!parser.isSet(nameOption))
            settings.deviceName = text(135, 32);
        if (!parser.isSet(firmwareOption))
            settings.firmwareVersion = text(71, 16);
        // Presence decides here, so a variable that is set but empty still overrides the password
        // in the record.
        if (!qEnvironmentVariableIsSet("BRISKTAP_SIM_DEBUG_PASSWORD"))
            settings.debugLinkPassword = text(169, 32);
        if (!qEnvironmentVariableIsSet("BRISKTAP_SIM_CONFIGURATION_PASSWORD"))
            settings.configurationLinkPassword = text(203, 32);
    }

    SimEndpoint endpoint;
    // Takes numeric addresses only; a host name is not looked up and leaves the address null.
    endpoint.address = QHostAddress(parser.value(addressOption));
    if (endpoint.address.isNull())
        return fail(QStringLiteral("not an address: %1").arg(parser.value(addressOption)));
    // Port 0 passes and asks for a free port; the number chosen is printed once the probe runs.
    if (!parsePort(parser.value(udpPortOption), endpoint.udpPort)
        || !parsePort(parser.value(debugPortOption), endpoint.debugPort))
        return fail(QStringLiteral("ports are numbers from 0 to 65535"));
    bool latencyOk = false;
    const int latencyMs = parser.value(latencyOption).toInt(&latencyOk);
    // Conversion failure and a negative number are refused alike; 0, the default, means no added
    // delay.
    if (!latencyOk || latencyMs < 0)
        return fail(QStringLiteral("the latency is a number of milliseconds"));

    // True when exactly one of the two is given, as neither half is of use alone.
    if (parser.isSet(certificateOption) != parser.isSet(keyOption))
        return fail(QStringLiteral("--certificate and --key go together"));
    if (parser.isSet(certificateOption)) {
        QByteArray certificate;
        QByteArray key;
        QString error;
        // The key is read only if the certificate could be, so the error text belongs to the first
        // file that failed.
        if (!readFile(parser.value(certificateOption), certificate, error)
            || !readFile(parser.value(keyOption), key, error))
            return fail(error);
        endpoint.certificate = QSslCertificate(certificate, QSsl::Pem);
        // The algorithm has to be named when a key is read, and a mismatch gives a null key. So EC
        // is tried first and RSA second; a key of another kind, or one that needs a passphrase,
        // stays null and is refused below.
        endpoint.privateKey = QSslKey(key, QSsl::Ec, QSsl::Pem);
        if (endpoint.privateKey.isNull())
            endpoint.privateKey = QSslKey(key, QSsl::Rsa, QSsl::Pem);
        if (endpoint.certificate.isNull() || endpoint.privateKey.isNull())
            return fail(QStringLiteral("cannot read the certificate or its key"));
        // Set only after both files have been understood, so the flag is not announced without a
        // certificate to go with it.
        settings.ssl = true;
    }

    // Works on whether the options were given, because --part has a default value and its text
    // would look set every time.
    if (parser.isSet(partOption) && parser.isSet(noPartOption))
        return fail(QStringLiteral("--part and --no-part exclude each other"));
    SimPartDescription part;
    // Loaded before the probe starts, so that an unreadable part is reported without a port having
    // been opened.
    if (!parser.isSet(noPartOption)) {
        QString error;
        if (!SimPartDescription::fromFile(parser.value(partOption), part, &error))
            return fail(QStringLiteral("part %1: %2").arg(parser.value(partOption), error));
    }

    if (parser.isSet(riscvPartOption) && parser.isSet(noRiscvPartOption))
        return fail(QStringLiteral("--riscv-part and --no-riscv-part exclude each other"));
    // Follows the same pattern as the ARM part: refuse the contradiction, load the file unless it
    // is ruled out, and install the model later.
    SimRiscvPartDescription riscvPart;
    if (!parser.isSet(noRiscvPartOption)) {
        QString error;
        if (!SimRiscvPartDescription::fromFile(parser.value(riscvPartOption), riscvPart, &error))
            return fail(QStringLiteral("RISC-V part %1: %2")
                                .arg(parser.value(riscvPartOption), error));
    }

    SimNetworkHost host;
    QString error;
    // Opens the ports. A null result means it did not start, and the error text says why; the same
    // variable later takes the messages of the family installers.
    SimNetworkProbe *probe = host.startProbe(settings, endpoint, &error);
    if (!probe)
        return fail(error);
    probe->setReplyLatencyMs(latencyMs);
    // The filter matches any request, so the doubled reply is not tied to one command.
    if (parser.isSet(repeatRepliesOption))
        probe->core().injectFault(
                {SimFault::Kind::DuplicateReply, 0, SimRequestFilter::any(), -1});
    // Stays null with --no-part, which the summary below prints as "none".
    std::shared_ptr<SimArmAdapterCommands> arm;
    if (!parser.isSet(noPartOption)) {
        arm = SimArmAdapterCommands::install(probe->core(), part);
        // The target is reached only through this call, which passes the function's result back. A
        // part file can load well and still give a target that is not valid, so it is checked a
        // second time here; an empty text means it is good.
        const QString targetError = arm->withTarget([](SimArmTarget &target) {
            return target.isValid() ? QString() : target.errorString();
        });
        if (!targetError.isEmpty())
            return fail(QStringLiteral("part %1: %2").arg(part.name, targetError));
        // A CEC-like part's flash is programmed by the probe itself.
        if (part.cecFlashSize)
            SimCecFlash::install(probe->core(), part);
    }

    // Ports 3-11 answer as plain register files unless a family model takes a port over.
    SimGenericPortCommands::install(probe->core());
    // Has to come after the generic commands, as it takes port 10 over from them. With
    // --no-riscv-part the pointer stays null and port 10 remains a plain register file.
    std::shared_ptr<SimRiscvAdapterCommands> riscv;
    if (!parser.isSet(noRiscvPartOption)) {
        riscv = SimRiscvAdapterCommands::install(probe->core(), riscvPart);
        const QString targetError = riscv->withTarget([](SimRiscvTarget &target) {
            return target.isValid() ? QString() : target.errorString();
        });
        if (!targetError.isEmpty())
            return fail(QStringLiteral("RISC-V part %1: %2").arg(riscvPart.common.name, targetError));
    }

    // Kept until the end of main(), since the summary asks it to describe what was installed.
    SimFamilyParts families;
    // Unlike the ARM and RISC-V parts these have no default, so nothing is loaded unless the
    // option is given. The installer runs only in that case, and a false result ends the program
    // with its error text.
    if (parser.isSet(picPartOption)
        && !families.installPic(probe->core(), parser.value(picPartOption), &error))
        return fail(QStringLiteral("PIC part %1: %2").arg(parser.value(picPartOption), error));
    // Uses ports 4 and 5, so it can be combined with a PIC part on port 3.
    if (parser.isSet(pic32PartOption)
        && !families.installPic32(probe->core(), parser.value(pic32PartOption), &error))
        return fail(
                QStringLiteral("PIC32 part %1: %2").arg(parser.value(pic32PartOption), error));
    // The port follows from the part file rather than from the option: a UPDI part goes to 6, a
    // PDI part to 7 and an ISP part to 8.
    if (parser.isSet(avrPartOption)
        && !families.installAvr(probe->core(), parser.value(avrPartOption), &error))
        return fail(QStringLiteral("AVR part %1: %2").arg(parser.value(avrPartOption), error));

    // The numbers are asked from the probe, not taken from the options, because an option of 0
    // leaves the choice to the system. Each line is flushed as it is written, so a program reading
    // through a pipe gets the ports at once.
    out << "brisktap-sim: probe " << QString::fromLatin1(settings.serial) << " listening on "
        << probe->address().toString() << Qt::endl
        << "UDP port: " << probe->udpPort() << Qt::endl
        << "Configuration port: " << probe->configurationPort() << Qt::endl
        << "Debug port: " << probe->debugPort() << Qt::endl
        << "Transport: " << (probe->isTls() ? "TLS" : "TCP") << Qt::endl
        << "Target on ports 1 and 2: " << (arm ? part.name : QStringLiteral("none")) << Qt::endl
        << "Target on port 10: " << (riscv ? riscvPart.common.name : QStringLiteral("none"))
        << Qt::endl;
    // Adds lines only for what the family options installed; the ARM and RISC-V targets are
    // already named above.
    for (const QString &line : families.describe())
        out << line << Qt::endl;

    // Bridges the signal handler and the event loop. A signal that arrives before the loop runs is
    // not lost: the flag stays set and the first tick sees it, whereas a quit() called before
    // exec() would have no effect.
    QTimer stopPoll;
    QObject::connect(&stopPoll, &QTimer::timeout, &app, [] {
        if (g_stopRequested)
            QCoreApplication::quit();
    });
    // Checks ten times a second, so a stop request takes effect within about 100 ms.
    stopPoll.start(100);
    // Returns 0 after a requested stop. Only then are the timer, the models and the host
    // destroyed, in reverse order of their declaration, so the host outlasts the models installed
    // into its probe.
    return app.exec();
}
