// The server's command line read into its configuration.

#include "server/servercommandlineoptions.h"
#include "server/serverconfiguration.h"

#include <QtTest>

// Feeds argument lists to ServerCommandLineOptions::process() and checks either the resulting
// ServerConfiguration or the exact error text. The two table-driven tests split the cases:
// readsOptions() takes lists that must be accepted, refusesValuesNotOfTheOptionsKind() lists that
// must be refused. The options object is new for each row, but the configuration is one shared
// instance, so a row also shows that values from an earlier row do not linger. The help text is
// checked apart from the parsing.
class TestServerCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void readsOptions_data();
    void readsOptions();
    void refusesValuesNotOfTheOptionsKind_data();
    void refusesValuesNotOfTheOptionsKind();
    void helpOptionHasItsText();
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

    // The row gives nothing but the part, so it pins the defaults: 1234 for GDB, 1235 for control,
    // 1236 for the second core, TLS off and no stop words.
    QTest::newRow("mcu only") << QStringList{"--mcu", "STM32F103C8"} << false << "STM32F103C8"
                              << 1234 << 1235 << 1236 << false << QStringList();
    QTest::newRow("values after =")
            << QStringList{"--mcu=M", "--port=2000", "--cport=2001", "--portCore2=2002"} << false
            << "M" << 2000 << 2001 << 2002 << false << QStringList();
    // An empty value is not the same as a missing option: "--cport=" gives 1234, while leaving
    // --cport out gives 1235.
    QTest::newRow("empty values give 1234")
            << QStringList{"--mcu", "M", "--port=", "--cport="} << false << "M" << 1234 << 1234
            << 1236 << false << QStringList();
    // Both ends of the port range are accepted, 65535 and 0.
    QTest::newRow("highest port and a free port")
            << QStringList{"--mcu", "M", "--port", "65535", "--cport", "0"} << false << "M" << 65535
            << 0 << 1236 << false << QStringList();
    QTest::newRow("stop given twice, in order")
            << QStringList{"--mcu", "M", "--stop", "control", "--stop", "gdb"} << false << "M"
            << 1234 << 1235 << 1236 << false << QStringList{"control", "gdb"};
    for (const char *on : {"on", "1", "true", "yes", "ON"})
        QTest::newRow(QByteArray("ssl ") + on)
                << QStringList{"--mcu", "M", "--ssl", on} << false << "M" << 1234 << 1235 << 1236
                << true << QStringList();
    for (const char *off : {"off", "0", "false", "no"})
        QTest::newRow(QByteArray("ssl ") + off)
                << QStringList{"--mcu", "M", "--ssl", off} << false << "M" << 1234 << 1235 << 1236
                << false << QStringList();
    // Given last, with nothing after it, "ssl" is a switch on its own.
    QTest::newRow("ssl last without value") << QStringList{"--mcu", "M", "--ssl"} << false << "M"
                                            << 1234 << 1235 << 1236 << true << QStringList();
    QTest::newRow("ssl last after other options")
            << QStringList{"--mcu", "M", "--port", "2000", "--stop", "gdb", "--ssl"} << false << "M"
            << 2000 << 1235 << 1236 << true << QStringList{"gdb"};
    // The rest of the line is still read when help is asked for, so the part name is expected too.
    for (const char *form : {"--help", "-h", "-?"})
        QTest::newRow(form) << QStringList{form, "--mcu", "M"} << true << "M" << 1234 << 1235
                            << 1236 << false << QStringList();
    // Asking for help lifts the demand for --mcu, which otherwise makes process() fail.
    QTest::newRow("help without mcu") << QStringList{"--help", "--port", "1"} << true << "" << 1
                                      << 1235 << 1236 << false << QStringList();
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
    // The program's name goes first, as in the argument list of a real program; the options start
    // after it.
    QVERIFY2(options.process(QStringList{"zirezuve-zer-ododuz"} + arguments),
             qPrintable(options.errorText()));
    // This is read after process(), which fills it. The row with --portCore2=2002 is followed by
    // one that expects 1236 again, so process() has to put back the defaults of options that are
    // not given.
    const ServerConfiguration &configuration = ServerConfiguration::instance();
    QCOMPARE(options.isHelpRequested(), help);
    QCOMPARE(configuration.mcuName(), mcu);
    // QCOMPARE needs both sides to have the same type, hence the casts to the int of the column.
    QCOMPARE(int(configuration.gdbPort()), gdbPort);
    QCOMPARE(int(configuration.controlPort()), controlPort);
    QCOMPARE(int(configuration.gdbPortCore2()), gdbPortCore2);
    QCOMPARE(configuration.sslEnabled(), ssl);
    QCOMPARE(configuration.stopList(), stops);
}

void TestServerCommandLine::refusesValuesNotOfTheOptionsKind_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");

    const QString port = QStringLiteral("--%1 takes a port number from 0 to 65535, not \"%2\"");
    for (const char *option : {"port", "portCore2", "cport"}) {
        // 65536 is one past the highest port. "+80", " 80" and "0x50" are spellings that a lenient
        // number reader would accept, so they show that plain decimal digits are required.
        for (const char *value : {"70000", "65536", "abc", "-1", "+80", " 80", "0x50", "1.5"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(option, value)))
                    << QStringList{"--mcu", "M", QStringLiteral("--%1").arg(option), value}
                    << port.arg(option, value);
    }
    const QString ssl
            = QStringLiteral("--ssl takes on, off, yes, no, true, false, 1 or 0, not \"%1\"");
    QTest::newRow("ssl maybe") << QStringList{"--mcu", "M", "--ssl", "maybe"} << ssl.arg("maybe");
    // --ssl takes whatever word follows it, even one that looks like an option. Here that is
    // "--mcu", so the error is about --ssl and not about a missing part.
    QTest::newRow("ssl takes the next option as its value")
            << QStringList{"--ssl", "--mcu", "M"} << ssl.arg("--mcu");
    QTest::newRow("ssl given twice, the first takes the second as its value")
            << QStringList{"--mcu", "M", "--ssl", "--ssl"} << ssl.arg("--ssl");
    const QString stop = QStringLiteral("--stop takes gdb or control, not \"%1\"");
    // A valid "gdb" comes first, so the row shows that a later --stop is checked too. Letter case
    // counts, and a list with a comma is not split.
    for (const char *word : {"Control", "GDB", "both", "", "gdb,control"})
        QTest::newRow(qPrintable(QStringLiteral("stop \"%1\"").arg(word)))
                << QStringList{"--mcu", "M", "--stop", "gdb", "--stop", word} << stop.arg(word);
    // The word stands last but belongs to --stop as its value, so the rule for a final --ssl does
    // not apply.
    QTest::newRow("ssl as the last option's value")
            << QStringList{"--mcu", "M", "--stop", "--ssl"} << stop.arg("--ssl");
    QTest::newRow("another option last without value")
            << QStringList{"--mcu", "M", "--ssl", "on", "--packs"}
            << QStringLiteral("Missing value after '--packs'.");
    // Allowing a final --ssl without a value must not hide the error about an option before it.
    QTest::newRow("ssl last after an unknown option")
            << QStringList{"--mcu", "M", "--speed", "--ssl"}
            << QStringLiteral("Unknown option 'speed'.");
    QTest::newRow("no mcu") << QStringList{"--port", "1"}
                            << QStringLiteral("--mcu is required: it names the target's part");
    // An empty part name is treated like a missing one.
    QTest::newRow("empty mcu") << QStringList{"--mcu="}
                               << QStringLiteral("--mcu is required: it names the target's part");
}

void TestServerCommandLine::refusesValuesNotOfTheOptionsKind()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);

    ServerCommandLineOptions options;
    QVERIFY(!options.process(QStringList{"zirezuve-zer-ododuz"} + arguments));
    QCOMPARE(options.errorText(), error);
    // None of the rows asks for help, so a refusal must not be reported as a help request.
    QVERIFY(!options.isHelpRequested());
}

void TestServerCommandLine::helpOptionHasItsText()
{
    ServerCommandLineOptions options;
    const QString help = options.helpText();
    // MultilineOption lets ^ match at the start of a line inside the text. The final \S asks for a
    // description after the three spellings, not just the spellings.
    const QRegularExpression helpLine(QStringLiteral("^ +--help, -h, -\\? +\\S"),
                                      QRegularExpression::MultilineOption);
    QVERIFY2(helpLine.match(help).hasMatch(), qPrintable(help));
    QVERIFY2(help.contains(QLatin1String("BRISKTAP_PACK_PASSPHRASE")), qPrintable(help));
}

QTEST_GUILESS_MAIN(TestServerCommandLine)
#include "tst_servercommandline.moc"
