// gdb-multiarch debugging the simulated STM32-like part through the server program: the
// simulated probe runs in this test on 127.0.0.6, the server (as a user runs it) finds it through
// its configuration and an engine settings template that keeps every packet on loopback, and gdb
// runs in batch mode under a hard kill time-out.

#include "gdbbatch.h"
#include "gdbclient.h"
#include "simstm32server.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kProbeAddress[] = "127.0.0.6";
// The probe that runs as a program of its own, so that its process can be stopped.
const char kProgramProbeAddress[] = "127.0.0.7";
constexpr int kStartMs = SimStm32Server::kStartMs;
// gdb loads the flash twice over the simulated probe; it is killed outright when it overruns
// this (it can spin and ignore SIGTERM).
constexpr int kGdbMs = 240000;

QString firmware(const char *name)
{
    return QStringLiteral(BRISKTAP_GDB_FIRMWARE_DIR "/") + QLatin1String(name);
}

// The value of one register in the output of "info registers", or -1.
qint64 registerValue(const QString &output, const QString &name)
{
    const QRegularExpression line(QStringLiteral("^%1\\s+0x([0-9a-f]+)").arg(name),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(output);
    return match.hasMatch() ? match.captured(1).toLongLong(nullptr, 16) : -1;
}

// The simulated probe program with the part behind it, on a loopback address and ports the
// system picks; killed when the test ends.
struct SimProbeProgram
{
    ~SimProbeProgram()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.kill();
        process.waitForFinished(kStartMs);
    }

    bool start(const QString &address)
    {
        process.setProgram(QStringLiteral(BRISKTAP_SIM_PROGRAM));
        process.setArguments({"--address", address, "--udp-port", "0", "--debug-port", "0",
                              "--part", BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"});
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted(kStartMs))
            return false;
        QByteArray output;
        const auto port = [&output](const char *label) {
            return QRegularExpression(QStringLiteral("^%1 port: (\\d+)$").arg(label),
                                      QRegularExpression::MultilineOption)
                    .match(QString::fromLatin1(output))
                    .captured(1)
                    .toUShort();
        };
        while ((port("UDP") == 0 || port("Debug") == 0) && process.waitForReadyRead(kStartMs))
            output += process.readAll();
        udpPort = port("UDP");
        debugPort = port("Debug");
        return udpPort != 0 && debugPort != 0;
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    QProcess process;
    uint16_t udpPort = 0;
    uint16_t debugPort = 0;
};

} // namespace

class TestGdbMultiarchSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void gdbLoadsRunsStepsAndResetsThePart();
    void withoutAProbeTargetCommandsFailAndStderrNamesTheConnect();
    void probeSilentAtTheStartIsFoundByTheFirstClient();
    void flashEraseAloneErasesTheRange();
    void probeStoppedInMidSessionIsNamedAndTheSessionEnds();
    void probeFrozenInMidSessionAnswersEveryRequestInOrder();
    void hardwareBreakpointTheUnitCannotHoldIsRefused_data();
    void hardwareBreakpointTheUnitCannotHoldIsRefused();

private:
    // The reply to one request on `client`, without its frame ("+$...#cs" expected).
    QByteArray request(QTcpSocket &client, const QByteArray &packet);
    // Starts the server; its GDB port, or 0. With `withProbe` its configuration names the
    // simulated probe.
    uint16_t startServer(bool withProbe);
    // The server's reply to "qSupported" on a fresh client, which names the reason when the
    // server cannot make a session for the part.
    QByteArray firstReply(uint16_t port);
    GdbBatch runGdb(uint16_t port, const QStringList &commands);
    // gdb's batch-mode arguments: the firmware, the server's port, then `commands`.
    QStringList gdbArguments(uint16_t port, const QStringList &commands) const;
    // Whether the server's stderr comes to hold `text`; what it wrote so far in `seen`.
    bool serverSays(const QString &text, QString *seen);
    // A new client on `port` reads the first bytes of the part's flash as the part holds them.
    void readsTheFlash(uint16_t port);
    // Whether a new client on `port` reads `expected` at the start of the part's flash.
    void readsTheFlash(uint16_t port, const QByteArray &expected);

    QTemporaryDir m_dir;
    SimStm32Server m_run;
    QString m_gdb;
};

void TestGdbMultiarchSession::initTestCase()
{
    m_gdb = QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch"));
    if (m_gdb.isEmpty())
        QSKIP("gdb-multiarch is not installed");
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_run.setUp(m_dir.path(), kProbeAddress, &error), qPrintable(error));
}

void TestGdbMultiarchSession::cleanup()
{
    m_run.stop();
}

uint16_t TestGdbMultiarchSession::startServer(bool withProbe)
{
    const QString configuration
            = m_run.writeConfiguration(withProbe ? "with-probe.ini" : "no-probe.ini", withProbe);
    return m_run.start(configuration) ? m_run.port("Debug port:") : 0;
}

QByteArray TestGdbMultiarchSession::firstReply(uint16_t port)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(kStartMs))
        return "no connection";
    client.write(GdbClient::frame("qSupported"));
    QByteArray received;
    while (!received.contains('#') && client.waitForReadyRead(kStartMs))
        received += client.readAll();
    client.disconnectFromHost();
    if (client.state() != QAbstractSocket::UnconnectedState)
        client.waitForDisconnected(kStartMs);
    return received;
}

QStringList TestGdbMultiarchSession::gdbArguments(uint16_t port, const QStringList &commands) const
{
    QStringList arguments{"-nx", "-batch",
                          "-ex", "set confirm off",
                          "-ex", "directory " + firmware(""),
                          "-ex", "file " + firmware("firmware.elf"),
                          "-ex", QStringLiteral("target remote 127.0.0.1:%1").arg(port)};
    for (const QString &command : commands)
        arguments << "-ex" << command;
    return arguments;
}

GdbBatch TestGdbMultiarchSession::runGdb(uint16_t port, const QStringList &commands)
{
    return GdbBatch::run(m_gdb, gdbArguments(port, commands), kStartMs, kGdbMs);
}

bool TestGdbMultiarchSession::serverSays(const QString &text, QString *seen)
{
    return QTest::qWaitFor(
            [&] {
                *seen += QString::fromLocal8Bit(m_run.process().readAllStandardError());
                return seen->contains(text);
            },
            kStartMs);
}

void TestGdbMultiarchSession::gdbLoadsRunsStepsAndResetsThePart()
{
    const uint16_t port = startServer(true);
    QVERIFY(port != 0);
    const QByteArray reply = firstReply(port);
    QVERIFY2(reply.contains("PacketSize="), reply.constData());

    const GdbBatch gdbRun = runGdb(port,
                                  {"load " + firmware("marker.elf"),
                                   "load",
                                   "compare-sections",
                                   "x/xw 0x0800c000",
                                   "info mem",
                                   "break main",
                                   "continue",
                                   "info registers pc sp xpsr msp",
                                   "info symbol $pc",
                                   "x/16xw &table",
                                   "set var counter = 7",
                                   "print counter",
                                   "step",
                                   "x/i $pc",
                                   "stepi",
                                   "x/i $pc",
                                   "monitor frobnicate",
                                   "monitor reset",
                                   "maintenance flush register-cache",
                                   "x/i $pc",
                                   "detach"});
    const QString &output = gdbRun.output;
    // Shown whole here, as a failure message would cut it.
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY(gdbRun.finished);
    const auto contains = [&gdbRun](const QString &pattern) { return gdbRun.contains(pattern); };

    // Both loads, the program's sections as loaded, and the marker the program load left alone.
    QVERIFY2(output.count(QRegularExpression("Start address 0x[0-9a-f]+, load size \\d+")) == 2,
             qPrintable(output));
    QVERIFY2(contains("Start address 0x0*800c000, load size 4"), qPrintable(output));
    for (const char *section : {".isr_vector", ".text", ".rodata"})
        QVERIFY2(contains(QStringLiteral("Section %1, range .*: matched\\.").arg(section)),
                 qPrintable(output));
    QVERIFY2(!output.contains("MIS-MATCHED"), qPrintable(output));
    QVERIFY2(contains("0x800c000:\\s+0xc0ffee42"), qPrintable(output));

    QVERIFY2(contains("0x08000000 0x08010000 flash blocksize 0x[1-9a-f][0-9a-f]* nocache"),
             qPrintable(output));
    QVERIFY2(contains("0x20000000 0x20005000 rw"), qPrintable(output));

    QVERIFY2(contains("Breakpoint 1, main \\(\\)"), qPrintable(output));
    QVERIFY2(contains("^main \\+ \\d+ in section \\.text$"), qPrintable(output)); // pc
    QVERIFY(registerValue(output, "pc") > 0);
    const qint64 xpsr = registerValue(output, "xpsr");
    QVERIFY2(xpsr >= 0 && (xpsr & (1 << 24)), qPrintable(output));
    QVERIFY2(registerValue(output, "sp") > 0, qPrintable(output));
    QCOMPARE(registerValue(output, "msp"), registerValue(output, "sp"));

    QVERIFY2(contains("<table>:\\s+0x00000001\\s+0x00000002\\s+0x00000004\\s+0x00000008"),
             qPrintable(output));
    QVERIFY2(contains("<table\\+48>:\\s+0x00001000\\s+0x00002000\\s+0x00004000\\s+0x00008000"),
             qPrintable(output));
    QVERIFY2(contains("^\\$1 = 7$"), qPrintable(output));
    // The line after the breakpoint's: the call in the loop.
    QVERIFY2(contains("^\\d+\\s+addToCounter\\(table\\[index % 16\\]\\);"), qPrintable(output));
    const QRegularExpression pc(QStringLiteral("^=> 0x([0-9a-f]+) <(\\w+)(\\+\\d+)?>:"),
                                QRegularExpression::MultilineOption);
    QStringList pcs;
    QStringList functions;
    for (QRegularExpressionMatchIterator it = pc.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        pcs << match.captured(1);
        functions << match.captured(2);
    }
    QCOMPARE(pcs.size(), 3);
    QVERIFY2(pcs.at(0) != pcs.at(1), qPrintable(output)); // stepi moved pc
    QCOMPARE(functions.at(2), QStringLiteral("Reset_Handler")); // after the reset
    QVERIFY2(contains("\\[Inferior 1 \\(Remote target\\) detached\\]"), qPrintable(output));
    QVERIFY2(output.contains("Unknown monitor command \"frobnicate\"; \"monitor help\" lists the "
                             "commands."),
             qPrintable(output));
    QVERIFY2(!output.contains("Protocol error with Rcmd"), qPrintable(output));
    // gdb shows how to have it read the registers the reset changed.
    QVERIFY2(output.contains("After \"monitor reset\" gdb still holds the registers it read "
                             "before: run \"maintenance flush register-cache\""),
             qPrintable(output));

    // The part holds the marker and the program as gdb sent them.
    const QByteArray flash = m_run.flash();
    QCOMPARE(flash.mid(0xC000, 4), QByteArray::fromHex("42eeffc0"));
    QCOMPARE(flash.left(8), QByteArray::fromHex("0050002091000008")); // initial sp, reset vector
}

void TestGdbMultiarchSession::withoutAProbeTargetCommandsFailAndStderrNamesTheConnect()
{
    const uint16_t port = startServer(false);
    QVERIFY(port != 0);
    const QByteArray reason = "connecting to the probe's debug link failed";
    // The reason, as an error text gdb shows while it connects.
    const QByteArray reply = firstReply(port);
    QVERIFY2(reply.contains("$E.GDB session for ") && reply.contains(reason), reply.constData());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kStartMs));
    // An error number: gdb was told why at its connect.
    QCOMPARE(request(client, "g"), QByteArray("E01"));
    // The server serves on.
    client.write(GdbClient::frame("qSupported"));
    QVERIFY(client.waitForReadyRead(kStartMs));
    client.disconnectFromHost();
    if (client.state() != QAbstractSocket::UnconnectedState)
        QVERIFY(client.waitForDisconnected(kStartMs));

    // gdb prints it.
    const GdbBatch gdbRun = runGdb(port, {"x/xw 0x08000000", "info registers pc"});
    QVERIFY(gdbRun.finished);
    QVERIFY2(gdbRun.output.contains(QString::fromLatin1(reason)), qPrintable(gdbRun.output));
    QString errors;
    QVERIFY2(serverSays("connecting to the probe's debug link failed", &errors),
             qPrintable(errors));
}

// The configured probe does not answer while the server starts; the first gdb client finds it
// and reads the part's flash.
void TestGdbMultiarchSession::probeSilentAtTheStartIsFoundByTheFirstClient()
{
    m_run.probe().core().injectFault(
            {SimFault::Kind::DropReply, 0, SimRequestFilter::discovery(), -1});
    const uint16_t port = startServer(true);
    m_run.probe().core().clearFaults();
    QVERIFY(port != 0);
    QTRY_VERIFY2(m_run.output().contains("Probe: none found"), m_run.output().constData());

    readsTheFlash(port);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2(m_run.output().contains("Probe: BRISKTAP, serial SIM00001, at 127.0.0.6"),
                 m_run.output().constData());
}

void TestGdbMultiarchSession::readsTheFlash(uint16_t port)
{
    readsTheFlash(port, m_run.flash().left(8));
}

void TestGdbMultiarchSession::readsTheFlash(uint16_t port, const QByteArray &flash)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kStartMs));
    // The session before may still be letting go of a probe that has just come back.
    QCOMPARE(request(client, "m8000000," + QByteArray::number(flash.size(), 16)), flash.toHex());
}

QByteArray TestGdbMultiarchSession::request(QTcpSocket &client, const QByteArray &packet)
{
    client.write(GdbClient::frame(packet));
    QByteArray received;
    const auto complete = [&received] {
        const int hash = received.indexOf('#');
        return hash >= 0 && received.size() >= hash + 3;
    };
    while (!complete() && client.waitForReadyRead(kStartMs))
        received += client.readAll();
    // The acknowledgement, repeated while a request takes long.
    const int start = received.indexOf('$');
    if (start < 1 || received.left(start) != QByteArray(start, '+') || !complete())
        return "no reply: " + received;
    return received.mid(start + 1, received.indexOf('#') - start - 1);
}

// gdb's "flash-erase", and any vFlashErase without a vFlashWrite, erases what it names and
// nothing else.
void TestGdbMultiarchSession::flashEraseAloneErasesTheRange()
{
    const uint16_t port = startServer(true);
    QVERIFY(port != 0);
    const QByteArray first = QByteArray::fromHex("0123456789abcdef").repeated(0x20);
    const QByteArray second = QByteArray::fromHex("fedcba9876543210").repeated(0x20);
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(kStartMs));
        // Two sectors with something in them, written the direct way.
        QCOMPARE(request(client, "M8000000,100:" + first.toHex()), QByteArray("OK"));
        QCOMPARE(request(client, "M8001000,100:" + second.toHex()), QByteArray("OK"));
        QCOMPARE(m_run.flash().left(0x100), first);
        QCOMPARE(m_run.flash().mid(0x1000, 0x100), second);

        // Less than a block: only those bytes.
        QCOMPARE(request(client, "vFlashErase:08000000,80"), QByteArray("OK"));
        QCOMPARE(request(client, "vFlashDone"), QByteArray("OK"));
        QByteArray flash = m_run.flash();
        QCOMPARE(flash.left(0x80), QByteArray(0x80, char(0xFF)));
        QCOMPARE(flash.mid(0x80, 0x80), first.mid(0x80));
        QCOMPARE(flash.mid(0x1000, 0x100), second);

        // The whole flash.
        QCOMPARE(request(client, "vFlashErase:08000000,10000"), QByteArray("OK"));
        QCOMPARE(request(client, "vFlashDone"), QByteArray("OK"));
        flash = m_run.flash();
        QCOMPARE(flash, QByteArray(flash.size(), char(0xFF)));
        client.disconnectFromHost();
        if (client.state() != QAbstractSocket::UnconnectedState)
            QVERIFY(client.waitForDisconnected(kStartMs));
    }

    // gdb erases every flash region its memory map names.
    const GdbBatch gdbRun = runGdb(port, {"load " + firmware("marker.elf"), "flash-erase"});
    qInfo("gdb:\n%s", qPrintable(gdbRun.output));
    QVERIFY(gdbRun.finished);
    QVERIFY2(gdbRun.contains("Start address 0x0*800c000, load size 4"), qPrintable(gdbRun.output));
    QVERIFY2(!gdbRun.output.contains("Error erasing flash"), qPrintable(gdbRun.output));
    const QByteArray flash = m_run.flash();
    QCOMPARE(flash, QByteArray(flash.size(), char(0xFF)));
}

// The probe is switched off while gdb debugs the part, stopped at a breakpoint with another one
// set: no byte read before is shown again as the part's, gdb is told (when it inserts that
// breakpoint to continue) that the probe stopped answering and what to do, the detach ends the
// session, and gdb ends. With the probe on again, the next session reads the part.
void TestGdbMultiarchSession::probeStoppedInMidSessionIsNamedAndTheSessionEnds()
{
    const uint16_t port = startServer(true);
    QVERIFY(port != 0);
    // gdb waits in "shell cat" until the test has stopped the probe and closed the pipe.
    const QString pipe = m_dir.filePath(QStringLiteral("probe-stopped"));
    QVERIFY(mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(m_gdb, gdbArguments(port, {"load", "break main", "continue", "x/4xw &table",
                                         "delete", "break addToCounter", "shell cat " + pipe,
                                         "x/4xw &table", "continue", "detach"}));
    QVERIFY(gdb.waitForStarted(kStartMs));

    // The pipe opens for writing once gdb's shell reads it.
    int writer = -1;
    QElapsedTimer waited;
    waited.start();
    while (writer < 0 && gdb.state() == QProcess::Running && waited.elapsed() < kGdbMs) {
        writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        if (writer < 0)
            gdb.waitForFinished(50);
    }
    if (writer < 0)
        gdb.kill();
    QVERIFY2(writer >= 0, "gdb did not reach the pipe");
    m_run.stopProbe();
    ::close(writer);

    const bool ended = gdb.waitForFinished(kGdbMs);
    if (!ended) {
        gdb.kill();
        gdb.waitForFinished(kStartMs);
    }
    const QString output = QString::fromUtf8(gdb.readAll());
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY2(ended, qPrintable(output));
    QVERIFY2(output.contains("Breakpoint 1, main ()"), qPrintable(output));
    const QRegularExpression table(QStringLiteral("<table>:\\s+0x00000001\\s+0x00000002"));
    QCOMPARE(output.count(table), 1);
    QVERIFY2(output.contains(QRegularExpression(
                     "Remote failure reply: GDB session for STM32SIM64: the probe stopped "
                     "answering \\(\\d+: [^)]+\\); check that it is on and reachable, then "
                     "connect gdb again")),
             qPrintable(output));
    for (const char *misleading : {"too many hardware breakpoints", "Can't detach"})
        QVERIFY2(!output.contains(QLatin1String(misleading)), qPrintable(output));
    QVERIFY2(output.contains("[Inferior 1 (Remote target) detached]"), qPrintable(output));
    QString errors;
    QVERIFY2(serverSays("the probe stopped answering", &errors), qPrintable(errors));

    QString error;
    QVERIFY2(m_run.restartProbe(&error), qPrintable(error));
    readsTheFlash(port);
}

// The probe's process is stopped (SIGSTOP) while gdb debugs the part at a breakpoint: the link
// stays open and nothing answers. gdb, waiting its 2 s remote time-out per reply, gets one reply
// to every request, in order: the request that meets the silence is answered once the link's
// wait has passed, as a lost probe, and so is every later one, with the reason where gdb shows
// it; the detach ends the session. With the process continued, the next session reads the part.
void TestGdbMultiarchSession::probeFrozenInMidSessionAnswersEveryRequestInOrder()
{
    SimProbeProgram probe;
    QVERIFY(probe.start(QLatin1String(kProgramProbeAddress)));
    const QString engineTemplate = m_run.path(QStringLiteral("engine-template-program.ini"));
    {
        QSettings engine(engineTemplate, QSettings::IniFormat);
        LoopbackHost::writeNetworkLink(engine, QLatin1String(kProgramProbeAddress),
                                       probe.udpPort);
    }
    const QString configuration = m_run.writeConfiguration(
            "program-probe.ini", false,
            {{"Engine/SettingsTemplate", engineTemplate},
             {"Probe/Address", QStringLiteral("%1:%2:%3")
                                       .arg(QLatin1String(kProgramProbeAddress))
                                       .arg(probe.udpPort)
                                       .arg(probe.debugPort)}});
    QVERIFY(m_run.start(configuration));
    const uint16_t port = m_run.port("Debug port:");
    QVERIFY(port != 0);

    const GdbBatch gdbRun = runGdb(
            port, {"load", "break main", "continue",
                   QStringLiteral("shell kill -STOP %1").arg(probe.process.processId()),
                   "stepi", "print 1", "maintenance flush register-cache", "info registers pc",
                   "detach"});
    const QString &output = gdbRun.output;
    qInfo("gdb:\n%s", qPrintable(output));
    QVERIFY2(gdbRun.finished, qPrintable(output));
    QVERIFY2(output.contains("Breakpoint 1, main ()"), qPrintable(output));
    // gdb waited for every reply, and none answered another request.
    for (const char *misplaced : {"Ignoring packet error", "Invalid hex digit", "odd length",
                                  "Can't detach", "timeout"})
        QVERIFY2(!output.contains(QLatin1String(misplaced)), qPrintable(output));
    QVERIFY2(gdbRun.contains("^\\$1 = 1$"), qPrintable(output));
    // The silence itself is the reason: the probe is not asked again to learn it.
    const QString why = QStringLiteral("GDB session for STM32SIM64: the probe stopped answering "
                                       "\\(41: The brisktap device at %1:\\d+ does not answer "
                                       "\\(no reply within \\d+ s\\)\\.\\); check that it is on "
                                       "and reachable, then connect gdb again")
                                .arg(QRegularExpression::escape(kProgramProbeAddress));
    // The request that met the silence (gdb reads the memory under the pc or the registers to
    // step) failed before the print: a register read says why, a memory read fails bare, as gdb
    // takes any other text for hex. Every later register read says why.
    const QRegularExpressionMatch stepped
            = QRegularExpression("(remote failure reply 'E\\." + why
                                         + "'|^Cannot access memory at address 0x[0-9a-f]+)$",
                                 QRegularExpression::MultilineOption)
                      .match(output);
    QVERIFY2(stepped.hasMatch() && stepped.capturedStart() < output.indexOf("$1 = 1"),
             qPrintable(output));
    QVERIFY2(gdbRun.contains("^Could not read registers; remote failure reply 'E\\." + why + "'$"),
             qPrintable(output));
    QVERIFY2(output.contains("[Inferior 1 (Remote target) detached]"), qPrintable(output));
    QString errors;
    QVERIFY2(serverSays("the probe stopped answering", &errors), qPrintable(errors));

    probe.signal(SIGCONT);
    readsTheFlash(port, QByteArray::fromHex("0050002091000008")); // initial sp, reset vector
}

void TestGdbMultiarchSession::hardwareBreakpointTheUnitCannotHoldIsRefused_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("reply");
    // The part's FPB (revision 2) compares address bits 31:1 of an instruction fetch.
    QTest::newRow("last byte of the address space") << QByteArray("ffffffff") << QByteArray("E01");
    QTest::newRow("odd address in flash") << QByteArray("8000101") << QByteArray("E01");
    // Execute-never on every M-profile core.
    QTest::newRow("system space") << QByteArray("e000ed00") << QByteArray("E01");
    QTest::newRow("flash") << QByteArray("8000100") << QByteArray("OK");
    QTest::newRow("RAM") << QByteArray("20000100") << QByteArray("OK");
}

void TestGdbMultiarchSession::hardwareBreakpointTheUnitCannotHoldIsRefused()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, reply);
    const uint16_t port = startServer(true);
    QVERIFY(port != 0);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(kStartMs));
    QCOMPARE(request(client, "Z1," + address + ",2"), reply);
    // A refused breakpoint holds none of the unit's six comparators.
    constexpr int kComparators = 6;
    int more = 0;
    while (more <= kComparators
           && request(client, "Z1," + QByteArray::number(0x8000010 + 2 * more, 16) + ",2")
                   == "OK")
        ++more;
    QCOMPARE(more, reply == "OK" ? kComparators - 1 : kComparators);
}

QTEST_GUILESS_MAIN(TestGdbMultiarchSession)
#include "tst_gdbmultiarchsession.moc"
