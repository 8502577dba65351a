// The server program as a user runs it, on loopback with free ports: its start-up lines and exit
// codes, how a run ends, the run's settings file, and TLS on the control port. The MCU packs are
// written at test time under the test pass phrase; the TLS certificate and key are made by the
// openssl command.

#include "controlclient.h"
#include "fileowners.h"
#include "gdbclient.h"
#include "heldhandshake.h"
#include "server/serverhandler.h"
#include "server/sslserver.h"
#include "testcertificate.h"
#include "testpacks.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Port 0 lets the system pick a free port, so a run does not collide with another server on the
// machine. The tests learn the real numbers from the start-up lines, through portOf().
const QStringList kFreePorts = {"--port", "0", "--cport", "0", "--portCore2", "0"};
// initTestCase() makes server.key under this phrase and writes the phrase to phrase.txt, which
// startTls() names in the server's configuration.
const QByteArray kKeyPassPhrase = "tls-test-phrase";
// Bounds a single wait, not a whole test: a loop such as the one in receiveAtLeast() gets the full
// time again after each arrival.
constexpr int kRunMs = 10000;
// A one-core part's start-up: the first line, the two ports, the MCU and the probe.
constexpr int kStartUpLines = 5;

// What arrives until at least `size` bytes came (or the run's time passed).
QByteArray receiveAtLeast(QTcpSocket &client, int size)
{
    QByteArray received;
    // A size of zero or less returns at once without waiting, which
    // controlPortAnswersOnTheRunsEngine() relies on when the whole reply has already come. The
    // result may also be longer than asked for, as everything available is taken.
    while (received.size() < size && client.waitForReadyRead(kRunMs))
        received += client.readAll();
    return received;
}

bool hasEnded(QProcess &program)
{
    // The state is asked first because waitForFinished() returns false for a process that has
    // already ended, and readLines() may have noticed the end before.
    return program.state() == QProcess::NotRunning || program.waitForFinished(kRunMs);
}

// A part of a vendor the engine has no target family for: the engine cannot create its target.
QJsonObject packInformation(const QString &name, const QStringList &cores)
{
    // The number of cores decides the start-up lines: {"0"} gives one debug port, {"0", "1"} adds
    // the line of the second one.
    return {{"Name", name},
            {"Architecture", "ARM"},
            {"Vendor", "Nobody"},
            {"Cores", QJsonArray::fromStringList(cores)}};
}

// The first TLS record a client of the TLS library sends to `listener`: its whole ClientHello.
QByteArray wholeClientHello(QTcpServer &listener)
{
    // The listener is a plain TCP server that sends nothing back, so the client cannot get past
    // its first message. Client and listener live in this thread, and the event loop run by
    // qWaitFor() moves both of them along.
    QSslSocket client;
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), listener.serverPort());
    std::unique_ptr<QTcpSocket> accepted;
    QByteArray received;
    // A record: type, version (2 bytes), length (2 bytes, big-endian), then the record.
    const auto recordBytes = [&] {
        // Length bytes 0x02 0x00, for example, give 5 + 512 = 517 bytes in total. The quint8 casts
        // matter where char is signed: a byte such as 0xfa would otherwise count as negative and
        // spoil the sum.
        return received.size() < 5 ? 0
                                   : 5 + (quint8(received.at(3)) << 8 | quint8(received.at(4)));
    };
    const bool caught = QTest::qWaitFor(
            [&] {
                // The connection is taken once; later calls of the lambda just add what has
                // arrived since.
                if (!accepted && listener.hasPendingConnections())
                    accepted.reset(listener.nextPendingConnection());
                if (accepted)
                    received += accepted->readAll();
                // While fewer than five bytes are there, recordBytes() is 0 and the size
                // comparison alone would already hold, so the first condition keeps the wait going
                // until the length is known.
                return recordBytes() > 0 && received.size() >= recordBytes();
            },
            kRunMs);
    // Bytes after the first record are cut off, and an empty result tells the caller that no whole
    // record came in time.
    return caught ? received.left(recordBytes()) : QByteArray();
}

} // namespace

// Runs the built server as a child process and judges it from outside: by its output, exit code,
// files and sockets. initTestCase() makes the packs, certificate and keys once for the whole
// class, and init() then gives each test row an unused data folder. A test calls start() or
// startTls(), waits in readLines() for the start-up lines, takes the port numbers from them with
// portOf() and connects. Waiting for the lines comes first, since the ports and the run's settings
// file are looked for only after them.
class TestServerStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void startUpLinesAndExitCode_data();
    void startUpLinesAndExitCode();
    void runEndsAndItsSettingsFileGoes_data();
    void runEndsAndItsSettingsFileGoes();
    void signalEndsTheRunWithOneLine_data();
    void signalEndsTheRunWithOneLine();
    void runSettingsFileStartsFromTheTemplate();
    void gdbPortAnswersThatNoSessionCanBeCreated();
    void controlPortAnswersOnTheRunsEngine();
    void tlsClientWithTheTestCertificateCompletesTheHandshake();
    void silentTlsClientDelaysNoGdbReply();
    void plainClientOnTheTlsPortIsDropped();
    void tlsClientIsServedThroughAFloodOfWholeClientHellos_data();
    void tlsClientIsServedThroughAFloodOfWholeClientHellos();
    void portBeyondLoopbackIsNamedUnsafeWithOrWithoutTls();
    void passPhraseStoredOnceServesTheServer_data();
    void passPhraseStoredOnceServesTheServer();
    void trustedFileOthersCanChangeOrReadIsRefused_data();
    void trustedFileOthersCanChangeOrReadIsRefused();
    void runFileFolderReachedThroughAnotherUsersLinkIsRefused_data();
    void runFileFolderReachedThroughAnotherUsersLinkIsRefused();

private:
    bool openssl(const QStringList &arguments);
    QString writeConfiguration(const QString &name, const QStringList &lines);
    std::unique_ptr<QProcess> start(const QStringList &arguments,
                                    const QString &configuration = QString());
    // The start-up lines, once `count` of them have arrived (or the program ended).
    QStringList readLines(QProcess &program, int count);
    static uint16_t portOf(const QStringList &lines, const QString &label);
    QStringList runSettingsFiles() const;
    std::unique_ptr<QProcess> startTls(QStringList *lines);

    // Shared by all tests of the class and removed with it; what must not be shared goes into
    // m_data.
    QTemporaryDir m_dir;
    QString m_packs;
    // Passed to the server as XDG_DATA_HOME by start(), and chosen anew by init() for each test
    // row.
    QString m_data;
    QString m_config; // the runs' configuration folder
    // Read by start(). init() sets it back to true, so a test that wants the variable left out has
    // to clear it in its own body, before it calls start().
    bool m_passPhraseInEnvironment = true;
};

bool TestServerStartup::openssl(const QStringList &arguments)
{
    return TestCertificate::openssl(m_dir.path(), arguments);
}

void TestServerStartup::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_packs = m_dir.filePath(QStringLiteral("packs"));
    QVERIFY(TestPacks::writePack(m_packs + QStringLiteral("/SINGLE.json"),
                                 packInformation(QStringLiteral("SINGLE"), {"0"})));
    QVERIFY(TestPacks::writePack(m_packs + QStringLiteral("/DUAL.json"),
                                 packInformation(QStringLiteral("DUAL"), {"0", "1"})));

    // A self-signed server certificate for 127.0.0.1 with an RSA key under a pass phrase.
    QVERIFY(TestCertificate::makeSelfSigned(m_dir.path(), "server", kKeyPassPhrase));
    // A sound key that does not match server.pem and has no pass phrase, so it opens and the
    // mismatch is the thing left to report.
    QVERIFY(openssl({"genrsa", "-out", "other.key", "2048"}));
    QVERIFY(TestPacks::writeRaw(m_dir.filePath(QStringLiteral("wrong-phrase.txt")), "guess\n"));
    // The phrase is followed by a newline, as an editor would leave it; the TLS tests open the key
    // with this file, so the newline must not count as part of the phrase.
    QVERIFY(TestPacks::writeRaw(m_dir.filePath(QStringLiteral("phrase.txt")),
                                kKeyPassPhrase + '\n'));
    // A pass phrase file, as a private key, is read by its owner alone.
    for (const char *file : {"wrong-phrase.txt", "phrase.txt"})
        QVERIFY(FileOwners::setMode(m_dir.filePath(QLatin1String(file)), 0600));
}

void TestServerStartup::init()
{
    // Each test's run gets its own data folder, where the run's settings file appears.
    m_data = m_dir.filePath(QStringLiteral("data-%1").arg(QTest::currentTestFunction()));
    // The row's tag is hashed because tags hold characters that do not suit a folder name: "300/s"
    // would turn into a folder inside another.
    if (QTest::currentDataTag())
        m_data += QLatin1Char('-') + QString::number(qHash(QTest::currentDataTag()));
    // Clearing the folder lets a test count settings files from zero.
    QDir(m_data).removeRecursively();
    m_config = m_dir.filePath(QStringLiteral("config"));
    m_passPhraseInEnvironment = true;
}

QString TestServerStartup::writeConfiguration(const QString &name, const QStringList &lines)
{
    const QString path = m_dir.filePath(name);
    // An empty path stands for a failed write, and start() takes an empty path to mean that no
    // configuration file is named.
    return TestPacks::writeRaw(path, lines.join(QLatin1Char('\n')).toUtf8() + '\n') ? path
                                                                                    : QString();
}

std::unique_ptr<QProcess> TestServerStartup::start(const QStringList &arguments,
                                                   const QString &configuration)
{
    // The child gets this process's environment with the variables the server reads removed or
    // replaced, so what the developer has set for their own use does not change a result.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"));
    if (m_passPhraseInEnvironment)
        environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"),
                           QString::fromLatin1(TestPacks::kPassPhrase));
    // The data and configuration folders move into the test's own folder, so the user's real ones
    // are neither read nor written.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
    environment.remove(QStringLiteral("BRISKTAP_GDB_TLS_PASSPHRASE"));
    if (configuration.isEmpty())
        environment.remove(QStringLiteral("BRISKTAP_GDB_SERVER_CONFIG"));
    else
        environment.insert(QStringLiteral("BRISKTAP_GDB_SERVER_CONFIG"), configuration);

    // QProcess kills a child that still runs when it is destroyed, so a test that stops early at a
    // failed check leaves no server behind.
    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    // The test packs describe the parts unless a test names its own.
    const QStringList packs = arguments.contains(QStringLiteral("--packs"))
            ? QStringList()
            : QStringList{QStringLiteral("--packs"), m_packs};
    // The packs folder goes after the test's own arguments. An option left without a value at the
    // end of them would therefore swallow "--packs", which is why a row for such a case belongs in
    // the command line tests.
    program->start(QStringLiteral(GDB_SERVER_PROGRAM), arguments + packs);
    // The null result is for the caller to check, as the tests do with QVERIFY(program) before
    // they use it.
    if (!program->waitForStarted(kRunMs))
        return nullptr;
    return program;
}

QStringList TestServerStartup::readLines(QProcess &program, int count)
{
    QByteArray output = program.readAllStandardOutput();
    // Ends when enough lines have come, when the program stops or when nothing arrives for kRunMs.
    // A count far above what the program prints, such as 1000, therefore collects the output until
    // the end.
    while (output.count('\n') < count && program.state() == QProcess::Running
           && program.waitForReadyRead(kRunMs))
        output += program.readAllStandardOutput();
    // Waiting for zero milliseconds lets QProcess take in an end that has just happened and the
    // output still in the pipe. Without it, the last lines of a short run could be missed.
    program.waitForFinished(0);
    output += program.readAllStandardOutput();
    // Empty parts are skipped, so the final newline adds no extra entry and the size of the list
    // is the number of lines with text.
    return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

uint16_t TestServerStartup::portOf(const QStringList &lines, const QString &label)
{
    for (const QString &line : lines) {
        // "Debug port:40123" with the label "Debug port:" gives 40123. The second core's line
        // starts with "Debug second port:", so the two labels do not match each other's lines.
        if (line.startsWith(label))
            return line.mid(label.size()).toUShort();
    }
    // 0 means that no line has the label; toUShort() gives 0 as well for text that is no port
    // number.
    return 0;
}

QStringList TestServerStartup::runSettingsFiles() const
{
    // A folder that does not exist lists as empty, so the result is the same whether the server
    // removed just its file or the folder was never made.
    return QDir(m_data + QStringLiteral("/Quillforge/zirezuve-zer-ododuz"))
            .entryList({QStringLiteral("brisktap_gdb_*.ini")}, QDir::Files);
}

// The exit codes form two groups: 2 is for a command line that cannot be read, 255 for one that
// was read but with which the server cannot start, such as a part without a pack or a key that
// does not open. Help and version end with 0.
void TestServerStartup::startUpLinesAndExitCode_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("configuration"); // lines of the server configuration file
    // Patterns of the whole standard output, line by line; an empty list: nothing at all.
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("exitCode"); // -1: the server runs until the test ends it
    QTest::addColumn<QString>("cause"); // on standard error

    const QStringList ports = {"^Qforge servers: Initialization finished\\.$",
                               "^Control port:\\d+$", "^Debug port:\\d+$"};
    const QStringList noProbe = {"^Probe: none configured \\(Probe/Address or Probe/Serial\\)"};
    // One line from the finished initialization, two ports, the part and the probe make the five
    // lines of kStartUpLines.
    const QStringList running = ports + QStringList{"^MCU: SINGLE$"} + noProbe;
    const QStringList packs = {"--packs", m_packs};
    const QStringList none;
    const QString certificate = "CertificateFile=" + m_dir.filePath("server.pem");
    const QString phrase = "PassPhraseFile=" + m_dir.filePath("phrase.txt");
    QTest::newRow("mcu only") << QStringList{"--mcu", "SINGLE"} + packs + kFreePorts << none
                              << running << -1 << QString();
    // The second debug port adds a line between the other ports and the part, so this row expects
    // six lines.
    QTest::newRow("two-core pack")
            << QStringList{"--mcu", "DUAL"} + packs + kFreePorts << none
            << ports + QStringList{"^Debug second port:\\d+$", "^MCU: DUAL$"} + noProbe << -1
            << QString();
    // The configured probe is looked for before the start-up lines, which say what was found.
    QTest::newRow("configured probe not found")
            << QStringList{"--mcu", "SINGLE"} + kFreePorts
            << QStringList{"[Probe]", "Serial=SN-NOWHERE", "[Listen]", "Address=127.0.0.1"}
            << ports
                    + QStringList{"^MCU: SINGLE$",
                                  "^Probe: none found \\(no probe SN-NOWHERE was found\\)$"}
            << -1 << "no probe SN-NOWHERE was found";
    QTest::newRow("mcu without pack") << QStringList{"--mcu", "NOPACK"} + packs + kFreePorts << none
                                      << QStringList() << 255 << "NOPACK";
    // The row's expected lines do not name the address; it is the connection made later in
    // startUpLinesAndExitCode() that shows the server listens there.
    QTest::newRow("listen on another loopback address")
            << QStringList{"--mcu", "SINGLE"} + kFreePorts
            << QStringList{"[Listen]", "Address=127.0.0.3"} << running << -1 << QString();
    for (const char *form : {"--help", "-h", "-?"})
        QTest::newRow(form) << QStringList{form, "--mcu", "SINGLE"} + kFreePorts << none
                            << QStringList{"^Usage: ", "--mcu <mcu>"} << 0 << QString();
    // Usage errors: nothing on standard output, the cause and the usage on standard error.
    QTest::newRow("no mcu") << kFreePorts << none << QStringList() << 2
                            << "--mcu is required: it names the target's part\nUsage: ";
    QTest::newRow("port above 65535")
            << QStringList{"--mcu", "SINGLE", "--port", "70000", "--cport", "0"} << none
            << QStringList() << 2
            << "--port takes a port number from 0 to 65535, not \"70000\"\nUsage: ";
    QTest::newRow("control port that is no number")
            << QStringList{"--mcu", "SINGLE", "--port", "0", "--cport", "abc"} << none
            << QStringList() << 2 << "--cport takes a port number from 0 to 65535, not \"abc\"";
    QTest::newRow("ssl maybe") << QStringList{"--mcu", "SINGLE", "--ssl", "maybe"} + kFreePorts
                               << none << QStringList() << 2 << "--ssl takes on, off,";
    QTest::newRow("stop word in another letter case")
            << QStringList{"--mcu", "SINGLE", "--stop", "Control"} + kFreePorts << none
            << QStringList() << 2 << "--stop takes gdb or control, not \"Control\"\nUsage: ";
    // The certificate serves here as a file that is known to exist; its contents do not matter.
    QTest::newRow("packs path that is a file")
            << QStringList{"--mcu", "SINGLE", "--packs", m_dir.filePath("server.pem")} + kFreePorts
            << none << QStringList() << 255
            << "the packs folder \"" + m_dir.filePath("server.pem")
                       + "\" is a file, not a folder (--packs)";
    QTest::newRow("packs folder that does not exist")
            << QStringList{"--mcu", "SINGLE", "--packs", m_dir.filePath("nowhere")} + kFreePorts
            << none << QStringList() << 255
            << "the packs folder \"" + m_dir.filePath("nowhere") + "\" does not exist (--packs)";
    // As the program ends by itself, the patterns are searched for in the whole text, so their
    // order here need not be that of the help.
    QTest::newRow("help names defaults, file and environment")
            << QStringList{"--help"} << none
            << QStringList{"\\(default: 1234\\)",        "gdb-server\\.ini",
                           "BRISKTAP_GDB_SERVER_CONFIG", "BRISKTAP_GDB_TLS_PASSPHRASE",
                           "BRISKTAP_PACK_PASSPHRASE",   "^ +--help, -h, -\\? +\\S"}
            << 0 << QString();
    QTest::newRow("unknown option") << QStringList{"--mcu", "SINGLE", "--verbose"} + kFreePorts
                                    << none << QStringList() << 2 << "Unknown option 'verbose'";
    QTest::newRow("version") << QStringList{"--version"} << none
                             << QStringList{"^zirezuve-zer-ododuz \\d+\\.\\d+\\.\\d+$"} << 0
                             << QString();
    // An empty cport is 1234, the GDB port's default: the two cannot both listen.
    QTest::newRow("cport=") << QStringList{"--mcu", "SINGLE", "--cport="} << none << QStringList()
                            << 255 << "cannot listen";
    // The refusal has to name the setting at fault, Tls/KeyFile, so that the user knows which line
    // to correct.
    QTest::newRow("ssl with a missing key")
            << QStringList{"--mcu", "SINGLE", "--ssl", "on"} + kFreePorts
            << QStringList{"[Tls]", certificate, "KeyFile=" + m_dir.filePath("missing.key")}
            << QStringList() << 255 << "Tls/KeyFile";
    QTest::newRow("ssl with another certificate's key")
            << QStringList{"--mcu", "SINGLE", "--ssl", "on"} + kFreePorts
            << QStringList{"[Tls]", certificate, "KeyFile=" + m_dir.filePath("other.key"), phrase}
            << QStringList() << 255 << "does not belong";
    // The certificate and key belong together, which leaves the phrase "guess" as the single thing
    // wrong.
    QTest::newRow("ssl with a wrong pass phrase")
            << QStringList{"--mcu", "SINGLE", "--ssl", "on"} + kFreePorts
            << QStringList{"[Tls]", certificate, "KeyFile=" + m_dir.filePath("server.key"),
                           "PassPhraseFile=" + m_dir.filePath("wrong-phrase.txt")}
            << QStringList() << 255 << "pass phrase";
    // A host name with a port is not an IP address, and the setting takes no other form.
    QTest::newRow("listen address that is no address")
            << QStringList{"--mcu", "SINGLE"} + kFreePorts
            << QStringList{"[Listen]", "Address=localhost:1"} << QStringList() << 255
            << "Listen/Address";
}

void TestServerStartup::startUpLinesAndExitCode()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, configuration);
    QFETCH(QStringList, lines);
    QFETCH(int, exitCode);
    QFETCH(QString, cause);

    const std::unique_ptr<QProcess> program
            = start(arguments,
                    configuration.isEmpty()
                            ? QString()
                            : writeConfiguration(QStringLiteral("startup.ini"), configuration));
    QVERIFY(program);
    // For a server that stays up, reading stops at the expected number of lines. For one that
    // ends, 1000 is more than it prints, so the whole output is collected.
    const QStringList output = readLines(*program, exitCode == -1 ? lines.size() : 1000);
    if (exitCode != -1)
        QVERIFY(hasEnded(*program));
    const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
    // No patterns means that standard output must stay empty, so an error message printed there
    // instead of on standard error fails the row.
    if (lines.isEmpty()) {
        QVERIFY2(output.isEmpty(), qPrintable(output.join('\n')));
    } else {
        const QString text = output.join(QLatin1Char('\n'));
        // A running server must print exactly the expected lines, so one line too few or too many
        // fails.
        if (exitCode == -1)
            QVERIFY2(output.size() == lines.size(), qPrintable(text + '\n' + errors));
        for (int i = 0; i < lines.size(); ++i) {
            const QRegularExpression pattern(lines.at(i), QRegularExpression::MultilineOption);
            // For a running server, pattern i is held against line i, which also checks the order.
            // For one that ended, each pattern may match anywhere in the text. value() gives an
            // empty string past the end where at() would assert.
            const QString subject = exitCode == -1 ? output.value(i) : text;
            QVERIFY2(pattern.match(subject).hasMatch(), qPrintable(lines.at(i) + " in\n" + text));
        }
    }
    // Rows without a cause pass here whatever the server wrote, since an empty text is contained
    // in every other; for them the output and exit code decide.
    QVERIFY2(errors.contains(cause), qPrintable(errors));

    if (exitCode != -1) {
        QCOMPARE(program->exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->exitCode(), exitCode);
        return;
    }
    // Every port the start-up names is listening.
    for (const QString &line : output.filter(QStringLiteral(" port:"))) {
        // The filter keeps the lines that contain " port:", the second core's among them, so a
        // two-core part has three ports tried.
        QTcpSocket client;
        const QString address = configuration.isEmpty() ? QStringLiteral("127.0.0.1")
                                                        : configuration.last().section('=', 1);
        client.connectToHost(QHostAddress(address), line.section(QLatin1Char(':'), 1).toUShort());
        QVERIFY2(client.waitForConnected(kRunMs), qPrintable(line));
    }
    // terminate() sends SIGTERM, which would end an unprepared program as a crash; a normal exit
    // with code 0 shows that the server handles the signal.
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
    // What the server said on its way out tells why it did not end cleanly.
    QVERIFY2(program->exitStatus() == QProcess::NormalExit && program->exitCode() == 0,
             qPrintable(QString::fromLocal8Bit(program->readAllStandardError())));
}

void TestServerStartup::signalEndsTheRunWithOneLine_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("line");
    QTest::newRow("SIGINT") << int(SIGINT) << "zirezuve-zer-ododuz: SIGINT received, shutting down";
    QTest::newRow("SIGTERM") << int(SIGTERM)
                             << "zirezuve-zer-ododuz: SIGTERM received, shutting down";
}

void TestServerStartup::signalEndsTheRunWithOneLine()
{
    QFETCH(int, signal);
    QFETCH(QString, line);
    const std::unique_ptr<QProcess> program
            = start(QStringList{"--mcu", "SINGLE", "--packs", m_packs} + kFreePorts, QString());
    QVERIFY(program);
    // The start-up lines are awaited first, so the signal meets a server that is up and not one
    // still starting.
    QCOMPARE(readLines(*program, kStartUpLines).size(), kStartUpLines);
    QCOMPARE(::kill(pid_t(program->processId()), signal), 0);
    QVERIFY(program->waitForFinished(kRunMs));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    // The whole of standard error is compared, so another warning or message during the run fails
    // the test, not just a missing line.
    QCOMPARE(QString::fromLocal8Bit(program->readAllStandardError()).trimmed(), line);
}

void TestServerStartup::runEndsAndItsSettingsFileGoes_data()
{
    QTest::addColumn<QStringList>("stops");
    // The text is either a start-up label, colon included, that portOf() can look up, or the name
    // of a signal; the test tells them apart by comparing with the two signal names.
    QTest::addColumn<QString>("end"); // the port whose client leaves, or the signal

    QTest::newRow("stop gdb: GDB client leaves") << QStringList{"--stop", "gdb"} << "Debug port:";
    QTest::newRow("stop control: control client leaves")
            << QStringList{"--stop", "control"} << "Control port:";
    QTest::newRow("SIGINT") << QStringList() << "SIGINT";
    QTest::newRow("SIGTERM") << QStringList() << "SIGTERM";
}

void TestServerStartup::runEndsAndItsSettingsFileGoes()
{
    QFETCH(QStringList, stops);
    QFETCH(QString, end);

    const std::unique_ptr<QProcess> program
            = start(QStringList{"--mcu", "SINGLE", "--packs", m_packs} + kFreePorts + stops);
    QVERIFY(program);
    const QStringList lines = readLines(*program, kStartUpLines);
    QCOMPARE(lines.size(), kStartUpLines);

    const QStringList files = runSettingsFiles();
    // The data folder was cleared by init() and the server is still running, so the one file found
    // is the file of this run.
    QCOMPARE(files.size(), 1);
    // Two digits three times and then three digits, as in brisktap_gdb_06_01_02_003.ini. The end
    // of the pattern leaves no room for a number like "_1", since no other run's file is in the
    // way.
    QVERIFY(QRegularExpression(
                    QStringLiteral("^brisktap_gdb_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\d\\.ini$"))
                    .match(files.constFirst())
                    .hasMatch());
    const QFileInfo file(m_data + "/Quillforge/zirezuve-zer-ododuz/" + files.constFirst());
    // The User bits repeat the current user's rights and are masked out; what is left has to be
    // exactly mode 0600.
    QCOMPARE(file.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    const QFileInfo folder(file.absolutePath());
    // The same for the folder with mode 0700: a right for the group or others leaves a bit over
    // and fails.
    QCOMPARE(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    if (end == QLatin1String("SIGINT")) {
        ::kill(pid_t(program->processId()), SIGINT);
    } else if (end == QLatin1String("SIGTERM")) {
        program->terminate();
    } else {
        // Connecting and leaving without a word is enough. With the matching --stop, the server
        // has to end by itself, and no signal is sent.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, portOf(lines, end));
        QVERIFY(client.waitForConnected(kRunMs));
        client.disconnectFromHost();
    }
    QVERIFY(hasEnded(*program));
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 0);
    // The file has to go on each of the four ways out, whether a client or a signal ended the run.
    QVERIFY2(runSettingsFiles().isEmpty(), qPrintable(runSettingsFiles().join(' ')));
}

void TestServerStartup::runSettingsFileStartsFromTheTemplate()
{
    // The address lies in the loopback range, so an engine that uses this setting sends nothing to
    // a real network.
    const QByteArray engineSettings = "[NetworkLink]\nDiscoveryAddress=127.0.0.9\n";
    QVERIFY(TestPacks::writeRaw(m_dir.filePath("engine-template.ini"), engineSettings));
    const QString configuration = writeConfiguration(
            "template.ini",
            {"[Engine]", "SettingsTemplate=" + m_dir.filePath("engine-template.ini")});
    const std::unique_ptr<QProcess> program
            = start(QStringList{"--mcu", "SINGLE"} + kFreePorts, configuration);
    QVERIFY(program);
    QCOMPARE(readLines(*program, kStartUpLines).size(), kStartUpLines);
    const QStringList files = runSettingsFiles();
    QCOMPARE(files.size(), 1);
    QFile file(m_data + "/Quillforge/zirezuve-zer-ododuz/" + files.constFirst());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared byte for byte while the server runs, so the template must have been copied whole
    // and nothing added to it by the end of the start-up.
    QCOMPARE(file.readAll(), engineSettings);
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
    QVERIFY(runSettingsFiles().isEmpty());
}

void TestServerStartup::gdbPortAnswersThatNoSessionCanBeCreated()
{
    const std::unique_ptr<QProcess> program
            = start(QStringList{"--mcu", "SINGLE", "--packs", m_packs} + kFreePorts);
    QVERIFY(program);
    const QStringList lines = readLines(*program, kStartUpLines);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, portOf(lines, "Debug port:"));
    QVERIFY(client.waitForConnected(kRunMs));
    // A GDB remote packet is "$", the data, "#" and two hex digits: the sum of the data bytes
    // modulo 256. The server has to see a valid sum before it treats the request as a request.
    client.write("$qSupported:multiprocess+#c6");
    // The "+" acknowledges the packet and the rest is the error reply with its own checksum. A
    // change to the message or the part's name changes the two digits as well.
    const QByteArray expected = "+$E.Can't create GDB session for SINGLE#0e";
    QCOMPARE(receiveAtLeast(client, expected.size()), expected);
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
}

void TestServerStartup::controlPortAnswersOnTheRunsEngine()
{
    const std::unique_ptr<QProcess> program
            = start(QStringList{"--mcu", "SINGLE", "--packs", m_packs} + kFreePorts);
    QVERIFY(program);
    const QStringList lines = readLines(*program, kStartUpLines);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, portOf(lines, "Control port:"));
    QVERIFY(client.waitForConnected(kRunMs));
    // Split across writes, as a client may send it.
    client.write("Content-Length: 31\r\n");
    // Pushes the first part out before the second is written, so that the header line can reach
    // the server without the blank line that ends it.
    QVERIFY(client.waitForBytesWritten(kRunMs));
    // The JSON text has 30 characters and the newline makes 31, the announced length.
    client.write("\r\n{\"command\":\"getServerVersion\"}\n");
    const QByteArray header = "Content-Length: ";
    QByteArray received = receiveAtLeast(client, header.size() + 4);
    // If the blank line is missing, indexOf() gives -1 and bodyStart becomes 3, which the check
    // for more than 4 catches.
    const int bodyStart = received.indexOf("\r\n\r\n") + 4;
    QVERIFY2(received.startsWith(header) && bodyStart > 4, received.constData());
    // With "Content-Length: 75", for example, the blank line starts at 18 and bodyStart is 22, so
    // 22 - 4 - 16 = 2 characters are read, "75".
    const int length = received.mid(header.size(), bodyStart - 4 - header.size()).toInt();
    // Asks just for the part of the body that has not come yet. The number is zero or below when
    // header and body arrived together, and then nothing is waited for.
    received += receiveAtLeast(client, bodyStart + length - int(received.size()));
    const QJsonObject reply = QJsonDocument::fromJson(received.mid(bodyStart, length)).object();
    // The whole object is compared, so an additional field in the reply fails the test as much as
    // a wrong one.
    QCOMPARE(reply,
             QJsonObject({{"command", "getServerVersion"},
                          {"response", "1.1.11"},
                          {"type", "cmdResponse"}}));
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
}

std::unique_ptr<QProcess> TestServerStartup::startTls(QStringList *lines)
{
    const QString configuration
            = writeConfiguration("tls.ini",
                                 {"[Tls]", "CertificateFile=" + m_dir.filePath("server.pem"),
                                  "KeyFile=" + m_dir.filePath("server.key"),
                                  "PassPhraseFile=" + m_dir.filePath("phrase.txt")});
    std::unique_ptr<QProcess> program
            = start(QStringList{"--mcu", "SINGLE", "--ssl", "on"} + kFreePorts, configuration);
    // The list is left as it was when the program did not start, so a caller checks the returned
    // pointer before the lines.
    if (program)
        *lines = readLines(*program, kStartUpLines);
    return program;
}

void TestServerStartup::tlsClientWithTheTestCertificateCompletesTheHandshake()
{
    QStringList lines;
    const std::unique_ptr<QProcess> program = startTls(&lines);
    QVERIFY(program);
    QCOMPARE(lines.size(), kStartUpLines);

    QSslSocket client;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificate is self-signed, so it has to be its own authority: with it as the sole
    // trusted one, the client can verify the server. With the default list the verification would
    // fail.
    tls.setCaCertificates(QSslCertificate::fromPath(m_dir.filePath("server.pem")));
    client.setSslConfiguration(tls);
    client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), portOf(lines, "Control port:"));
    QVERIFY2(client.waitForEncrypted(kRunMs), qPrintable(client.errorString()));
    // The client ignores no errors, and an encrypted connection with an empty list shows that the
    // certificate also fits the address 127.0.0.1.
    QVERIFY(client.sslHandshakeErrors().isEmpty());
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
}

void TestServerStartup::silentTlsClientDelaysNoGdbReply()
{
    QStringList lines;
    const std::unique_ptr<QProcess> program = startTls(&lines);
    QVERIFY(program);
    QCOMPARE(lines.size(), kStartUpLines);

    // This client connects before the GDB client and sends nothing, so the server has a handshake
    // open and unfinished when the GDB request comes.
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, portOf(lines, "Control port:"));
    QVERIFY(silent.waitForConnected(kRunMs));

    QTcpSocket gdb;
    gdb.connectToHost(QHostAddress::LocalHost, portOf(lines, "Debug port:"));
    QVERIFY(gdb.waitForConnected(kRunMs));
    // The shortest check of the checksum rule: the data is the single character "?", whose code is
    // 0x3f.
    gdb.write("$?#3f");
    // Far below the handshake's 30 s limit: the reply must not wait for the silent client.
    const QByteArray expected = "+$E.Can't create GDB session for SINGLE#0e";
    QByteArray received;
    // Uses the GDB client's own answer limit instead of kRunMs, so a reply that comes too late for
    // that client fails here.
    while (received.size() < expected.size() && gdb.waitForReadyRead(GdbClient::kAnswerTimeoutMs))
        received += gdb.readAll();
    QCOMPARE(received, expected);
    // The silent client still being connected shows that the reply came while its handshake was
    // open, not after the server had dropped it.
    QCOMPARE(silent.state(), QAbstractSocket::ConnectedState);
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
}

void TestServerStartup::plainClientOnTheTlsPortIsDropped()
{
    QStringList lines;
    const std::unique_ptr<QProcess> program = startTls(&lines);
    QVERIFY(program);
    QCOMPARE(lines.size(), kStartUpLines);
    const uint16_t port = portOf(lines, "Control port:");

    QTcpSocket plain;
    plain.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(plain.waitForConnected(kRunMs));
    // A well-formed control message, but not in TLS. The server must not answer it in plain text
    // or keep the connection; it has to close it.
    plain.write("Content-Length: 2\r\n\r\n{}");
    // The state is asked first because the server may have closed the connection already, and then
    // waitForDisconnected() would return false.
    QVERIFY(plain.state() == QAbstractSocket::UnconnectedState
            || plain.waitForDisconnected(kRunMs));

    // A proper client on the same port afterwards shows that the dropped one did not take the
    // listener down with it.
    QSslSocket next;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(m_dir.filePath("server.pem")));
    next.setSslConfiguration(tls);
    next.connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
    QVERIFY2(next.waitForEncrypted(kRunMs), qPrintable(next.errorString()));
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
}

void TestServerStartup::tlsClientIsServedThroughAFloodOfWholeClientHellos_data()
{
    // The flood's connections that arrive from the good client's own address while its
    // handshake waits for its second flight: a flood of that rate during a wait of 200 ms.
    QTest::addColumn<int>("floodPerAttempt");
    // 300 connections a second over 0.2 seconds make 60.
    QTest::newRow("300/s") << 60;
    // 1000 connections a second over 0.2 seconds make 200, so the five attempts open 1000
    // connections in this row.
    QTest::newRow("1000/s") << 200;
}

void TestServerStartup::tlsClientIsServedThroughAFloodOfWholeClientHellos()
{
    QFETCH(int, floodPerAttempt);
    // Enough attempts that the flood's connections, all held open, outnumber what the server
    // may hold for them, so that it has to end some of them to make room.
    constexpr int kAttempts = 5;
    // Connections opened at once, well inside the listening backlog.
    constexpr int kFloodBurst = 10;
    const QString local = QStringLiteral("127.0.0.1");
    QTcpServer helloCatcher;
    QVERIFY(helloCatcher.listen(QHostAddress(QHostAddress::LocalHost)));
    // One real ClientHello is recorded before the server starts and then sent again by all flood
    // connections, which saves a TLS client for each of them.
    const QByteArray hello = wholeClientHello(helloCatcher);
    QVERIFY(!hello.isEmpty());
    QStringList lines;
    const std::unique_ptr<QProcess> program = startTls(&lines);
    QVERIFY(program);
    QCOMPARE(lines.size(), kStartUpLines);
    const uint16_t port = portOf(lines, "Control port:");

    // Each stops after its ClientHello, which the server has answered, and stays open.
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    // The answer is left unread on purpose, so bytesAvailable() stays above zero. A closed
    // connection counts as done too, since the server may end it to make room before this side has
    // seen an answer.
    const auto answeredOrClosed = [](const std::unique_ptr<QTcpSocket> &connection) {
        return connection->bytesAvailable() > 0
                || connection->state() == QAbstractSocket::UnconnectedState;
    };
    int served = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The good client connects to the relay and not to the server. The relay passes the
        // ClientHello on and then holds the handshake until release(), which stands for a slow
        // network.
        HeldHandshake relay(local, port);
        auto socket = std::make_unique<QSslSocket>();
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(QSslCertificate::fromPath(m_dir.filePath("server.pem")));
        socket->setSslConfiguration(tls);
        socket->connectToHostEncrypted(local, relay.port());
        // The flood must not start before the server has answered the good client's ClientHello.
        // Otherwise the test would not cover a handshake that is already half done.
        QVERIFY(QTest::qWaitFor([&] { return relay.helloPassedOn() && relay.answered(); },
                                kRunMs));

        const std::size_t first = flood.size();
        // Grows in whole bursts, so the number per attempt should be a multiple of kFloodBurst; 60
        // and 200 are, while 65 would open 70.
        while (flood.size() < first + std::size_t(floodPerAttempt)) {
            for (int i = 0; i < kFloodBurst; ++i) {
                auto connection = std::make_unique<QTcpSocket>();
                QVERIFY(connection->bind(QHostAddress(local)));
                // Sent as soon as the connection is up, from the event loop that qWaitFor() runs.
                // The reference to hello stays valid because hello is declared before flood and so
                // outlives the connections.
                QObject::connect(connection.get(), &QTcpSocket::connected,
                                 [socket = connection.get(), &hello] { socket->write(hello); });
                connection->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
                flood.push_back(std::move(connection));
            }
            // Waits for the burst just opened before the next one starts, which keeps the
            // connections waiting to be accepted down to about one burst.
            QVERIFY(QTest::qWaitFor(
                    [&] {
                        return std::all_of(flood.cend() - kFloodBurst, flood.cend(),
                                           answeredOrClosed);
                    },
                    kRunMs));
        }

        // From here on the handshake can finish, provided that the server has kept the half-open
        // connection through the flood.
        relay.release();
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return socket->isEncrypted()
                            || socket->state() == QAbstractSocket::UnconnectedState;
                },
                kRunMs));
        // A connection that the server ended is not counted and the loop goes on, so the
        // comparison after it reports how many of the five attempts were served.
        if (socket->isEncrypted()) {
            // Ownership of the socket moves to the client, so the pointer is empty afterwards and
            // the socket is reached through client.socket().
            ControlClient client(std::move(socket));
            client.send("getServerVersion");
            if (client.response() == QJsonValue("1.1.11"))
                ++served;
            client.socket().disconnectFromHost();
        }
    }
    QCOMPARE(served, kAttempts);

    // What the server holds for them stays bounded: it ended the oldest of them.
    QVERIFY(QTest::qWaitFor(
            [&] {
                // Counted from this side, where a close becomes visible when the event loop
                // handles it, so the count is waited for. The bound is one for a single peer,
                // which fits because the whole flood comes from one address.
                return std::count_if(flood.cbegin(), flood.cend(), [](const auto &connection) {
                           return connection->state() == QAbstractSocket::ConnectedState;
                       })
                        <= SslServer::kMaxSpeakingPerPeer;
            },
            kRunMs));
    // The plain GDB port serves on.
    QTcpSocket gdb;
    gdb.connectToHost(QHostAddress::LocalHost, portOf(lines, "Debug port:"));
    QVERIFY(gdb.waitForConnected(kRunMs));
    gdb.write("$?#3f");
    const QByteArray expected = "+$E.Can't create GDB session for SINGLE#0e";
    QCOMPARE(receiveAtLeast(gdb, expected.size()), expected);
    program->terminate();
    QVERIFY(program->waitForFinished(kRunMs));
}

void TestServerStartup::portBeyondLoopbackIsNamedUnsafeWithOrWithoutTls()
{
    // Tests listen on loopback only, so the line a port beyond loopback gets is checked as the
    // start-up prints it, not by opening such a port.
    QVERIFY(!ServerHandler::isLoopbackOnly(QStringLiteral("any")));
    // An address from the range reserved for documentation. Nothing is opened or sent, as the
    // function just judges the text.
    QVERIFY(!ServerHandler::isLoopbackOnly(QStringLiteral("192.0.2.7")));
    QVERIFY(ServerHandler::isLoopbackOnly(QStringLiteral("127.0.0.3")));
    const QString line = ServerHandler::exposureWarning(QStringLiteral("Control port:"), 1235);
    // The label is followed directly by the port number, in the same form as the start-up line.
    QVERIFY2(line.startsWith(QLatin1String("warning: Control port:1235 ")), qPrintable(line));
    for (const char *part : {"any host that reaches it", "program, erase and read the target",
                             "change the probe's passwords", "with or without TLS"})
        QVERIFY2(line.contains(QLatin1String(part)), qPrintable(line));
}

// The pass phrase stored once with the pack tool, in the user's engine settings, serves the
// server without the environment variable; with none stored the server says the pass phrase is
// missing and how to store it, not that the packs lack the part.
void TestServerStartup::passPhraseStoredOnceServesTheServer_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("stored with --store-pass-phrase") << true;
    QTest::newRow("stored nowhere") << false;
}

void TestServerStartup::passPhraseStoredOnceServesTheServer()
{
    QFETCH(bool, stored);
    // A folder of this row's own instead of the shared one, where the stored phrase would stay and
    // serve later tests. It lies under m_data, which init() has cleared, so the row without a
    // stored phrase finds none.
    m_config = m_data + QStringLiteral("/config");
    if (stored) {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With the variable gone, the phrase written to standard input is the one the tool can
        // store.
        environment.remove(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"));
        // The tool and the server must be given the same folder; start() passes m_config to the
        // server as well.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_config);
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(BRISKTAP_PACKTOOL_PROGRAM), {"--store-pass-phrase"});
        QVERIFY(tool.waitForStarted(kRunMs));
        tool.write(TestPacks::kPassPhrase + '\n');
        // Ends the tool's input, so a tool that reads to the end of it does not wait for more.
        tool.closeWriteChannel();
        QVERIFY(tool.waitForFinished(kRunMs));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
    }
    // From here start() leaves the variable out, and the server depends on what the tool stored.
    m_passPhraseInEnvironment = false;

    const std::unique_ptr<QProcess> program = start(QStringList{"--mcu", "SINGLE"} + kFreePorts);
    QVERIFY(program);
    if (stored) {
        const QStringList lines = readLines(*program, kStartUpLines);
        const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
        // The line with the part shows that its pack was opened, which takes the right pass
        // phrase.
        QVERIFY2(lines.contains(QStringLiteral("MCU: SINGLE")),
                 qPrintable(lines.join('\n') + '\n' + errors));
        QVERIFY2(!errors.contains(QLatin1String("pass phrase")), qPrintable(errors));
        program->terminate();
        QVERIFY(program->waitForFinished(kRunMs));
        return;
    }
    // Without a phrase the server has to end by itself, so no signal is sent.
    QVERIFY(hasEnded(*program));
    const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
    QCOMPARE(program->exitCode(), 255);
    QVERIFY2(errors.contains(QLatin1String("the pack pass phrase is missing")), qPrintable(errors));
    QVERIFY2(errors.contains(QLatin1String("brisktap-packtool --store-pass-phrase")),
             qPrintable(errors));
    QVERIFY2(!errors.contains(QLatin1String("no pack describes")), qPrintable(errors));
}

// The server's configuration file, the control port's TLS certificate and key and the key's pass
// phrase file decide whom the server trusts: each is refused, with the file and the way out, when
// another user could change it (its owner, its mode, its folder, a link into a folder others may
// write), and the key and the pass phrase file when another user could read them. Group access is the
// owner's where the group is the owner's private group. Every row's key is tried with a wrong
// pass phrase, so that a run whose files are all trusted ends on the key that does not open.
void TestServerStartup::trustedFileOthersCanChangeOrReadIsRefused_data()
{
    // "server.ini", "server.pem", "server.key", "phrase.txt", "template.ini", "" (the folder),
    // "above" (the folder that holds the folder)
    QTest::addColumn<QString>("changed");
    // Applied to the changed file or folder alone; the other files keep 0600 and the folder 0700,
    // so a refusal can be traced to the one thing the row changes.
    QTest::addColumn<int>("mode");
    // "user", "other" (another user), "link into 777", "FIFO" (the file is a FIFO), "large" (the
    // file is sparse, 64 MiB long)
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("group"); // "own" (the user's primary group) or "shared"
    QTest::addColumn<QString>("subject"); // what is refused; empty: nothing is
    QTest::addColumn<QString>("remedy"); // the way out, followed by the changed file's path

    const QString ini = QStringLiteral("the server configuration");
    const QString key = QStringLiteral("(Tls/KeyFile)");
    const QString certificate = QStringLiteral("(Tls/CertificateFile)");
    const QString phrase = QStringLiteral("(Tls/PassPhraseFile)");
    const QString engineTemplate = QStringLiteral("(Engine/SettingsTemplate)");
    const QString write = QStringLiteral("chmod go-w");
    const QString read = QStringLiteral("chmod go-rwx");
    const QString chown = QStringLiteral("chown root");
    // Writing matters for the configuration but reading does not, so the advice takes away just
    // the write right of group and others.
    QTest::newRow("configuration writable by all")
            << "server.ini" << 0666 << "user" << "own" << ini << write;
    QTest::newRow("configuration writable by a shared group")
            << "server.ini" << 0664 << "user" << "shared" << ini << write;
    // The file itself stays at 0600, but whoever may write in its folder can put another file in
    // its place. The configuration is the file named because it is the one expected to be refused
    // first.
    QTest::newRow("configuration's folder writable by all")
            << "" << 0777 << "user" << "own" << ini << write;
    QTest::newRow("configuration of another user")
            << "server.ini" << 0644 << "other" << "own" << ini << chown;
    // The link is in the user's folder, but the file it leads to lies where others may replace it,
    // so it is that folder that has to change.
    QTest::newRow("configuration linked into a folder all may write")
            << "server.ini" << 0644 << "link into 777" << "own" << ini << write;
    QTest::newRow("certificate writable by all")
            << "server.pem" << 0666 << "user" << "own" << certificate << write;
    QTest::newRow("certificate of another user")
            << "server.pem" << 0644 << "other" << "own" << certificate << chown;
    QTest::newRow("key readable by all") << "server.key" << 0644 << "user" << "own" << key << read;
    QTest::newRow("key readable by a shared group")
            << "server.key" << 0640 << "user" << "shared" << key << read;
    QTest::newRow("key of another user")
            << "server.key" << 0600 << "other" << "own" << key << chown;
    QTest::newRow("key linked into a folder all may write")
            << "server.key" << 0600 << "link into 777" << "own" << key << write;
    QTest::newRow("pass phrase file readable by all")
            << "phrase.txt" << 0644 << "user" << "own" << phrase << read;
    // With 0620 the group can write but not read, so the advice is the one against writing.
    QTest::newRow("pass phrase file writable by a shared group")
            << "phrase.txt" << 0620 << "user" << "shared" << phrase << write;
    QTest::newRow("pass phrase file of another user")
            << "phrase.txt" << 0600 << "other" << "own" << phrase << chown;
    QTest::newRow("engine settings template writable by all")
            << "template.ini" << 0666 << "user" << "own" << engineTemplate << write;
    QTest::newRow("engine settings template of another user")
            << "template.ini" << 0644 << "other" << "own" << engineTemplate << chown;
    // Every folder up to the root is judged: another user who may change the folder above could
    // put a folder of theirs in the place of the user's. A sticky folder of root's lets no one.
    QTest::newRow("files in a folder inside another user's folder")
            << "above" << 0755 << "other" << "own" << ini << chown;
    QTest::newRow("files in a folder inside a folder all may write")
            << "above" << 0777 << "user" << "own" << ini << write;
    QTest::newRow("files in a folder inside a sticky folder of root's")
            << "above" << 01777 << "user" << "own" << QString() << QString();
    // Not opened: a FIFO would hold the server until someone writes it.
    const QString fifo = QStringLiteral("is a FIFO, not a regular file");
    // In the FIFO and size rows the last column is what the message says after the path. In the
    // other refused rows it is the command that stands before the path.
    QTest::newRow("configuration a FIFO") << "server.ini" << 0600 << "FIFO" << "own" << ini << fifo;
    QTest::newRow("certificate a FIFO")
            << "server.pem" << 0600 << "FIFO" << "own" << certificate << fifo;
    QTest::newRow("key a FIFO") << "server.key" << 0600 << "FIFO" << "own" << key << fifo;
    QTest::newRow("pass phrase file a FIFO")
            << "phrase.txt" << 0600 << "FIFO" << "own" << phrase << fifo;
    QTest::newRow("engine settings template a FIFO")
            << "template.ini" << 0600 << "FIFO" << "own" << engineTemplate << fifo;
    // Refused with its size and its kind's bound, before it is read.
    const auto large = [](qint64 bound) {
        // 64 MiB are 64 * 1048576 = 67108864 bytes, the size to which
        // trustedFileOthersCanChangeOrReadIsRefused() extends the file.
        return QStringLiteral("is 67108864 bytes long, larger than the %1 bytes a file of its "
                              "kind may hold")
                .arg(bound);
    };
    QTest::newRow("configuration past its bound")
            << "server.ini" << 0600 << "large" << "own" << ini << large(1048576);
    // The certificate's bound is 4194304 bytes, 4 MiB, and the other four kinds have 1048576, 1
    // MiB.
    QTest::newRow("certificate past its bound")
            << "server.pem" << 0600 << "large" << "own" << certificate << large(4194304);
    QTest::newRow("key past its bound")
            << "server.key" << 0600 << "large" << "own" << key << large(1048576);
    QTest::newRow("pass phrase file past its bound")
            << "phrase.txt" << 0600 << "large" << "own" << phrase << large(1048576);
    QTest::newRow("engine settings template past its bound")
            << "template.ini" << 0600 << "large" << "own" << engineTemplate << large(1048576);
    // The same mode as in the refused row with a shared group; the group alone makes the
    // difference.
    QTest::newRow("configuration writable by the owner's private group")
            << "server.ini" << 0664 << "user" << "own" << QString() << QString();
    QTest::newRow("key readable by the owner's private group")
            << "server.key" << 0640 << "user" << "own" << QString() << QString();
    QTest::newRow("all for the owner alone")
            << "phrase.txt" << 0600 << "user" << "own" << QString() << QString();
}

void TestServerStartup::trustedFileOthersCanChangeOrReadIsRefused()
{
    QFETCH(QString, changed);
    QFETCH(int, mode);
    QFETCH(QString, owner);
    QFETCH(QString, group);
    QFETCH(QString, subject);
    QFETCH(QString, remedy);
    // Root is needed to hand a file to another user or to a group the user is not in.
    if ((owner == "other" || group == "shared") && !FileOwners::canGiveAway())
        QSKIP("giving a file to another user or group needs root");
    // 070 picks out the group's bits. A row such as 0664 counts on the user's group having no
    // other members; with 0600 the group has no rights and the row runs anyway.
    if (group == "own" && (mode & 070) != 0 && !FileOwners::ownGroupIsPrivate())
        QSKIP("the user's primary group is not private to the user here");

    const QString above = m_data + QStringLiteral("/above");
    const QString folder = changed == "above" ? above + QStringLiteral("/trusted")
                                              : m_data + QStringLiteral("/trusted");
    const QString shared = m_data + QStringLiteral("/shared");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QDir().mkpath(shared));
    // Gives the place where a file really lies. In a link row the changed file goes into the
    // shared folder and a link takes its place later; everything else lies in the trusted folder.
    const auto place = [&](const QString &name) {
        return (owner == "link into 777" && name == changed ? shared : folder) + '/' + name;
    };
    // The settings name the paths in the trusted folder even in a link row, so the server comes to
    // the file through the link.
    QVERIFY(TestPacks::writeRaw(place("server.ini"),
                                "[Tls]\nCertificateFile=" + folder.toUtf8() + "/server.pem"
                                        + "\nKeyFile=" + folder.toUtf8() + "/server.key"
                                        + "\nPassPhraseFile=" + folder.toUtf8() + "/phrase.txt"
                                        + "\n[Engine]\nSettingsTemplate=" + folder.toUtf8()
                                        + "/template.ini\n"));
    QVERIFY(TestPacks::writeRaw(place("template.ini"),
                                "[NetworkLink]\nBroadcastAddress=127.0.0.1\n"));
    QVERIFY(TestPacks::copyFile(m_dir.filePath("server.key"), place("server.key")));
    QVERIFY(TestPacks::copyFile(m_dir.filePath("server.pem"), place("server.pem")));
    // This phrase does not open the key. A run whose files are all accepted therefore still ends,
    // with an error that can come up only once the files have been read.
    QVERIFY(TestPacks::writeRaw(place("phrase.txt"), "guess\n"));
    // The starting point is a set of files that passes, whatever the umask was; the row's one
    // change comes after it.
    for (const char *name :
         {"server.ini", "server.pem", "server.key", "phrase.txt", "template.ini"})
        QVERIFY(FileOwners::setMode(place(QLatin1String(name)), 0600));
    QVERIFY(FileOwners::setMode(folder, 0700));
    // An empty name stands for the trusted folder itself and "above" for the folder around it.
    const QString path = changed == "above" ? above : changed.isEmpty() ? folder : place(changed);
    QString blamed = path;
    if (owner == "FIFO") {
        // The regular file has to go first, as mkfifo() fails on a path that exists. The umask can
        // narrow the mode given there, so setMode() sets the row's mode below.
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    }
    // Extending the file with truncate() writes no data, so the 64 MiB take hardly any room on the
    // disk.
    if (owner == "large")
        QCOMPARE(::truncate(QFile::encodeName(path).constData(), off_t(64) << 20), 0);
    if (owner == "link into 777") {
        // The link gets the name that the configuration or the command line uses, and points to
        // the file in the shared folder.
        QVERIFY(QFile::link(path, folder + '/' + changed));
        // Opened to everyone after the files are in place; the message has to name this folder,
        // not the file, as the thing to change.
        QVERIFY(FileOwners::setMode(shared, 0777));
        blamed = shared;
    }
    QVERIFY(FileOwners::setMode(path, mode));
    if (owner == "other")
        QVERIFY(FileOwners::setOwner(path, FileOwners::kOtherUser));
    // uid_t(-1) is the value with which chown leaves the owner as it is, so that the group is the
    // single change.
    if (group == "shared")
        QVERIFY(FileOwners::setOwner(path, uid_t(-1), FileOwners::kSharedGroup));

    const std::unique_ptr<QProcess> program = start(
            QStringList{"--mcu", "SINGLE", "--ssl", "on"} + kFreePorts, folder + "/server.ini");
    QVERIFY(program);
    // Accepted or refused, the run ends by itself, so a server that stays up fails here once
    // kRunMs has passed.
    QVERIFY(hasEnded(*program));
    const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
    QCOMPARE(program->exitCode(), 255);
    if (subject.isEmpty()) {
        // Getting as far as trying the key shows that the configuration, certificate, key and
        // phrase file were all accepted.
        QVERIFY2(errors.contains(QLatin1String("opens with the configured pass phrase")),
                 qPrintable(errors));
        return;
    }
    QVERIFY2(errors.contains(subject), qPrintable(errors));
    if (owner == "FIFO" || owner == "large")
        QVERIFY2(errors.contains(blamed + ' ' + remedy), qPrintable(errors));
    else
        QVERIFY2(errors.contains(remedy + ' ' + blamed), qPrintable(errors));
    QVERIFY2(errors.contains(QLatin1String("it is not used")), qPrintable(errors));
}

// The run's settings file and its folder are made through the folders reached from the root, each
// link on the way judged: a link of another user in the data folder is not followed, so the run
// cannot put a folder or a file where that user chose. The server does not start, and says why.
void TestServerStartup::runFileFolderReachedThroughAnotherUsersLinkIsRefused_data()
{
    // Three modes with the same owner, group and link: the link is to be refused in each, so it is
    // the link's owner that decides and not who may write in the folder.
    QTest::addColumn<int>("dataFolderMode"); // the data folder, root's, of a shared group
    QTest::newRow("a sticky group folder") << 01775;
    QTest::newRow("a group folder") << 0775;
    QTest::newRow("a folder only root may write") << 0755;
}

void TestServerStartup::runFileFolderReachedThroughAnotherUsersLinkIsRefused()
{
    QFETCH(int, dataFolderMode);
    if (!FileOwners::canGiveAway())
        QSKIP("a link of another user needs root");
    // The folder lies beside m_data and not in it, so init() does not clear it and the next line
    // has to.
    const QString victim = m_data + QStringLiteral("-victim");
    QDir(victim).removeRecursively();
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(QDir().mkpath(m_data));
    QVERIFY(FileOwners::setOwner(m_data, 0, FileOwners::kSharedGroup));
    QVERIFY(FileOwners::setMode(m_data, dataFolderMode));
    // This is the first folder the server needs below its data folder, the one that
    // runSettingsFiles() looks in too, so the link stands right in its way.
    const QString link = m_data + QStringLiteral("/Quillforge");
    QVERIFY(QFile::link(victim, link));
    // The other user has to own the link, not the folder it leads to, since the expected message
    // gives the link's owner.
    QVERIFY(FileOwners::setOwner(link, FileOwners::kOtherUser));

    const std::unique_ptr<QProcess> program = start(QStringList{"--mcu", "SINGLE"} + kFreePorts);
    QVERIFY(program);
    QVERIFY(hasEnded(*program));
    const QString errors = QString::fromLocal8Bit(program->readAllStandardError());
    const QString output = QString::fromLocal8Bit(program->readAllStandardOutput());
    QCOMPARE(program->exitStatus(), QProcess::NormalExit);
    QCOMPARE(program->exitCode(), 255);
    // The failure comes before the start-up lines, so a program that waits for them does not take
    // the server for a running one.
    QVERIFY2(output.isEmpty(), qPrintable(output));
    QVERIFY2(errors.contains(QStringLiteral("cannot create the run's settings file")),
             qPrintable(errors));
    // The message names the link, the owner's user id and the folder with the link in it, which is
    // enough to find and remove it.
    QVERIFY2(errors.contains(QStringLiteral("%1 is a link of another user (uid %2) in %3; it is "
                                            "not followed")
                                     .arg(link)
                                     .arg(FileOwners::kOtherUser)
                                     .arg(m_data)),
             qPrintable(errors));
    // Hidden and system entries are listed too, so a file or folder made through the link shows up
    // whatever its name.
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                    | QDir::NoDotAndDotDot),
             QStringList());
    // The server must not clear its way by replacing the link with a folder of its own either.
    QVERIFY(QFileInfo(link).isSymLink());
}

QTEST_GUILESS_MAIN(TestServerStartup)
#include "tst_serverstartup.moc"
