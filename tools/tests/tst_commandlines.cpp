// The command-line programs answer as command-line tools do: "--help" prints the usage with every
// argument on standard output and exits 0, "--version" prints the program's name and version,
// an unknown option exits 2 with the usage on standard error. The suite answers all of these
// without a display, and says in one line that it has none when it would open its window.

#include "testwaits.h"

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

// Runs four built programs as child processes, one run per table row, and judges each from outside
// by its exit code and one pattern for each output stream. The data method builds the rows from a
// few shared patterns; the test method of the same name fetches a row, starts the program without
// any display settings and compares. The column names and types tie the two methods together, so a
// change in one has to be made in the other.
class TestCommandLines : public QObject
{
    Q_OBJECT

private slots:
    void answersAsACommandLineTool_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // Patterns the whole standard output and standard error must match.
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");

        const QString packtool = QStringLiteral(BRISKTAP_PACKTOOL_PROGRAM);
        const QString simfixtures = QStringLiteral(BRISKTAP_SIMFIXTURES_PROGRAM);
        const QString example = QStringLiteral(BRISKTAP_PROGRAM_TARGET_PROGRAM);
        const QString suite = QStringLiteral(BRISKTAP_SUITE_PROGRAM);
        // Anchored at both ends, so nothing may stand before the name or after the line:
        // "brisktap-suite 1.2.3" and its line end match, a version of two numbers does not.
        const QString version = QStringLiteral("^%1 \\d+\\.\\d+\\.\\d+\\n$");
        // %1 is what must stand before the usage (an error line, or nothing for help), %2 what
        // must appear within it. The (?s) lets a dot cross line ends, so ".*" between two argument
        // names asks only for their order. Both are regular expressions themselves, hence the
        // escaped brackets in the rows.
        const QString usage = QStringLiteral("(?s)^%1Usage: \\S+ \\[options\\].*%2.*$");
        const QString none = QStringLiteral("^$");

        QTest::newRow("pack tool help") << packtool << QStringList{"--help"} << 0
                                        << usage.arg("", "input.json.*output.*--version") << none;
        QTest::newRow("pack tool version") << packtool << QStringList{"--version"} << 0
                                           << version.arg("brisktap-packtool") << none;
        // Both positional arguments are given, so the unknown option is the one thing wrong with
        // this call.
        QTest::newRow("pack tool unknown option")
                << packtool << QStringList{"--bogus", "a.json", "b"} << 2 << none
                << usage.arg("brisktap-packtool: Unknown option 'bogus'.\\n", "input.json");
        QTest::newRow("pack tool one argument")
                << packtool << QStringList{"a.json"} << 2 << none
                << usage.arg("brisktap-packtool: [^\\n]+\\n", "input.json");

        QTest::newRow("fixtures help") << simfixtures << QStringList{"-h"} << 0
                                       << usage.arg("", "output-dir.*template.json") << none;
        QTest::newRow("fixtures version") << simfixtures << QStringList{"--version"} << 0
                                          << version.arg("brisktap-simfixtures") << none;
        QTest::newRow("fixtures unknown option")
                << simfixtures << QStringList{"--bogus"} << 2 << none
                << usage.arg("brisktap-simfixtures: Unknown option 'bogus'.\\n", "output-dir");

        // The four arguments are asked for twice, in the synopsis and again after --version, so
        // the help must explain them as well as name them.
        QTest::newRow("example help")
                << example << QStringList{"--help"} << 0
                << usage.arg("", "PROBE MCU IMAGE-FILE \\[READ-ADDRESS\\].*--version.*PROBE.*MCU"
                                 ".*IMAGE-FILE.*READ-ADDRESS")
                << none;
        QTest::newRow("example version") << example << QStringList{"--version"} << 0
                                         << version.arg("brisktap-program-target") << none;
        QTest::newRow("example unknown option")
                << example << QStringList{"--bogus", "127.0.0.2", "MCU", "x.hex"} << 2 << none
                << usage.arg("\\S+: Unknown option '--bogus'.\\n", "PROBE");

        QTest::newRow("suite help") << suite << QStringList{"--help"} << 0
                                    << usage.arg("", "--version.*-w <widget ID>") << none;
        QTest::newRow("suite version") << suite << QStringList{"--version"} << 0
                                       << version.arg("brisktap-suite") << none;
        // One Qt option takes a separate value and one an attached value; neither may hide the
        // --version that follows.
        QTest::newRow("suite version after Qt's options")
                << suite << QStringList{"-platform", "offscreen", "--style=Fusion", "--version"}
                << 0 << version.arg("brisktap-suite") << none;
        QTest::newRow("suite unknown option")
                << suite << QStringList{"--bogus"} << 2 << none
                << usage.arg("brisktap-suite: Unknown option 'bogus'.\\n", "-w <widget ID>");
        // Exit code 1 sets this failure apart from the 2 of a wrong command line.
        QTest::newRow("suite without a display")
                << suite << QStringList{"-w", "11"} << 1 << none
                << QStringLiteral("^brisktap-suite: no display: [^\\n]+\\n$");
    }

    void answersAsACommandLineTool()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // No display and no platform chosen: nothing here may need a window.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Left in place, any of these could let the suite find a platform to open its window on,
        // and the row that expects "no display" would fail.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // False when the program could not be started as well as when it runs too long.
        QVERIFY(process.waitForFinished(TestWaits::kAnswerMs * 4));
        const QString standardOut = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString standardError = QString::fromLocal8Bit(process.readAllStandardError());
        const QString both = standardOut + QStringLiteral("\n--- stderr:\n") + standardError;
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == exitCode, qPrintable(both));
        QVERIFY2(QRegularExpression(out).match(standardOut).hasMatch(), qPrintable(both));
        QVERIFY2(QRegularExpression(err).match(standardError).hasMatch(), qPrintable(both));
    }
};

// This main creates no GUI application, so the test needs no display either.
QTEST_GUILESS_MAIN(TestCommandLines)
#include "tst_commandlines.moc"
