/*
 * Checks the help assistant against a fake viewer, a shell script, so that starts and commands can
 * be read back from a log file. One assistant object is shared by all the tests: initTestCase sets
 * up the script and the settings before asking for it, and init restores the script as viewer and
 * deletes the log before each test. Requests go in as a signal, a slot call or a menu action, and
 * the tests poll the log or the process id, since the viewer is another process. Tests that need a
 * fresh viewer kill the running one and wait until its id reads 0.
 */
#include "utilshelpassistant.h"
#include "utilshelpcontextmenu.h"
#include "utilssingleinstance.h"

#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
constexpr int kWaitMs = 5000;
// What the assistant should write before each keyword: the keyword "power.htm" is expected in the
// log as this prefix followed by "power.htm".
const QString kPrefix = QStringLiteral("setSource qthelp://com.qforge.brisktap.suite/doc/");
} // namespace

// The help viewer is replaced by a script that writes how it was started, and every line it
// reads on its standard input, to a log file.
class TestHelpAssistant : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString log;
    QString viewer;
    UtilsHelpAssistant *assistant = nullptr;

    // A log that does not exist yet gives an empty list, so the polling macros can call this
    // before the viewer has written anything. Empty parts are skipped because the line feed after
    // the last line would otherwise add an empty entry.
    QStringList logLines() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The script joins its arguments with spaces, so this one line checks their number, order and
    // values.
    QString started() const
    {
        return "started -collectionFile " + dir.filePath("help.qhc") + " -enableRemoteControl";
    }

private slots:
    void initTestCase()
    {
        log = dir.filePath("viewer.log");
        viewer = dir.filePath("fake-viewer");
        QFile script(viewer);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The exec turns the shell into cat under the same process id, so killing the id that the
        // assistant reports ends the reader itself. Both outputs append, which keeps the lines of
        // an earlier viewer when a second one starts.
        script.write(QStringLiteral("#!/bin/sh\necho \"started $*\" >> '%1'\nexec cat >> '%1'\n")
                             .arg(log)
                             .toLocal8Bit());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        QStandardPaths::setTestModeEnabled(true);
        // The path only affects QSettings objects created later, so it has to be set before the
        // value below is stored and before the assistant is first asked for. It also keeps the
        // test out of the user's real settings.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("settings"));
        UtilsSingleInstance::setApplicationName("help test");
        QSettings(UtilsSingleInstance::getOrganization(), UtilsSingleInstance::getApplicationName())
                .setValue("HelpViewerProgram", viewer);
        assistant = UtilsHelpAssistant::getInstance();
        QCOMPARE(UtilsHelpAssistant::getInstance(), assistant);
        QCOMPARE(assistant->viewerProgram(), viewer);
        assistant->setCollectionFile(dir.filePath("help.qhc"));
    }
    void init()
    {
        // A viewer left running by an earlier test keeps its open handle on the removed file, so
        // what it writes afterwards does not appear in a new log.
        QFile::remove(log);
        assistant->setViewerProgram(viewer);
    }
    void cleanupTestCase()
    {
        delete assistant; // ends the viewer it started
    }

    void oneViewerForTwoRequestsAndAgainAfterItWasKilled()
    {
        emit assistant->signalOpenHelpKeyword("brisktap_suite.htm#voltage");
        emit assistant->signalOpenHelpKeyword("power.htm");
        // One start line followed by two commands: the second request must go to the viewer that
        // the first one started.
        const QStringList first{started(), kPrefix + "brisktap_suite.htm#voltage",
                                kPrefix + "power.htm"};
        QTRY_COMPARE_WITH_TIMEOUT(logLines(), first, kWaitMs);

        const qint64 pid = assistant->viewerProcessId();
        // Checked before the kill, because a process id of 0 would send the signal to the whole
        // process group, this test included.
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // The assistant learns of the death through the event loop. Asking for the next page
        // before its id is back to 0 could still address the dead viewer.
        QTRY_COMPARE_WITH_TIMEOUT(assistant->viewerProcessId(), 0, kWaitMs);

        assistant->slotOpenHelpKeyword("index.htm");
        // The log is not cleared in between, so the new start line and command are expected after
        // the three earlier lines.
        const QStringList second = first + QStringList{started(), kPrefix + "index.htm"};
        QTRY_COMPARE_WITH_TIMEOUT(logLines(), second, kWaitMs);
        QVERIFY(assistant->viewerProcessId() != pid);
    }

    // The viewer starts without the MCU pack pass phrase of this program's environment.
    void viewerDoesNotInheritThePassPhrase()
    {
        // A viewer still running from an earlier request would be reused.
        if (const qint64 pid = assistant->viewerProcessId())
            QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(assistant->viewerProcessId(), 0, kWaitMs);
        const QString environment = dir.filePath("viewer-environment");
        const QString envViewer = dir.filePath("environment-viewer");
        QFile script(envViewer);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The environment is written under another name and then renamed, so the awaited file
        // appears only when it is complete. The final cat keeps the process alive and reading, as
        // a real viewer would be.
        script.write(
                QStringLiteral(
                        "#!/bin/sh\nenv > '%1.part'\nmv '%1.part' '%1'\nexec cat > /dev/null\n")
                        .arg(environment)
                        .toLocal8Bit());
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        assistant->setViewerProgram(envViewer);

        const QByteArray saved = qgetenv("BRISKTAP_PACK_PASSPHRASE");
        // Set before the request, since a process gets its environment when it is started.
        qputenv("BRISKTAP_PACK_PASSPHRASE", "Test-Phrase-0123");
        emit assistant->signalOpenHelpKeyword("index.htm");
        // A null value means the variable was not set at all, while an empty one means it was set
        // to nothing. Each state is put back as it was.
        if (saved.isNull())
            qunsetenv("BRISKTAP_PACK_PASSPHRASE");
        else
            qputenv("BRISKTAP_PACK_PASSPHRASE", saved);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(environment), kWaitMs);
        QFile seen(environment);
        QVERIFY(seen.open(QIODevice::ReadOnly));
        const QByteArray lines = seen.readAll();
        // Shows that an environment was really listed; without this, an empty file would pass the
        // next check too.
        QVERIFY(lines.contains("PATH="));
        QVERIFY(!lines.contains("BRISKTAP_PACK_PASSPHRASE"));

        // This viewer throws its input away, so it is ended here rather than left to receive later
        // requests.
        const qint64 pid = assistant->viewerProcessId();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QTRY_COMPARE_WITH_TIMEOUT(assistant->viewerProcessId(), 0, kWaitMs);
    }

    void defaultViewerIsQtsOwn()
    {
        // Takes away the value stored by initTestCase so that it cannot decide the default. Later
        // tests do not miss it, because init sets the viewer on the assistant directly.
        QSettings(UtilsSingleInstance::getOrganization(), UtilsSingleInstance::getApplicationName())
                .remove("HelpViewerProgram");
        // No viewer beside the test program, so the one among Qt's programs.
        QCOMPARE(UtilsHelpAssistant::defaultViewerProgram(),
                 QLibraryInfo::path(QLibraryInfo::BinariesPath) + "/assistant");
        QCOMPARE(UtilsHelpAssistant::defaultCollectionFile(),
                 QCoreApplication::applicationDirPath()
                         + "/resources/help/help_settings_1.4.0.qhc");
    }

    void keywordCannotAddCommands()
    {
        // The carriage return and line feed inside the keyword are dropped, so the text after them
        // stays part of one address, and the only line feed is the one that ends the command.
        QCOMPARE(UtilsHelpAssistant::commandForKeyword("a.htm\r\nsetSource evil"),
                 QByteArray(
                         "setSource qthelp://com.qforge.brisktap.suite/doc/a.htmsetSource evil\n"));
    }

    void missingViewerSendsNothing()
    {
        // A live viewer could take the keyword, and then the missing program would never be tried.
        const qint64 running = assistant->viewerProcessId();
        if (running > 0) {
            ::kill(pid_t(running), SIGKILL);
            QTRY_COMPARE_WITH_TIMEOUT(assistant->viewerProcessId(), 0, kWaitMs);
        }
        QFile::remove(log);
        assistant->setViewerProgram(dir.filePath("no-such-viewer"));
        // Has to be registered before the request. Qt Test also fails the test if the announced
        // warning does not come.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("help viewer .*no-such-viewer did not start"));
        assistant->slotOpenHelpKeyword("index.htm");
        // Gives a viewer started by mistake the time to create the log before its absence is
        // checked.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(log));
        QCOMPARE(assistant->viewerProcessId(), 0);
    }

    void contextMenuOpensItsKeyword()
    {
        QWidget widget;
        auto *menu = new UtilsHelpContextMenu(&widget, "toggle.htm#switch");
        QCOMPARE(widget.contextMenuPolicy(), Qt::CustomContextMenu);
        for (int i = 0; i < 3; ++i) {
            // Queued before the menu is requested, so that it can close the menu even if showing
            // it blocks in an event loop of its own.
            QTimer::singleShot(0, menu, &QMenu::close);
            emit widget.customContextMenuRequested(QPoint(2, 2));
        }
        // Three openings must still leave one entry, not add one each time.
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), QString("Help"));

        QSignalSpy requested(assistant, &UtilsHelpAssistant::signalOpenHelpKeyword);
        menu->helpAction()->trigger();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.at(0).at(0).toString(), QString("toggle.htm#switch"));
        // Two lines are the start line and the command. This counts on no viewer running at this
        // point, which the test before it leaves behind.
        QTRY_COMPARE_WITH_TIMEOUT(logLines().size(), 2, kWaitMs);
        QCOMPARE(logLines().last(), kPrefix + "toggle.htm#switch");
    }
};

QTEST_MAIN(TestHelpAssistant)
#include "tst_helpassistant.moc"
