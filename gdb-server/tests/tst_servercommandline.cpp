// The server's command line read into its configuration.

#include "server/servercommandlineoptions.h"
#include "server/serverconfiguration.h"

#include <QtTest>

class TestServerCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void readsOptions_data();
    void readsOptions();
};

void TestServerCommandLine::readsOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<int>("gdbPort");
    QTest::addColumn<int>("controlPort");
    QTest::addColumn<int>("gdbPortCore2");
    QTest::addColumn<bool>("ssl");
    QTest::addColumn<QStringList>("stops");

    QTest::newRow("mcu only") << QStringList{"--mcu", "STM32F103C8"} << false << "STM32F103C8"
                              << 1234 << 1235 << 1236 << false << QStringList();
    QTest::newRow("values after =")
            << QStringList{"--mcu=M", "--port=2000", "--cport=2001", "--portCore2=2002"} << false
            << "M" << 2000 << 2001 << 2002 << false << QStringList();
    QTest::newRow("empty values give 1234")
            << QStringList{"--mcu", "M", "--port=", "--cport="} << false << "M" << 1234 << 1234
            << 1236 << false << QStringList();
    QTest::newRow("above 65535 keeps the low 16 bits")
            << QStringList{"--mcu", "M", "--port", "70000"} << false << "M" << 4464 << 1235
            << 1236 << false << QStringList();
    QTest::newRow("not a number gives a free port")
            << QStringList{"--mcu", "M", "--cport", "auto"} << false << "M" << 1234 << 0 << 1236
            << false << QStringList();
    QTest::newRow("stop given twice, letter case kept")
            << QStringList{"--mcu", "M", "--stop", "gdb", "--stop", "Control"} << false << "M"
            << 1234 << 1235 << 1236 << false << QStringList{"gdb", "Control"};
    QTest::newRow("ssl last without value") << QStringList{"--mcu", "M", "--ssl"} << false << "M"
                                            << 1234 << 1235 << 1236 << true << QStringList();
    QTest::newRow("ssl takes the next option as its value")
            << QStringList{"--ssl", "--mcu", "M"} << true << "" << 1234 << 1235 << 1236 << true
            << QStringList();
    for (const char *form : {"--help", "-h", "-?"})
        QTest::newRow(form) << QStringList{form, "--mcu", "M"} << true << "M" << 1234 << 1235
                            << 1236 << false << QStringList();
    QTest::newRow("no mcu") << QStringList{"--port", "1"} << true << "" << 1 << 1235 << 1236
                            << false << QStringList();
}

void TestServerCommandLine::readsOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(QString, mcu);
    QFETCH(int, gdbPort);
    QFETCH(int, controlPort);
    QFETCH(int, gdbPortCore2);
    QFETCH(bool, ssl);
    QFETCH(QStringList, stops);

    ServerCommandLineOptions options;
    options.process(QStringList{"zirezuve-zer-ododuz"} + arguments);
    const ServerConfiguration &configuration = ServerConfiguration::instance();
    QCOMPARE(options.isHelpRequested(), help);
    QCOMPARE(configuration.mcuName(), mcu);
    QCOMPARE(int(configuration.gdbPort()), gdbPort);
    QCOMPARE(int(configuration.controlPort()), controlPort);
    QCOMPARE(int(configuration.gdbPortCore2()), gdbPortCore2);
    QCOMPARE(configuration.sslEnabled(), ssl);
    QCOMPARE(configuration.stopList(), stops);
}

QTEST_GUILESS_MAIN(TestServerCommandLine)
#include "tst_servercommandline.moc"
