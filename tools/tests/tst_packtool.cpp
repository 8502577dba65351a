// The pack tool writes a pack the engine reads under the same pass phrase, and refuses every pass
// phrase the engine would refuse, writing nothing. It stores the pass phrase sealed in the engine's
// settings, where the engine reads it, in a file only its owner may read.

#include "fullfilesystem.h"
#include "packcipher.h"
#include "secretseal.h"
#include "testwaits.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

class TestPackTool : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Runs the tool on an input file holding `contents` (none when null); its exit code, the
    // pack it wrote (empty if none) and what it wrote to standard error.
    int run(const QByteArray &passPhrase, QByteArray &pack, const QByteArray &contents = kJson,
            QString *errors = nullptr)
    {
        const QString input = m_dir.filePath(QStringLiteral("mcu.json"));
        const QString output = m_dir.filePath(QStringLiteral("mcu.pack"));
        QFile::remove(output);
        QFile::remove(input);
        QFile json(input);
        if (!contents.isNull()
            && (!json.open(QIODevice::WriteOnly) || json.write(contents) != contents.size()))
            return -1;
        json.close();
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"), QString::fromLatin1(passPhrase));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(BRISKTAP_PACKTOOL_PROGRAM), {input, output});
        if (!tool.waitForFinished(TestWaits::kAnswerMs))
            return -1;
        QFile packFile(output);
        pack = packFile.open(QIODevice::ReadOnly) ? packFile.readAll() : QByteArray();
        if (errors)
            *errors = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitCode();
    }

    static inline const QByteArray kJson = R"({"Name":"TOOLTEST","Architecture":"ARM"})";

    // Runs the tool on `input` writing `output`, with standard input from `standardInput` when
    // given; its exit code, and what it wrote on standard error in `errors`.
    static int runOn(const QString &input, const QString &output, QString *errors,
                     const QStringList &options = {}, const QString &standardInput = QString())
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"),
                           QStringLiteral("Tool-Phrase-0123"));
        tool.setProcessEnvironment(environment);
        if (!standardInput.isEmpty())
            tool.setStandardInputFile(standardInput);
        QStringList arguments = options;
        if (!input.isEmpty())
            arguments << input << output;
        tool.start(QStringLiteral(BRISKTAP_PACKTOOL_PROGRAM), arguments);
        if (!tool.waitForFinished(TestWaits::kAnswerMs)) {
            tool.kill();
            tool.waitForFinished();
            return -1;
        }
        *errors = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitCode();
    }

    bool writeJson(const QString &name, const QByteArray &contents) const
    {
        QFile json(m_dir.filePath(name));
        return json.open(QIODevice::WriteOnly) && json.write(contents) == contents.size();
    }

    // Runs `--store-pass-phrase` with `arguments` and `input` on standard input, in a home of its
    // own under `home`; the exit code, and what the tool printed on standard error.
    static int store(const QString &home, const QStringList &arguments, const QByteArray &input,
                     QString *errors = nullptr)
    {
        QProcess tool;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("BRISKTAP_PACK_PASSPHRASE"));
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        tool.setProcessEnvironment(environment);
        tool.start(QStringLiteral(BRISKTAP_PACKTOOL_PROGRAM),
                   QStringList{QStringLiteral("--store-pass-phrase")} + arguments);
        if (!tool.waitForStarted(TestWaits::kAnswerMs))
            return -1;
        tool.write(input);
        tool.closeWriteChannel();
        if (!tool.waitForFinished(TestWaits::kAnswerMs))
            return -1;
        if (errors)
            *errors = QString::fromLocal8Bit(tool.readAllStandardError());
        return tool.exitCode();
    }

    static unsigned fileMode(const QString &path)
    {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 0777u
                                                                         : 0u;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void packReadsBackUnderItsPassPhrase()
    {
        QByteArray pack;
        QCOMPARE(run("Tool-Phrase-0123", pack), 0);
        QCOMPARE(PackCipher::decrypt(pack, PackCipher::keyFromPassPhrase("Tool-Phrase-0123")), kJson);
    }

    void refusesWhatTheEngineRefuses_data()
    {
        QTest::addColumn<QByteArray>("passPhrase");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("15 characters") << QByteArray("Tool-Phrase-012");
        QTest::newRow("17 characters") << QByteArray("Tool-Phrase-01234");
        QTest::newRow("a control character") << QByteArray("Tool-Phrase\t0123");
        QTest::newRow("not ASCII") << QByteArray("Tool-Phrase-012\xE9");
    }
    void refusesWhatTheEngineRefuses()
    {
        QFETCH(QByteArray, passPhrase);
        QVERIFY(!PackCipher::isValidPassPhrase(passPhrase));
        QByteArray pack;
        QCOMPARE(run(passPhrase, pack), 2);
        QVERIFY(pack.isEmpty());
    }

    // An input that is no MCU's information is refused with the file's path and the reason,
    // and nothing is written.
    void refusesInputThatIsNoMcuObject_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("reason");
        QTest::newRow("an array") << QByteArray("[1,2,3]") << QStringLiteral("is not an MCU object");
        QTest::newRow("not JSON") << QByteArray("{\"Name\":") << QStringLiteral("is not JSON");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("No such file or directory");
    }
    void refusesInputThatIsNoMcuObject()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, reason);
        QByteArray pack;
        QString errors;
        QCOMPARE(run("Tool-Phrase-0123", pack, contents, &errors), 1);
        QVERIFY(pack.isEmpty());
        QVERIFY2(errors.contains(m_dir.filePath(QStringLiteral("mcu.json"))), qPrintable(errors));
        QVERIFY2(errors.contains(reason), qPrintable(errors));
    }

    // The pass phrase read from standard input lands sealed in the settings file the engine is
    // given (or in the engine's own settings), the engine opens it there, and the file is left
    // readable by its owner alone, the other values in it kept.
    void storesThePassPhraseSealed_data()
    {
        QTest::addColumn<bool>("givenFile");
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("--settings, line end") << true << QByteArray("\n");
        QTest::newRow("--settings, CR LF") << true << QByteArray("\r\n");
        QTest::newRow("engine's own settings, no line end") << false << QByteArray();
    }
    void storesThePassPhraseSealed()
    {
        QFETCH(bool, givenFile);
        QFETCH(QByteArray, lineEnd);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString settingsFile = givenFile
                ? home.filePath(QStringLiteral("engine.ini"))
                : home.filePath(QStringLiteral("config/Quillforge/BRISKTAP.conf"));
        {
            QSettings before(settingsFile, QSettings::IniFormat);
            before.setValue(QStringLiteral("NetworkLink/TlsCaFile"), QStringLiteral("/ca.pem"));
        }
        QVERIFY(QFile::setPermissions(settingsFile, QFile::ReadOwner | QFile::WriteOwner
                                                            | QFile::ReadGroup | QFile::ReadOther));

        const QByteArray passPhrase("Tool-Phrase-0123");
        QString errors;
        const QStringList arguments = givenFile
                ? QStringList{QStringLiteral("--settings"), settingsFile}
                : QStringList();
        QCOMPARE(store(home.path(), arguments, passPhrase + lineEnd, &errors), 0);

        QFile file(settingsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(passPhrase));
        QCOMPARE(fileMode(settingsFile), 0600u);
        QSettings after(settingsFile, QSettings::IniFormat);
        QVERIFY(SecretSeal::isSealed(after.value(QStringLiteral("Packs/PassPhrase")).toByteArray()));
        QCOMPARE(after.value(QStringLiteral("NetworkLink/TlsCaFile")).toString(),
                 QStringLiteral("/ca.pem"));
        const QString keyFile
                = home.filePath(QStringLiteral("config/Quillforge/BRISKTAP/settings-seal.key"));
        QCOMPARE(PackCipher::keyFromConfiguration(settingsFile, keyFile)
                         .toHex(),
                 PackCipher::keyFromPassPhrase(passPhrase).toHex());
    }

    // A pass phrase the engine would refuse is stored nowhere; arguments of the other mode are
    // refused.
    void storesNoUnusablePassPhrase_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("15 characters") << QStringList() << QByteArray("Tool-Phrase-012\n");
        QTest::newRow("nothing") << QStringList() << QByteArray();
        QTest::newRow("with an input file")
                << QStringList{QStringLiteral("mcu.json")} << QByteArray("Tool-Phrase-0123\n");
    }
    void storesNoUnusablePassPhrase()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString settingsFile = home.filePath(QStringLiteral("engine.ini"));
        QCOMPARE(store(home.path(), QStringList{QStringLiteral("--settings"), settingsFile} + arguments,
                       input),
                 2);
        QVERIFY(!QFile::exists(settingsFile));
    }

    // On a full disk the pack being replaced is kept as it was, and the tool says why and fails:
    // it once committed an empty file in its place and exited 0.
    void fullDiskLeavesTheOldPack()
    {
        FullFileSystem disk(m_dir.filePath(QStringLiteral("full")));
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.why()));
        const QString output = m_dir.filePath(QStringLiteral("full/mcu.pack"));
        QVERIFY(writeJson(QStringLiteral("small.json"), kJson));
        QString errors;
        QCOMPARE(runOn(m_dir.filePath(QStringLiteral("small.json")), output, &errors), 0);
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray before = written.readAll();
        written.close();
        QVERIFY(!before.isEmpty());

        QVERIFY(disk.fill());
        const QByteArray larger = "{\"Name\":\"TOOLTEST\",\"Notes\":\"" + QByteArray(8192, 'n')
                + "\"}";
        QVERIFY(writeJson(QStringLiteral("larger.json"), larger));
        QCOMPARE(runOn(m_dir.filePath(QStringLiteral("larger.json")), output, &errors), 1);
        QVERIFY2(errors.contains(QStringLiteral("cannot write %1: No space left on device")
                                         .arg(output)),
                 qPrintable(errors));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), before);
        QCOMPARE(QDir(m_dir.filePath(QStringLiteral("full"))).entryList(QDir::Files),
                 (QStringList{QStringLiteral("filler"), QStringLiteral("mcu.pack")}));
    }

    // The engine refuses packs that group or others may write: what the tool writes is rw-r--r--
    // whatever the umask, also where it replaces a pack that others could write.
    void packIsWritableByItsOwnerAlone_data()
    {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("existingMode"); // 0: no pack there before
        QTest::newRow("umask 000, new pack") << 0 << 0;
        QTest::newRow("umask 002, new pack") << 02 << 0;
        QTest::newRow("umask 022, replacing a pack of mode 0666") << 022 << 0666;
        QTest::newRow("umask 077, replacing a pack of mode 0600") << 077 << 0600;
    }
    void packIsWritableByItsOwnerAlone()
    {
        QFETCH(int, umask);
        QFETCH(int, existingMode);
        const QString output = m_dir.filePath(QStringLiteral("moded.pack"));
        QFile::remove(output);
        if (existingMode != 0) {
            QVERIFY(writeJson(QStringLiteral("moded.pack"), "old"));
            QVERIFY(::chmod(QFile::encodeName(output).constData(), mode_t(existingMode)) == 0);
        }
        QVERIFY(writeJson(QStringLiteral("small.json"), kJson));
        const mode_t saved = ::umask(mode_t(umask));
        QString errors;
        const int exitCode = runOn(m_dir.filePath(QStringLiteral("small.json")), output, &errors);
        ::umask(saved);
        QCOMPARE(exitCode, 0);
        QCOMPARE(fileMode(output), 0644u);
    }

    // A link that another user planted in a sticky folder others may write (as /tmp) is not
    // followed, for the pack as for the settings the pass phrase is stored in: the tool once
    // replaced the file the link led to and exited 0. The user's own link there is followed.
    void outputLinkOfAnotherUserIsRefused_data()
    {
        QTest::addColumn<bool>("storing"); // else writing a pack
        QTest::addColumn<bool>("othersLink");
        QTest::newRow("pack, another user's link") << false << true;
        QTest::newRow("pack, the user's own link") << false << false;
        QTest::newRow("pass phrase, another user's link") << true << true;
        QTest::newRow("pass phrase, the user's own link") << true << false;
    }
    void outputLinkOfAnotherUserIsRefused()
    {
        QFETCH(bool, storing);
        QFETCH(bool, othersLink);
        if (::geteuid() != 0)
            QSKIP("a link of another user needs root");
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString victim = home.filePath(QStringLiteral("victim.txt"));
        const QByteArray old = "[Victim]\nkept=yes\n";
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        const QString shared = home.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("tmp")));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
        const QString output = shared + QStringLiteral("/out.json");
        const QByteArray link = QFile::encodeName(output);
        QCOMPARE(::symlink(QFile::encodeName(victim).constData(), link.constData()), 0);
        constexpr uid_t kOtherUser = 4242;
        QCOMPARE(::lchown(link.constData(), othersLink ? kOtherUser : ::geteuid(), gid_t(-1)), 0);

        QString errors;
        int exitCode = -1;
        if (storing) {
            exitCode = store(home.path(), {QStringLiteral("--settings"), output},
                             "Tool-Phrase-0123\n", &errors);
        } else {
            QVERIFY(writeJson(QStringLiteral("small.json"), kJson));
            exitCode = runOn(m_dir.filePath(QStringLiteral("small.json")), output, &errors);
        }
        QVERIFY(QFileInfo(output).isSymLink());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray after = file.readAll();
        if (!othersLink) {
            QCOMPARE(exitCode, 0);
            QVERIFY(after != old);
            return;
        }
        QCOMPARE(exitCode, 1);
        QCOMPARE(after, old);
        const QString reason = QStringLiteral("%1 is a link of another user (uid %2) in %3; it "
                                              "is not followed")
                                       .arg(output)
                                       .arg(kOtherUser)
                                       .arg(shared);
        QVERIFY2(errors.contains(reason), qPrintable(errors));
    }

    // Reading stops at the limit: an input larger than a pack can hold, or a pass-phrase line
    // longer than a pass phrase, is refused with the limit (the tool once read /dev/zero until
    // the kernel ended it).
    void unboundedInputIsRefusedAtItsLimit()
    {
        const QString output = m_dir.filePath(QStringLiteral("zero.pack"));
        QString errors;
        QCOMPARE(runOn(QStringLiteral("/dev/zero"), output, &errors), 1);
        QVERIFY2(errors.contains(QStringLiteral("/dev/zero is larger than a pack can hold (at "
                                                "most 1048576 bytes of JSON)")),
                 qPrintable(errors));
        QVERIFY(!QFile::exists(output));

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString settingsFile = home.filePath(QStringLiteral("engine.ini"));
        QCOMPARE(runOn(QString(), QString(), &errors,
                       {QStringLiteral("--store-pass-phrase"), QStringLiteral("--settings"),
                        settingsFile},
                       QStringLiteral("/dev/zero")),
                 2);
        QVERIFY2(errors.contains(QStringLiteral("the pass phrase line is longer than a pass "
                                                "phrase can be (16 characters)")),
                 qPrintable(errors));
        QVERIFY(!QFile::exists(settingsFile));
    }
};

QTEST_GUILESS_MAIN(TestPackTool)
#include "tst_packtool.moc"
