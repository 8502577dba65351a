// The command-line program starts a probe on the given address and says where it listens.

#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QUdpSocket>
#include <QtTest>

class TestSimCli : public QObject
{
    Q_OBJECT

private slots:
    void startsProbeAndPrintsWhereItListens();
    void refusesAnAddressOutsideLoopback();
};

void TestSimCli::startsProbeAndPrintsWhereItListens()
{
    QProcess program;
    program.start(QStringLiteral(BRISKTAP_SIM_PROGRAM),
                  {QStringLiteral("--address"), QStringLiteral("127.0.0.7"),
                   QStringLiteral("--udp-port"), QStringLiteral("0"),
                   QStringLiteral("--debug-port"), QStringLiteral("0"), QStringLiteral("--serial"),
                   QStringLiteral("CLI00001")});
    QVERIFY(program.waitForStarted());

    QString output;
    while (!output.contains(QStringLiteral("Transport:")) && program.waitForReadyRead(10000))
        output += QString::fromUtf8(program.readAllStandardOutput());
    QVERIFY2(output.contains(QStringLiteral("probe CLI00001 listening on 127.0.0.7")),
             qPrintable(output));
    const QRegularExpressionMatch udp
            = QRegularExpression(QStringLiteral("UDP port: (\\d+)")).match(output);
    QVERIFY(udp.hasMatch());
    QVERIFY(output.contains(QStringLiteral("Configuration port: ") + udp.captured(1)));
    QVERIFY(output.contains(QRegularExpression(QStringLiteral("Debug port: \\d+"))));
    QVERIFY(output.contains(QStringLiteral("Transport: TCP")));

    QUdpSocket socket;
    QVERIFY(socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    socket.writeDatagram(QByteArray::fromHex("a0010101000f000045"),
                         QHostAddress(QStringLiteral("127.0.0.7")), udp.captured(1).toUShort());
    QVERIFY(socket.waitForReadyRead(5000));
    const QByteArray answer = socket.receiveDatagram().data();
    QCOMPARE(answer.mid(12, 9), QByteArray("CLI00001\0", 9));

    program.terminate();
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestSimCli::refusesAnAddressOutsideLoopback()
{
    QProcess program;
    program.start(QStringLiteral(BRISKTAP_SIM_PROGRAM),
                  {QStringLiteral("--address"), QStringLiteral("10.1.2.3")});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 1);
    QVERIFY(program.readAllStandardError().contains("loopback"));
}

QTEST_GUILESS_MAIN(TestSimCli)
#include "tst_simcli.moc"
