// A whole-file write follows the links on its way, as a plain open would, except a link of
// another user (neither the writer nor root), wherever it lies: following it would let that user
// choose which of the writer's files is replaced. Such a write is refused with the reason and
// writes nothing; so are the engine's writes of its settings. What the write judged is what it
// writes: a name changed after the walk (a link planted there) is replaced, never followed.

#include "link/commands/devicesession.h"
#include "packcipher.h"
#include "targetoptionsconnectionarm.h"
#include "wholefile.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A uid of no one on the test machine, standing for another local user.
constexpr uid_t kOtherUser = 4242;

const QByteArray kOldContents = "the user's own file\n";
const QByteArray kNewContents = "written\n";

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool makeLink(const QString &target, const QString &link, uid_t owner)
{
    const QByteArray name = QFile::encodeName(link);
    return ::symlink(QFile::encodeName(target).constData(), name.constData()) == 0
            && ::lchown(name.constData(), owner, gid_t(-1)) == 0;
}

// Plants a link to the victim's file at the name a write is about to replace, once the write has
// judged its way: the write must replace the link, not follow it.
QString g_victim;
void plantLinkAtTheName(const QString &file)
{
    QFile::remove(file);
    QFile::link(g_victim, file);
}

// How often plantLinkAtTheName() was called.
int g_planted = 0;
void countAndPlantLinkAtTheName(const QString &file)
{
    ++g_planted;
    plantLinkAtTheName(file);
}

// Puts a link to the victim's folder in place of the folder a write is about to write into.
void plantLinkForTheFolder(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    QDir().rename(folder, folder + QStringLiteral(".moved"));
    QFile::link(QFileInfo(g_victim).absolutePath(), folder);
}

// Has `writer` (the probe selection, the target options or the pack pass phrase) write its
// settings to `settingsFile`; false when the writer says it did not.
bool writeSettings(const QString &writer, const QString &settingsFile, const QString &keyFile)
{
    if (writer == QLatin1String("probe selection")) {
        DeviceSession session(settingsFile);
        TSelectedDevice device = {};
        device.configurationPort = 49001;
        return session.setSelectedDevice(device, QByteArray("\x0a\0\0\0", 4)) == 0;
    }
    if (writer == QLatin1String("target options")) {
        TargetOptionsConnectionArm options(nullptr, settingsFile);
        return true;
    }
    return PackCipher::storePassPhrase(settingsFile, "Test-Phrase-0123", keyFile);
}

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

    enum Owner { User, Other, Root };

private slots:
    // Wherever another user's link lies, a write does not follow it: in a group's shared folder
    // (sticky or not), in a folder of the user's that everyone may write, in the other user's
    // own sticky folder, as in /tmp. The user's own links, and root's, are followed.
    void linksOfOthersAreNotFollowed_data()
    {
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("folderOwner");
        QTest::addColumn<int>("linkOwner");
        QTest::addColumn<bool>("linkToFolder"); // the link is a folder on the way to the file
        QTest::addColumn<bool>("throughOwnLink"); // reached through a link of the user's first
        QTest::addColumn<bool>("refused");
        QTest::newRow("another user's link in a sticky folder")
                << 01777 << int(Root) << int(Other) << false << false << true;
        QTest::newRow("another user's link to a folder on the way, in a sticky folder")
                << 01777 << int(Root) << int(Other) << true << false << true;
        QTest::newRow("the user's own link leads to another user's link in a sticky folder")
                << 01777 << int(Root) << int(Other) << false << true << true;
        QTest::newRow("another user's link in root's sticky group folder")
                << 01775 << int(Root) << int(Other) << false << false << true;
        QTest::newRow("another user's link in root's group folder")
                << 0775 << int(Root) << int(Other) << false << false << true;
        QTest::newRow("another user's link in the user's folder everyone may write")
                << 0777 << int(User) << int(Other) << false << false << true;
        QTest::newRow("another user's link in their own sticky folder")
                << 01777 << int(Other) << int(Other) << false << false << true;
        QTest::newRow("another user's link in a folder only its owner may write")
                << 0755 << int(Root) << int(Other) << false << false << true;
        QTest::newRow("another user's link to a folder, in their own folder")
                << 0755 << int(Other) << int(Other) << true << false << true;
        QTest::newRow("the user's own link in a sticky folder")
                << 01777 << int(Root) << int(User) << false << false << false;
        QTest::newRow("the user's own link in another user's sticky folder")
                << 01777 << int(Other) << int(User) << false << false << false;
        QTest::newRow("root's link in a group folder")
                << 0775 << int(Root) << int(Root) << false << false << false;
    }
    void linksOfOthersAreNotFollowed()
    {
        QFETCH(int, folderMode);
        QFETCH(int, folderOwner);
        QFETCH(int, linkOwner);
        QFETCH(bool, linkToFolder);
        QFETCH(bool, throughOwnLink);
        QFETCH(bool, refused);
        if (::geteuid() != 0)
            QSKIP("a link of another user needs root");
        const auto uidOf = [](int owner) { return owner == Other ? kOtherUser : uid_t(0); };
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("home")));
        const QString victim = dir.filePath(QStringLiteral("home/victim.txt"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kOldContents) == kOldContents.size());
        file.close();

        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        const QByteArray sharedName = QFile::encodeName(shared);
        QCOMPARE(::chown(sharedName.constData(), uidOf(folderOwner), gid_t(kOtherUser)), 0);
        QCOMPARE(::chmod(sharedName.constData(), mode_t(folderMode)), 0);
        const QString planted
                = shared + (linkToFolder ? QStringLiteral("/out") : QStringLiteral("/out.json"));
        QVERIFY(makeLink(linkToFolder ? dir.filePath(QStringLiteral("home")) : victim, planted,
                         uidOf(linkOwner)));
        QString path = linkToFolder ? planted + QStringLiteral("/victim.txt") : planted;
        if (throughOwnLink) {
            path = dir.filePath(QStringLiteral("mine.json"));
            QVERIFY(makeLink(planted, path, ::geteuid()));
        }

        QString reason;
        QCOMPARE(WholeFile::write(path, kNewContents, &reason), !refused);
        QCOMPARE(WholeFile::linkRefusal(path), reason);
        if (refused) {
            QCOMPARE(reason,
                     QStringLiteral("%1 is a link of another user (uid %2) in %3; it is not "
                                    "followed")
                             .arg(planted)
                             .arg(kOtherUser)
                             .arg(shared));
            QCOMPARE(contentsOf(victim), kOldContents);
        } else {
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
            QCOMPARE(contentsOf(victim), kNewContents);
        }
        // Neither way is a link replaced by a file of its own.
        QVERIFY(QFileInfo(planted).isSymLink());
        QCOMPARE(QDir(shared).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(planted).fileName()});
    }

    // What a write judged is what it writes: a link made at the file's name, or in place of its
    // folder, after the way was walked leaves the victim's file as it was.
    void aWayChangedAfterItsJudgementIsNotFollowed_data()
    {
        QTest::addColumn<bool>("folderReplaced");
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("a link made at the name of a new file") << false << false;
        QTest::newRow("a link made at the name of the file replaced") << false << true;
        QTest::newRow("a link made in place of the folder") << true << true;
    }
    void aWayChangedAfterItsJudgementIsNotFollowed()
    {
        QFETCH(bool, folderReplaced);
        QFETCH(bool, fileThere);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("home")));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("out")));
        g_victim = dir.filePath(QStringLiteral("home/out.json"));
        QFile victim(g_victim);
        QVERIFY(victim.open(QIODevice::WriteOnly)
                && victim.write(kOldContents) == kOldContents.size());
        victim.close();
        const QString path = dir.filePath(QStringLiteral("out/out.json"));
        if (fileThere) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old\n") == 4);
        }

        WholeFile::setStepObserver(folderReplaced ? plantLinkForTheFolder : plantLinkAtTheName);
        QString reason;
        const bool written = WholeFile::write(path, kNewContents, &reason);
        WholeFile::setStepObserver(nullptr);
        QCOMPARE(contentsOf(g_victim), kOldContents);
        QVERIFY2(written, qPrintable(reason));
        const QString landed = folderReplaced ? dir.filePath(QStringLiteral("out.moved/out.json"))
                                              : path;
        QVERIFY(!QFileInfo(landed).isSymLink());
        QCOMPARE(contentsOf(landed), kNewContents);
    }

    // Another user makes and removes a link to the victim's file at the name, in a folder they
    // may write, while the victim writes it again and again: the victim's file never changes.
    void aLinkMadeAndRemovedDuringWritesIsNeverFollowed()
    {
        if (::geteuid() != 0)
            QSKIP("a process of another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString victim = dir.filePath(QStringLiteral("victim.txt"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kOldContents) == kOldContents.size());
        file.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("shared"))).constData(),
                         0777),
                 0);
        const QString path = dir.filePath(QStringLiteral("shared/out.json"));
        const QByteArray name = QFile::encodeName(path);
        const QByteArray target = QFile::encodeName(victim);

        const pid_t planter = ::fork();
        QVERIFY(planter >= 0);
        if (planter == 0) {
            if (::setgid(gid_t(kOtherUser)) != 0 || ::setuid(kOtherUser) != 0)
                ::_exit(1);
            for (;;) {
                ::symlink(target.constData(), name.constData());
                ::unlink(name.constData());
            }
        }
        constexpr int kWrites = 400;
        for (int run = 0; run < kWrites; ++run) {
            QString reason;
            WholeFile::write(path, kNewContents, &reason);
        }
        ::kill(planter, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(planter, &status, 0), planter);
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(contentsOf(victim), kOldContents);
        ::unlink(name.constData());
        QString reason;
        QVERIFY2(WholeFile::write(path, kNewContents, &reason), qPrintable(reason));
        QCOMPARE(contentsOf(path), kNewContents);
    }

    // A new file is made with the folders on its way that are not there yet, walked from the
    // root as a write walks them: the folder that holds it gets the mode asked for, the ones
    // above a plain mkdir's; another user's link on the way is not followed, and the folder it
    // leads to gets nothing; whatever is at the name already (a link too) is left as it is.
    void newFileIsMadeWithItsFoldersNeverThroughOthersLinks_data()
    {
        QTest::addColumn<QString>("way"); // what lies at "way" in the folder: "", "mine", "theirs"
        QTest::addColumn<QString>("atName"); // "", "file", "link"
        QTest::addColumn<int>("created"); // WholeFile::Created
        const QString nothing;
        QTest::newRow("folders not there") << nothing << nothing << int(WholeFile::Created::Made);
        QTest::newRow("through the user's own link")
                << "mine" << nothing << int(WholeFile::Created::Made);
        QTest::newRow("through another user's link")
                << "theirs" << nothing << int(WholeFile::Created::Failed);
        QTest::newRow("a file at the name") << nothing << "file" << int(WholeFile::Created::Taken);
        QTest::newRow("a link at the name") << nothing << "link" << int(WholeFile::Created::Taken);
    }
    void newFileIsMadeWithItsFoldersNeverThroughOthersLinks()
    {
        QFETCH(QString, way);
        QFETCH(QString, atName);
        QFETCH(int, created);
        if (way == QLatin1String("theirs") && ::geteuid() != 0)
            QSKIP("a link of another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
        const QString link = dir.filePath(QStringLiteral("way"));
        if (!way.isEmpty())
            QVERIFY(makeLink(target, link,
                             way == QLatin1String("mine") ? ::geteuid() : kOtherUser));
        const QString holder = link + QStringLiteral("/above/holder");
        const QString path = holder + QStringLiteral("/new.ini");
        const QString victim = dir.filePath(QStringLiteral("victim.ini"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(kOldContents) == kOldContents.size());
        file.close();
        if (!atName.isEmpty()) {
            QVERIFY(QDir().mkpath(holder));
            QVERIFY(atName == QLatin1String("file") ? QFile::copy(victim, path)
                                                    : QFile::link(victim, path));
        }

        const mode_t mask = ::umask(022);
        QString reason;
        const WholeFile::Created made = WholeFile::createNew(
                path, kNewContents, &reason, QFileDevice::ReadOwner | QFileDevice::WriteOwner,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ::umask(mask);
        QCOMPARE(int(made), created);
        QCOMPARE(contentsOf(victim), kOldContents);
        const auto modeOf = [](const QString &name) {
            struct stat status = {};
            return ::lstat(QFile::encodeName(name).constData(), &status) == 0
                    ? QString::number(status.st_mode & 07777, 8)
                    : QString();
        };
        if (made == WholeFile::Created::Made) {
            QVERIFY2(reason.isEmpty(), qPrintable(reason));
            QCOMPARE(contentsOf(path), kNewContents);
            QCOMPARE(modeOf(path), QStringLiteral("600"));
            QCOMPARE(modeOf(holder), QStringLiteral("700"));
            QCOMPARE(modeOf(link + QStringLiteral("/above")), QStringLiteral("755"));
            // Nothing is left beside it.
            QCOMPARE(QDir(holder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                            | QDir::NoDotAndDotDot),
                     QStringList{QStringLiteral("new.ini")});
        } else if (made == WholeFile::Created::Taken) {
            QCOMPARE(QFileInfo(path).isSymLink(), atName == QLatin1String("link"));
            QCOMPARE(contentsOf(path), kOldContents);
        } else {
            QCOMPARE(reason,
                     QStringLiteral("%1 is a link of another user (uid %2) in %3; it is not "
                                    "followed")
                             .arg(link)
                             .arg(kOtherUser)
                             .arg(dir.path()));
            QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                            | QDir::NoDotAndDotDot),
                     QStringList());
        }
    }

    // A write that makes the folders it needs makes them the same way.
    void writeMakesMissingFoldersNeverThroughOthersLinks_data()
    {
        QTest::addColumn<bool>("othersLink");
        QTest::newRow("through the user's own link") << false;
        QTest::newRow("through another user's link") << true;
    }
    void writeMakesMissingFoldersNeverThroughOthersLinks()
    {
        QFETCH(bool, othersLink);
        if (othersLink && ::geteuid() != 0)
            QSKIP("a link of another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("target")));
        const QString link = dir.filePath(QStringLiteral("way"));
        QVERIFY(makeLink(target, link, othersLink ? kOtherUser : ::geteuid()));
        const QString path = link + QStringLiteral("/above/holder/settings.ini");

        QString reason;
        QCOMPARE(WholeFile::write(path, kNewContents, &reason, std::nullopt,
                                  WholeFile::Folders::MakeMissing),
                 !othersLink);
        if (othersLink) {
            QVERIFY2(reason.endsWith(QLatin1String("it is not followed")), qPrintable(reason));
            QCOMPARE(QDir(target).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                            | QDir::NoDotAndDotDot),
                     QStringList());
        } else {
            QCOMPARE(contentsOf(target + QStringLiteral("/above/holder/settings.ini")),
                     kNewContents);
        }
    }

    // A file replaced without a mode given takes the old file's mode only when the old file is
    // the user's own, and never its setuid, setgid or sticky bit: another user's file gets the
    // mode any new file of the user's gets, so its owner cannot write the user's file in place.
    // Given permissions apply whoever owned the old file.
    void replacedFileKeepsTheModeOfTheUsersOwnFileOnly_data()
    {
        QTest::addColumn<int>("oldOwner");
        QTest::addColumn<int>("oldMode");
        QTest::addColumn<int>("given"); // -1: none
        QTest::addColumn<int>("newMode"); // -1: a new file's, 0666 through the umask
        QTest::newRow("another user's 0666 file") << int(Other) << 0666 << -1 << -1;
        QTest::newRow("another user's 04777 file") << int(Other) << 04777 << -1 << -1;
        QTest::newRow("another user's 02775 file") << int(Other) << 02775 << -1 << -1;
        QTest::newRow("another user's file, permissions given")
                << int(Other) << 0666 << 0640 << 0640;
        QTest::newRow("the user's own 0640 file") << int(User) << 0640 << -1 << 0640;
        QTest::newRow("the user's own 04755 file") << int(User) << 04755 << -1 << 0755;
        QTest::newRow("the user's own 01666 file") << int(User) << 01666 << -1 << 0666;
    }
    void replacedFileKeepsTheModeOfTheUsersOwnFileOnly()
    {
        QFETCH(int, oldOwner);
        QFETCH(int, oldMode);
        QFETCH(int, given);
        QFETCH(int, newMode);
        if (oldOwner == Other && ::geteuid() != 0)
            QSKIP("a file of another user needs root");
        // A group's shared folder, as a project's images are kept in.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 0775), 0);
        const QString path = shared + QStringLiteral("/img.hex");
        const QByteArray name = QFile::encodeName(path);
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOldContents) == kOldContents.size());
        old.close();
        // Given away first: a change of owner clears the setuid and setgid bits.
        if (oldOwner == Other)
            QCOMPARE(::chown(name.constData(), kOtherUser, gid_t(kOtherUser)), 0);
        QCOMPARE(::chmod(name.constData(), mode_t(oldMode)), 0);

        const mode_t mask = ::umask(022);
        QString reason;
        const bool written = given < 0
                ? WholeFile::write(path, kNewContents, &reason)
                : WholeFile::write(path, kNewContents, &reason,
                                   QFileDevice::Permissions(QFileDevice::ReadOwner
                                                            | QFileDevice::WriteOwner
                                                            | QFileDevice::ReadGroup));
        ::umask(mask);
        QVERIFY2(written, qPrintable(reason));
        QCOMPARE(contentsOf(path), kNewContents);
        struct stat status = {};
        QCOMPARE(::lstat(name.constData(), &status), 0);
        QCOMPARE(status.st_uid, ::geteuid());
        QCOMPARE(QString::number(status.st_mode & 07777, 8),
                 QString::number(newMode < 0 ? 0666 & ~022 : newMode, 8));
    }

    // The engine's settings, and the options in the suite's settings, are written by the same
    // judged write: a link made at the settings file's name once its way was judged is replaced,
    // not followed.
    void settingsWritesAreTheJudgedWrite_data()
    {
        QTest::addColumn<QString>("writer");
        for (const char *writer : {"probe selection", "target options", "pack pass phrase"})
            QTest::newRow(writer) << QString::fromLatin1(writer);
    }
    void settingsWritesAreTheJudgedWrite()
    {
        QFETCH(QString, writer);
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        g_victim = dir.filePath(QStringLiteral("victim.ini"));
        const QByteArray old = "[Kept]\nvalue=1\n";
        QFile file(g_victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        const QString settingsFile = dir.filePath(QStringLiteral("engine.ini"));

        g_planted = 0;
        WholeFile::setStepObserver(countAndPlantLinkAtTheName);
        const bool stored = writeSettings(writer, settingsFile, dir.filePath("seal.key"));
        WholeFile::setStepObserver(nullptr);
        QVERIFY(stored);
        QVERIFY(g_planted > 0);
        QCOMPARE(contentsOf(g_victim), old);
        QVERIFY(!QFileInfo(settingsFile).isSymLink());
        QSettings written(settingsFile, QSettings::IniFormat);
        QCOMPARE(written.childGroups().size(), 1);
    }
    // The engine's settings are written by QSettings, which follows links itself: a settings file
    // that is another user's link in a sticky folder is left as it was, the user's own link is
    // written through.
    void engineSettingsAreNotWrittenThroughOthersLinks_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("othersLink");
        for (const char *writer : {"probe selection", "target options", "pack pass phrase"}) {
            const QString name = QString::fromLatin1(writer);
            QTest::addRow("%s, another user's link", writer) << name << true;
            QTest::addRow("%s, the user's own link", writer) << name << false;
        }
    }
    void engineSettingsAreNotWrittenThroughOthersLinks()
    {
        QFETCH(QString, writer);
        QFETCH(bool, othersLink);
        if (::geteuid() != 0)
            QSKIP("a link of another user needs root");
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString victim = dir.filePath(QStringLiteral("victim.ini"));
        const QByteArray old = "[Kept]\nvalue=1\n";
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
        file.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("shared")));
        QCOMPARE(::chmod(QFile::encodeName(dir.filePath(QStringLiteral("shared"))).constData(),
                         01777),
                 0);
        const QString settingsFile = dir.filePath(QStringLiteral("shared/engine.ini"));
        QVERIFY(makeLink(victim, settingsFile, othersLink ? kOtherUser : ::geteuid()));

        const bool stored = writeSettings(writer, settingsFile, dir.filePath("seal.key"));
        if (writer == QLatin1String("pack pass phrase"))
            QCOMPARE(stored, !othersLink);
        else
            QVERIFY(stored);
        QVERIFY(QFileInfo(settingsFile).isSymLink());
        if (othersLink) {
            QCOMPARE(contentsOf(victim), old);
        } else {
            QSettings written(victim, QSettings::IniFormat);
            QCOMPARE(written.value(QStringLiteral("Kept/value")).toInt(), 1);
            QCOMPARE(written.childGroups().size(), 2);
        }
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
