// Every program the code base starts gets this process's environment without the MCU pack pass
// phrase, and no code but ChildProcess starts one.

#include "childprocess.h"
#include "testwaits.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Starts small shell scripts through ChildProcess in each way it offers, attached, detached and as
// the opener of a link, and reads back the environment and arguments they saw. The scripts write
// their findings to a file that the test polls for, since a detached program cannot be waited on.
// One variable must be missing there and another must have survived. A last test scans the sources
// for other ways to start a program, so that the environment filter cannot be bypassed.
class TestChildProcesses : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A program that writes its environment and arguments to `<name>.seen` and ends.
    QString recorder(const QString &name)
    {
        const QString path = m_dir.filePath(name);
        const QString seen = path + QStringLiteral(".seen");
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        // The output goes to a .part file and is then renamed, so a reader polling for the .seen
        // file finds it either absent or complete, not half written.
        script.write(QStringLiteral("#!/bin/sh\n{ env; echo \"arguments: $*\"; } > '%1.part'\n"
                                    "mv '%1.part' '%1'\n")
                             .arg(seen)
                             .toLocal8Bit());
        // Closed before use: the text has to be flushed to disk, and Linux refuses to execute a
        // file that is still open for writing.
        script.close();
        script.setPermissions(script.permissions() | QFile::ExeOwner);
        return path;
    }

    // An empty result stands for "not written yet", which is what the polling in the test waits
    // on.
    static QByteArray seenBy(const QString &program)
    {
        QFile seen(program + QStringLiteral(".seen"));
        return seen.open(QIODevice::ReadOnly) ? seen.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The first variable must not reach a child. The second must, because without it a child
        // started with an empty environment would pass too.
        qputenv("BRISKTAP_PACK_PASSPHRASE", "Test-Phrase-0123");
        qputenv("BRISKTAP_CHILD_MARK", "kept");
    }

    // The text selects the branch in the test and, for the first two rows, also names the script
    // file.
    void childrenGetNoPassPhrase_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("started") << QStringLiteral("started");
        QTest::newRow("detached") << QStringLiteral("detached");
        QTest::newRow("link opened") << QStringLiteral("link opened");
    }
    void childrenGetNoPassPhrase()
    {
        QFETCH(QString, how);
        QString program;
        if (how == QLatin1String("link opened")) {
            // The opener is looked up on the PATH: ours comes first.
            const QString folder = m_dir.filePath(QStringLiteral("opener"));
            QVERIFY(QDir().mkpath(folder));
            program = recorder(QStringLiteral("opener/") + QLatin1String(ChildProcess::kUrlOpener));
            const QByteArray path = qgetenv("PATH");
            // The old PATH stays behind our folder because the script itself needs env and mv from
            // it.
            qputenv("PATH", QFile::encodeName(folder) + ':' + path);
            const bool opened = ChildProcess::openUrl(QUrl(QStringLiteral("https://example.org/a b")));
            // Restored before the result is checked: a failing QVERIFY leaves the function at once
            // and would otherwise keep the changed PATH for later tests.
            qputenv("PATH", path);
            QVERIFY(opened);
        } else {
            program = recorder(how);
            ChildProcess child;
            child.setProgram(program);
            child.setArguments({QStringLiteral("one")});
            if (how == QLatin1String("started")) {
                child.start();
                QVERIFY(child.waitForFinished(TestWaits::kAnswerMs));
            } else {
                // Only the start can be checked here; the output is awaited by the poll below.
                QVERIFY(child.startDetached());
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(!seenBy(program).isEmpty(), TestWaits::kAnswerMs);
        const QByteArray seen = seenBy(program);
        // Looks for the variable's name, so even an empty value passed on would fail.
        QVERIFY2(!seen.contains("BRISKTAP_PACK_PASSPHRASE"), seen.constData());
        QVERIFY2(seen.contains("BRISKTAP_CHILD_MARK=kept"), seen.constData());
        // The space of the link arrives encoded as %20, which keeps it a single argument.
        QVERIFY2(seen.contains(how == QLatin1String("link opened")
                                       ? QByteArray("arguments: https://example.org/a%20b")
                                       : QByteArray("arguments: one")),
                 seen.constData());
    }

    // A link without a scheme would reach the opener as one of its options.
    void openUrlTakesOnlyAbsoluteLinks()
    {
        // QUrl takes this text as a relative link with only a path, so it parses, and the missing
        // scheme has to be what rejects it.
        QVERIFY(!ChildProcess::openUrl(QUrl(QStringLiteral("--help"))));
        QVERIFY(!ChildProcess::openUrl(QUrl()));
    }

    // Programs are started in one place only: the shipped sources name no other way to start one
    // (QProcess, the desktop services, labels that open their links themselves, the C library's).
    void noOtherCodeStartsAProgram()
    {
        const QDir source(QStringLiteral(BRISKTAP_SOURCE_DIR));
        // The word boundaries keep QProcessEnvironment and names such as filesystem( from
        // matching, and the C functions count only with an opening parenthesis after them.
        const QRegularExpression starts(
                QStringLiteral("\\bQProcess\\b(?!Environment)|QDesktopServices|"
                               "setOpenExternalLinks\\s*\\(\\s*true|name=\"openExternalLinks\"|"
                               "\\b(system|popen|posix_spawnp?|fork|vfork|execl|execlp|execle|"
                               "execv|execvp|execvpe|execve)\\s*\\("));
        const QStringList allowed{QStringLiteral("engine/base/childprocess.h"),
                                  QStringLiteral("engine/base/childprocess.cpp")};
        QStringList found;
        int files = 0;
        for (const char *folder : {"engine", "hid", "utils", "suite", "plugins", "gdb-server",
                                   "platform", "tools", "examples"}) {
            QDirIterator it(source.filePath(QLatin1String(folder)),
                            {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.ui")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString relative = source.relativeFilePath(it.next());
                // Test and fuzz folders may start programs by other means; this very source also
                // names all the forbidden calls. The two ChildProcess sources are the allowed
                // exception.
                if (relative.contains(QLatin1String("/tests/"))
                    || relative.contains(QLatin1String("/fuzz/")) || allowed.contains(relative))
                    continue;
                QFile file(it.filePath());
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(relative));
                ++files;
                const QString text = QString::fromUtf8(file.readAll());
                // Searching the whole text first spares most files the split into lines.
                if (!starts.match(text).hasMatch())
                    continue;
                // Named in a comment is no start.
                const QStringList lines = text.split(QLatin1Char('\n'));
                for (int i = 0; i < lines.size(); ++i) {
                    // Keeps what stands before the first // of the line, so "run(); // like
                    // QProcess" is searched as "run(); " only.
                    const QString code = lines.at(i).section(QLatin1String("//"), 0, 0);
                    if (starts.match(code).hasMatch())
                        found << QStringLiteral("%1:%2: %3").arg(relative).arg(i + 1).arg(
                                lines.at(i).trimmed());
                }
            }
        }
        // A wrong source folder would give no files and so no findings; the count keeps such an
        // empty scan from passing.
        QVERIFY2(files > 100, "the sources were not found");
        // Findings are collected and shown together with path and line, so one run lists every
        // place.
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QTEST_GUILESS_MAIN(TestChildProcesses)
#include "tst_childprocesses.moc"
