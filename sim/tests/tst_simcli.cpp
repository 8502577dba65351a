// The command-line program starts a probe on the given address, with the ARM part behind ports 1
// and 2 unless told otherwise and the PIC, PIC32 and AVR parts it is given, and says where it
// listens.

#include "simconfigurationrecords.h"
#include "simfixturewriter.h"
#include "simtestbytes.h"
#include "simtestclient.h"
#include "testwaits.h"

#include <QDir>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

// Runs the built simulator program as a child process and judges it from outside, by its printed
// text, its exit code and the answers on its sockets. Tests that expect a running probe mostly go
// through start(), which asks for free ports, so they must read the port numbers out of the
// returned text before they can connect. After that they exchange packets with the probe and end
// the process with terminate(). The address refusal and the family part tests launch the program
// themselves, because they also deal with runs that stop early and report on standard error.
class TestSimCli : public QObject
{
    Q_OBJECT

private slots:
    void startsProbeAndPrintsWhereItListens();
    void readsDpidrThroughTheProgram_data();
    void readsDpidrThroughTheProgram();
    void repeatsEveryReplyWhenTold();
    void refusesAnAddressOutsideLoopback();
    void startsWithAFixtureRecord_data();
    void startsWithAFixtureRecord();
    void startsTheFamilyParts_data();
    void startsTheFamilyParts();

private:
    // Starts the program on 127.0.0.7 with free ports and returns what it printed up to its
    // last line about itself; empty when it did not start.
    static QString start(QProcess &program, const QStringList &extraArguments);
};

QString TestSimCli::start(QProcess &program, const QStringList &extraArguments)
{
    // Port 0 lets the system pick a free port, so parallel runs don't collide on a fixed number.
    // The real numbers are known only from the printed text.
    program.start(QStringLiteral(BRISKTAP_SIM_PROGRAM),
                  QStringList{QStringLiteral("--address"), QStringLiteral("127.0.0.7"),
                              QStringLiteral("--udp-port"), QStringLiteral("0"),
                              QStringLiteral("--debug-port"), QStringLiteral("0")}
                          + extraArguments);
    if (!program.waitForStarted())
        return {};
    QString output;
    // Output arrives in pieces, so they are gathered until the port 10 line shows up. A timeout or
    // an early exit makes waitForReadyRead() return false and ends the loop with whatever was
    // read, which is why callers check the text. If the wording of that line changes, the loop can
    // end only through such a failed wait.
    while (!output.contains(QStringLiteral("Target on port 10:"))
           && program.waitForReadyRead(TestWaits::kAnswerMs))
        output += QString::fromUtf8(program.readAllStandardOutput());
    return output;
}

void TestSimCli::startsProbeAndPrintsWhereItListens()
{
    QProcess program;
    const QString output = start(program, {QStringLiteral("--serial"), QStringLiteral("CLI00001")});
    QVERIFY2(output.contains(QStringLiteral("probe CLI00001 listening on 127.0.0.7")),
             qPrintable(output));
    const QRegularExpressionMatch udp
            = QRegularExpression(QStringLiteral("UDP port: (\\d+)")).match(output);
    QVERIFY(udp.hasMatch());
    // The configuration port must have the same number as the UDP port. TCP and UDP have separate
    // port spaces, so both can be bound at once.
    QVERIFY(output.contains(QStringLiteral("Configuration port: ") + udp.captured(1)));
    QVERIFY(output.contains(QRegularExpression(QStringLiteral("Debug port: \\d+"))));
    QVERIFY(output.contains(QStringLiteral("Transport: TCP")));
    QVERIFY(output.contains(QStringLiteral("Target on ports 1 and 2: SIMCM4-64")));
    QVERIFY(output.contains(QStringLiteral("Target on port 10: SIMRV32-64")));

    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    // A discovery request: marker a0, group 1, command 1, sequence 1 with the low byte first, 0f
    // where a reply carries its status, payload length 0 and the closing 45.
    socket.writeDatagram(QByteArray::fromHex("a0010101000f000045"),
                         QHostAddress(QStringLiteral("127.0.0.7")), udp.captured(1).toUShort());
    QVERIFY(socket.waitForReadyRead(TestWaits::kAnswerMs));
    const QByteArray answer = socket.receiveDatagram().data();
    // Offset 12 is four bytes into the payload, after the 8-byte header. The ninth byte compared
    // is the terminating zero, so a longer serial that merely starts with CLI00001 would not pass;
    // the explicit size keeps that zero in the expected value.
    QCOMPARE(answer.mid(12, 9), QByteArray("CLI00001\0", 9));

    // On Unix terminate() sends SIGTERM. A process that simply died of it would be reported as a
    // crash, so NormalExit with code 0 shows that the program catches the request and shuts down
    // in order.
    program.terminate();
    QVERIFY(program.waitForFinished(TestWaits::kAnswerMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestSimCli::readsDpidrThroughTheProgram_data()
{
    // In the good replies the four bytes after 05 01 01 are the DPIDR value, low byte first: 77 14
    // a0 2b reads as 0x2BA01477 and 77 14 b1 0b as 0x0BB11477. The differing values show which
    // part was loaded.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("dpidrReply");
    QTest::newRow("default part") << QStringList() << hex("05010177 14a02b");
    QTest::newRow("part file") << QStringList{QStringLiteral("--part"),
                                              QStringLiteral(BRISKTAP_SIM_PARTS_DIR
                                                             "/simcm0.json")}
                               << hex("05010177 14b10b");
    // Without a target the transfer is a command the probe does not know.
    QTest::newRow("no part") << QStringList{QStringLiteral("--no-part")} << hex("ff");
}

void TestSimCli::readsDpidrThroughTheProgram()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, dpidrReply);
    QProcess program;
    const QString output = start(program, arguments);
    const QRegularExpressionMatch debugPort
            = QRegularExpression(QStringLiteral("Debug port: (\\d+)")).match(output);
    QVERIFY2(debugPort.hasMatch(), qPrintable(output));

    SimTestClient client;
    QVERIFY(client.connectTo(QHostAddress(QStringLiteral("127.0.0.7")),
                             debugPort.captured(1).toUShort()));
    // The order matters: the port is connected and the line switched to SWD and reset before the
    // transfer reads DPIDR. In the 12 commands the second byte counts bits, so 0x48 is 72 bits in
    // nine bytes and 0x40 is 64 bits in eight. The packet size 78 05 is 0x0578, or 1400.
    const QList<QPair<QByteArray, QByteArray>> exchanges = {
        // DAP_Info: packet size 1400, 10 packets in flight.
        {hex("00ff"), hex("0002 7805")},
        {hex("00fe"), hex("0001 0a")},
        {hex("0201"), hex("0201")},
        // JTAG-to-SWD switch after a line reset, then a line reset and idle bits.
        {hex("1248 ffffffffffffff 9ee7"), hex("1200")},
        {hex("1240 ffffffffffffff 00"), hex("1200")},
        {hex("05000102"), dpidrReply},
    };
    for (const auto &[request, reply] : exchanges) {
        client.send(request);
        QCOMPARE(client.receive(), reply);
    }

    program.terminate();
    QVERIFY(program.waitForFinished(TestWaits::kAnswerMs));
    QCOMPARE(program.exitCode(), 0);
}

// A probe that sends every reply twice, for the hosts' tests of a faulty probe: each reply comes
// a second time right after the first.
void TestSimCli::repeatsEveryReplyWhenTold()
{
    QProcess program;
    const QString output = start(program, {QStringLiteral("--repeat-replies")});
    const QRegularExpressionMatch debugPort
            = QRegularExpression(QStringLiteral("Debug port: (\\d+)")).match(output);
    QVERIFY2(debugPort.hasMatch(), qPrintable(output));
    SimTestClient client;
    QVERIFY(client.connectTo(QHostAddress(QStringLiteral("127.0.0.7")),
                             debugPort.captured(1).toUShort()));
    // DAP_Info: 10 packets in flight; then DAP_Connect to SWD.
    for (const auto &[request, reply] :
         {std::pair{hex("00fe"), hex("0001 0a")}, std::pair{hex("0201"), hex("0201")}}) {
        // Both copies are read before the next request goes out, so a leftover copy of the first
        // reply can't pass for an answer to the second.
        client.send(request);
        QCOMPARE(client.receive(), reply);
        QCOMPARE(client.receive(), reply);
    }

    program.terminate();
    QVERIFY(program.waitForFinished(TestWaits::kAnswerMs));
    QCOMPARE(program.exitCode(), 0);
}

void TestSimCli::refusesAnAddressOutsideLoopback()
{
    QProcess program;
    // The program is expected to end by itself here, so it is launched directly: start() would
    // wait for a target line and does not read standard error, where the refusal is printed.
    program.start(QStringLiteral(BRISKTAP_SIM_PROGRAM),
                  {QStringLiteral("--address"), QStringLiteral("10.1.2.3")});
    QVERIFY(program.waitForFinished(TestWaits::kAnswerMs));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("loopback"));
}

void TestSimCli::startsWithAFixtureRecord_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("record");
    // The first value is the name given to the option and the second the bytes the probe must then
    // hold. The row title is only a label: "flags 5" runs with the name flags-5.
    QTest::newRow("full") << "full" << SimConfigurationRecords::full();
    QTest::newRow("out-of-list") << "out-of-list" << SimConfigurationRecords::outOfList();
    QTest::newRow("flags 5") << "flags-5" << SimConfigurationRecords::flagsFive();
}

// The probe holds the record byte for byte, its own link passwords guarding the links.
void TestSimCli::startsWithAFixtureRecord()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, record);
    QProcess program;
    const QString output = start(program, {QStringLiteral("--configuration-record"), name});
    const QRegularExpressionMatch port
            = QRegularExpression(QStringLiteral("Configuration port: (\\d+)")).match(output);
    QVERIFY2(port.hasMatch(), qPrintable(output));

    SimTestClient client;
    QVERIFY(client.connectTo(QHostAddress(QStringLiteral("127.0.0.7")),
                             port.captured(1).toUShort()));
    // Reading the configuration before a login must give status 7, which shows that the password
    // in the record is already in force when the program starts.
    client.send(SimTestClient::control(1, 2, 1));
    QCOMPARE(client.receive(), SimTestClient::controlReply(1, 2, 1, 7));
    // The configuration link's password is the 32-byte field at offset 203 of the record. Taking
    // it from there lets one test serve each record; the login payload needs one more zero byte,
    // 33 in all.
    const QByteArray login = record.mid(203, 32) + '\0';
    client.send(SimTestClient::control(1, 4, 2, login));
    QCOMPARE(client.receive(), SimTestClient::controlReply(1, 4, 2, 0, "PASS"));
    client.send(SimTestClient::control(1, 2, 3));
    QCOMPARE(client.receive(), SimTestClient::controlReply(1, 2, 3, 0, record));

    program.terminate();
    QVERIFY(program.waitForFinished(TestWaits::kAnswerMs));
}

void TestSimCli::startsTheFamilyParts_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("line");
    QTest::newRow("PIC18") << "--pic-part" << "PIC18F2SIM_sim.json"
                           << "Target on port 3: PIC18F2SIM";
    QTest::newRow("dsPIC") << "--pic-part" << "dsPIC33EP4SIM_sim.json"
                           << "Target on port 3: dsPIC33EP4SIM";
    QTest::newRow("PIC32") << "--pic32-part" << "PIC32MX5SIM_sim.json"
                           << "Target on ports 4 and 5: PIC32MX5SIM";
    // This part is named by a path in the AVR parts directory, not by a file in the temporary one.
    // QDir::filePath() returns an absolute path unchanged, so the test can treat it like the other
    // rows.
    QTest::newRow("AVR, UPDI") << "--avr-part" << BRISKTAP_SIM_AVR_PARTS_DIR "/attinysim-u1.json"
                               << "Target on port 6: ATtinySIM-U1";
    QTest::newRow("no such file") << "--pic32-part" << "missing_sim.json"
                                  << "brisktap-sim: PIC32 part";
}

// The family options put the part their file describes behind its port, and say so; a file
// that cannot be read stops the program with the cause.
void TestSimCli::startsTheFamilyParts()
{
    QFETCH(QString, option);
    QFETCH(QString, file);
    QFETCH(QString, line);
    // Declared before the process on purpose: locals are destroyed in reverse order, so the
    // process is gone before the directory and the files it was given are removed.
    QTemporaryDir fixtures;
    QVERIFY(fixtures.isValid());
    for (const char *name : {"/p18-dbg.json", "/p33e-dbg.json", "/s32.json"}) {
        QString error;
        QVERIFY2(SimFixtureWriter::writeTemplate(
                         QStringLiteral(BRISKTAP_SIM_FIXTURE_TEMPLATES) + QLatin1String(name),
                         fixtures.path(), "Test-Phrase-0123", nullptr, &error),
                 qPrintable(error));
    }
    QProcess program;
    program.start(QStringLiteral(BRISKTAP_SIM_PROGRAM),
                  {QStringLiteral("--address"), QStringLiteral("127.0.0.7"),
                   QStringLiteral("--udp-port"), QStringLiteral("0"),
                   QStringLiteral("--debug-port"), QStringLiteral("0"), option,
                   QDir(fixtures.path()).filePath(file)});
    QVERIFY(program.waitForStarted());
    QString output;
    // Both channels are collected, since the row with the missing file expects its text on
    // standard error. The wait itself watches standard output only, so it may return false while
    // error text is still unread.
    while (!output.contains(line) && program.waitForReadyRead(TestWaits::kAnswerMs))
        output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    // Picks up what arrived after the last successful wait, such as the error message of a program
    // that has already exited.
    output += QString::fromUtf8(program.readAllStandardOutput() + program.readAllStandardError());
    QVERIFY2(output.contains(line), qPrintable(output));
    program.terminate();
    // The result is not checked because the program may have stopped by itself already, and
    // waitForFinished() then returns false.
    program.waitForFinished();
}

QTEST_GUILESS_MAIN(TestSimCli)
#include "tst_simcli.moc"
