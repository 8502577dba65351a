// The update check with fake maintenance tools (small shell scripts): the tool's replies reduced
// to a status, a hanging tool stopped at the time limit, one result for two starts, and the
// result dialog that hands over to the tool's updater.

#include "fakeengine.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "suiteversion.h"
#include "testwaits.h"
#include "updateapplication.h"
#include "utilsdialog.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <csignal>

// Runs the process-wide UpdateApplication against shell scripts written into a temporary
// directory. A test stores a script's path in the suite settings, starts a check and reads the
// status from the signal; the script appends its arguments to a log, which shows how often the
// tool ran and with what. The dialog tests finish a check first, because the dialog presents that
// check's result. Checker, settings and directory outlive a single test, so each test sets its own
// tool, and cleanup() removes the log and restores the time limit.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A fake maintenance tool running `body`; it notes its arguments in "arguments.txt".
    QString tool(const QByteArray &body, const QString &name = QStringLiteral("tool.sh"))
    {
        // Most tests share the default name, so a new script overwrites the one before it.
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // Appending gives one line per run: a check followed by an update leaves
        // "--checkupdates\n--updater\n". Overwriting would hide the first run.
        file.write("#!/bin/sh\necho \"$@\" >> '" + QFile::encodeName(dir.filePath("arguments.txt"))
                   + "'\n" + body + "\n");
        // Closed before anything runs it: the buffered text has to reach the file, and Linux
        // refuses to execute a file that is still open for writing.
        file.close();
        // The write permission stays because a later call with the same name opens this file for
        // writing again.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                            | QFileDevice::ExeOwner);
        return path;
    }
    void useTool(const QString &path)
    {
        // cleanup() leaves this setting alone, so it holds until another test replaces it.
        SuiteTestHarness::suiteSettings().setValue(UpdateApplication::kToolSetting, path);
    }
    QString arguments() const
    {
        // A missing log reads as an empty string, which the tests take as "the tool never ran".
        QFile file(dir.filePath("arguments.txt"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // One check to its end; the status it reported.
    int check()
    {
        UpdateApplication *checker = UpdateApplication::getInstance();
        // The spy is connected before the start, so a result emitted from within startCheck()
        // would be counted too.
        QSignalSpy result(checker, &UpdateApplication::signalCheckUpdateStatus);
        checker->startCheck();
        // Waiting runs the event loop, which the checker needs to hear from its process. On a
        // timeout the -1 matches none of the statuses expected in the table, 1 to 4, so the
        // comparison fails.
        if (!QTest::qWaitFor([&] { return !result.isEmpty(); }, TestWaits::kAnswerMs * 2))
            return -1;
        return result.first().first().toInt();
    }
    UtilsDialog *openDialog(QWidget *over) const
    {
        // Closed dialogs can stay children of the window until their deferred deletion, hence the
        // test for visibility.
        for (UtilsDialog *dialog : over->findChildren<UtilsDialog *>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
    // The update dialog the suite shows over `window`, once the window is up.
    UtilsDialog *updateDialogOver(QWidget *window) const
    {
        window->show();
        // No event loop runs between this call and the search, so the dialog has to be open when
        // showUpdateDialog() returns; otherwise the caller gets a null pointer.
        UpdateApplication::getInstance()->showUpdateDialog(window);
        return openDialog(window);
    }
    QString message(UtilsDialog *dialog) const
    {
        // Collects the text of every label, so a test can look for a phrase without knowing which
        // label carries it.
        QStringList texts;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            texts << label->text();
        return texts.join('|');
    }

private slots:
    void cleanup()
    {
        // Runs after each data row as well, so the exact comparisons of the log start from nothing
        // every time.
        QFile::remove(dir.filePath("arguments.txt"));
        // The checker is a singleton: the 300 ms set by the hanging-tool test would otherwise
        // apply to the tests after it.
        UpdateApplication::getInstance()->setToolTimeoutMs(UpdateApplication::kToolTimeoutMs);
        QTest::qWait(50);
        // Destroys what was handed to deleteLater(), so that no leftover dialog or window reaches
        // the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void reducesTheToolsReply_data()
    {
        // The version and changes columns are compared for status 2 alone; the other rows leave
        // them empty.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("changes");
        // The 1.9.0 element sits inside a group, after 1.8.0. Expecting 1.9.0 and "second" covers
        // two rules: nested elements are found, and a later match replaces an earlier one,
        // whatever its depth.
        const QByteArray two = "echo '<updates><update name=\"Suite\" version=\"1.8.0\" "
                               "changes=\"first\"/><group><update name=\"Suite\" "
                               "version=\"1.9.0\" changes=\"second\"/></group></updates>'";
        QTest::newRow("new version") << QByteArray("echo '<updates><update name=\"Suite\" "
                                                   "version=\"1.8.0\" changes=\"Faster "
                                                   "scans\"/></updates>'")
                                     << 2 << "1.8.0" << "Faster scans";
        QTest::newRow("the last Suite element wins") << two << 2 << "1.9.0" << "second";
        // The name is compared exactly: "suite" is no match, so even version 2.0.0 counts as up to
        // date.
        QTest::newRow("letter case counts")
                << QByteArray("echo '<updates><update name=\"suite\" version=\"2.0.0\"/></updates>'")
                << 1 << "" << "";
        // A matching element is enough for status 2; the absent version is filled in as 0.0.0.
        QTest::newRow("no version attribute")
                << QByteArray("echo '<updates><update name=\"Suite\"/></updates>'") << 2
                << "0.0.0" << "";
        QTest::newRow("no Suite element")
                << QByteArray("echo '<updates><update name=\"Other\"/></updates>'") << 1 << ""
                << "";
        // The command prints nothing and succeeds: silence means up to date, not an error.
        QTest::newRow("empty output") << QByteArray("true") << 1 << "" << "";
        QTest::newRow("cannot retrieve")
                << QByteArray("echo 'Cannot retrieve remote tree' >&2") << 3 << "" << "";
        // Text on the error channel outweighs a well-formed update on standard output, so the
        // result is 3 and not 2.
        QTest::newRow("other error text beside an update")
                << QByteArray("echo 'warning' >&2; echo '<update name=\"Suite\" version=\"9\"/>'")
                << 3 << "" << "";
        // The tag is never closed, so parsing fails; that is kept apart from well-formed output
        // without a match, which gives 1.
        QTest::newRow("output that is not XML")
                << QByteArray("echo '<updates><update name=\"Suite\"'") << 3 << "" << "";
        // In the script, $$ is the shell's own process id, so the tool dies from a signal instead
        // of exiting with a code.
        QTest::newRow("crashing tool") << QByteArray("kill -SEGV $$") << 4 << "" << "";
    }
    void reducesTheToolsReply()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        useTool(tool(body));
        QCOMPARE(check(), status);
        // One line with one argument: the check ran the tool exactly once.
        QCOMPARE(arguments(), QStringLiteral("--checkupdates\n"));
        if (status == UpdateApplication::STATUS_NEW_VERSION) {
            QTEST(UpdateApplication::getInstance()->getNewVersion(), "version");
            QTEST(UpdateApplication::getInstance()->getChanges(), "changes");
        }
    }

    void aMissingToolIsReported_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("no such file") << dir.filePath("no-tool");
        QTest::newRow("relative path") << QStringLiteral("tool.sh");
    }
    void aMissingToolIsReported()
    {
        QFETCH(QString, path);
        // Puts a runnable tool.sh into the directory although neither row gives its full path. Had
        // it been started, it would have left a line in the log.
        tool("true");
        useTool(path);
        QCOMPARE(check(), int(UpdateApplication::STATUS_TOOL_MISSING));
        QVERIFY(arguments().isEmpty());
    }

    void aHangingToolIsStopped()
    {
        const QString pidFile = dir.filePath("pid");
        // exec replaces the shell with sleep under the same process id. Without it the noted id
        // would be the shell's, and a sleep left running would go unnoticed.
        useTool(tool("echo $$ > '" + QFile::encodeName(pidFile) + "'; exec sleep 600"));
        UpdateApplication::getInstance()->setToolTimeoutMs(300);
        // Running out of time is reported with the same status as a tool that cannot be found.
        QCOMPARE(check(), int(UpdateApplication::STATUS_TOOL_MISSING));
        QFile file(pidFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int pid = file.readAll().trimmed().toInt();
        // Guards the kill() below: an id of 0 would address the test's own process group. Signal 0
        // sends nothing and merely asks whether the process exists; a finished process nobody has
        // waited for still exists, so -1 also shows that it was reaped.
        QVERIFY(pid > 0);
        // The tool's process is gone, not left running.
        QCOMPARE(::kill(pid, 0), -1);
    }

    // The window started the check; when it goes, the tool it still waits for goes too.
    void closingTheWindowStopsTheTool()
    {
        // A file name of its own, so the id left by the hanging-tool test cannot satisfy the wait
        // below.
        const QString pidFile = dir.filePath("pid-close");
        useTool(tool("echo $$ > '" + QFile::encodeName(pidFile) + "'; exec sleep 600"));
        SuiteTestHarness::suiteSettings().setValue("CheckUpdatas", true);
        FakeEngine engine;
        SuiteTestHarness::EngineLease lease(&engine);
        // Created on the heap so that the test chooses the moment of destruction, while engine and
        // lease still exist.
        auto *window = new SuiteWindow(nullptr);
        QFile file(pidFile);
        // The shell creates the file before echo writes to it, so existence alone could still mean
        // an empty file.
        QTRY_VERIFY(file.exists() && file.size() > 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const int pid = file.readAll().trimmed().toInt();
        QVERIFY(pid > 0);
        // Connected before the window goes, to catch a result sent during its destruction.
        QSignalSpy result(UpdateApplication::getInstance(),
                          &UpdateApplication::signalCheckUpdateStatus);
        delete window;
        // There is no waiting in between: the process must be gone by the time the destructor
        // returns.
        QCOMPARE(::kill(pid, 0), -1);
        QVERIFY(!UpdateApplication::getInstance()->isCheckRunning());
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(result.isEmpty());
    }

    void twoStartsGiveOneResult()
    {
        // The delay keeps the first run going while the second startCheck() arrives.
        useTool(tool("sleep 0.3"));
        UpdateApplication *checker = UpdateApplication::getInstance();
        QSignalSpy result(checker, &UpdateApplication::signalCheckUpdateStatus);
        checker->startCheck();
        checker->startCheck();
        QVERIFY(QTest::qWaitFor([&] { return !result.isEmpty(); }, TestWaits::kAnswerMs));
        // Leaves time for a second result, as long as the script sleeps, before counting.
        QTest::qWait(300);
        QCOMPARE(result.size(), 1);
        QCOMPARE(arguments(), QStringLiteral("--checkupdates\n"));
    }

    void acceptingHandsOverToTheUpdater()
    {
        useTool(tool("echo '<updates><update name=\"Suite\" version=\"1.8.0\"/></updates>'"));
        QCOMPARE(check(), int(UpdateApplication::STATUS_NEW_VERSION));
        QWidget window;
        window.resize(600, 400);
        UtilsDialog *dialog = updateDialogOver(&window);
        QVERIFY(dialog);
        QVERIFY(message(dialog).contains(QStringLiteral("Current version: ")
                                         + SuiteVersion::applicationVersion()
                                         + "\nDo you want to update Suite to version: 1.8.0"));
        QCOMPARE(dialog->getCancelButton()->text(), QStringLiteral("CANCEL"));
        dialog->getAcceptButton()->click();
        QTRY_VERIFY(!window.isVisible());
        // The updater is a separate process that writes its line in its own time, hence the
        // retries.
        QTRY_COMPARE(arguments(), QStringLiteral("--checkupdates\n--updater\n"));
    }

    // The maintenance tool, for the check and for the update, starts without the MCU pack pass
    // phrase of the suite's environment.
    void theToolDoesNotInheritThePassPhrase()
    {
        // An unset variable gives a null array, a set but empty one does not; the restoring code
        // below relies on that difference.
        const QByteArray saved = qgetenv("BRISKTAP_PACK_PASSPHRASE");
        qputenv("BRISKTAP_PACK_PASSPHRASE", "Test-Phrase-0123");
        const QString seen = dir.filePath("passphrase-seen.txt");
        // grep -c prints a count even when nothing matches, so each run adds one line: 0 without
        // the variable, 1 with it. The check and the update together must give "0\n0\n".
        useTool(tool("env | grep -c '^BRISKTAP_PACK_PASSPHRASE=' >> '" + QFile::encodeName(seen)
                     + "'\necho '<updates><update name=\"Suite\" version=\"1.8.0\"/></updates>'"));
        QCOMPARE(check(), int(UpdateApplication::STATUS_NEW_VERSION));
        QWidget window;
        window.resize(600, 400);
        UtilsDialog *dialog = updateDialogOver(&window);
        QVERIFY(dialog);
        dialog->getAcceptButton()->click();
        // Waits for the updater before the variable is restored, so that it was certainly set when
        // the tool started.
        QTRY_COMPARE(arguments(), QStringLiteral("--checkupdates\n--updater\n"));
        if (saved.isNull())
            qunsetenv("BRISKTAP_PACK_PASSPHRASE");
        else
            qputenv("BRISKTAP_PACK_PASSPHRASE", saved);
        // The script logs its arguments before it counts, so the second count can arrive after the
        // log is complete; the comparison below therefore reads the file afresh on each try.
        const auto seenCounts = [&seen] {
            QFile file(seen);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        QTRY_COMPARE(seenCounts(), QByteArray("0\n0\n"));
    }

    void theResultDialogCannotBeAccepted()
    {
        useTool(tool("true"));
        QCOMPARE(check(), int(UpdateApplication::STATUS_UP_TO_DATE));
        QWidget window;
        UtilsDialog *dialog = updateDialogOver(&window);
        QVERIFY(dialog);
        QVERIFY(message(dialog).contains(QStringLiteral("Suite is up to date")));
        QVERIFY(!dialog->getAcceptButton()->isVisible());
        // Hiding the accept button is not enough: Return must not accept the dialog either.
        // Acceptance would show as a closed window or an "--updater" line, both checked below.
        QTest::keyClick(dialog, Qt::Key_Return);
        QCOMPARE(dialog->getCancelButton()->text(), QStringLiteral("OK"));
        dialog->getCancelButton()->click();
        // Gives a wrongly started updater time to write its line.
        QTest::qWait(200);
        QVERIFY(window.isVisible());
        QCOMPARE(arguments(), QStringLiteral("--checkupdates\n"));
    }

    void aFailedUpdaterStartClosesNothing()
    {
        const QString path
                = tool("echo '<updates><update name=\"Suite\" version=\"1.8.0\"/></updates>'");
        useTool(path);
        QCOMPARE(check(), int(UpdateApplication::STATUS_NEW_VERSION));
        QWidget window;
        UtilsDialog *dialog = updateDialogOver(&window);
        QVERIFY(dialog);
        // Removed after the check succeeded, so the version is known but the start of the updater
        // fails.
        QFile::remove(path);
        dialog->getAcceptButton()->click();
        // The first dialog may still be open for a moment, so the wait is for a visible dialog
        // other than that one.
        QTRY_VERIFY(openDialog(&window) && openDialog(&window) != dialog);
        QVERIFY(message(openDialog(&window)).contains(QStringLiteral("Maintenance tool missing")));
        QVERIFY(message(openDialog(&window)).contains(UpdateApplication::kToolSetting));
        QVERIFY(message(openDialog(&window)).contains(path));
        QVERIFY(window.isVisible());
    }
};

int main(int argc, char **argv)
{
    // Comes before QApplication, which reads its environment while it is constructed.
    SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    TestUpdateCheck test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatecheck.moc"
