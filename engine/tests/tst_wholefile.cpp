// A whole-file write follows the links on its way, as a plain open would, except a link that
// another user planted in a sticky folder others may write (as /tmp): following it would let that
// user choose which of the writer's files is replaced. Such a write is refused with the reason and
// writes nothing; so are the engine's writes of its settings.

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

#include <sys/stat.h>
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

} // namespace

class TestWholeFile : public QObject
{
    Q_OBJECT

    enum Owner { User, Other, FolderOwner };

private slots:
    void linksOfOthersInStickyFoldersAreNotFollowed_data()
    {
        QTest::addColumn<bool>("sticky"); // else a folder only its owner may write
        QTest::addColumn<int>("linkOwner");
        QTest::addColumn<bool>("linkToFolder"); // the link is a folder on the way to the file
        QTest::addColumn<bool>("throughOwnLink"); // reached through a link of the user's first
        QTest::addColumn<bool>("refused");
        QTest::newRow("another user's link in a sticky folder")
                << true << int(Other) << false << false << true;
        QTest::newRow("another user's link to a folder on the way, in a sticky folder")
                << true << int(Other) << true << false << true;
        QTest::newRow("the user's own link leads to another user's link in a sticky folder")
                << true << int(Other) << false << true << true;
        QTest::newRow("the user's own link in a sticky folder")
                << true << int(User) << false << false << false;
        QTest::newRow("the sticky folder's owner's link")
                << true << int(FolderOwner) << false << false << false;
        QTest::newRow("another user's link in a folder only its owner may write")
                << false << int(Other) << false << false << false;
    }
    void linksOfOthersInStickyFoldersAreNotFollowed()
    {
        QFETCH(bool, sticky);
        QFETCH(int, linkOwner);
        QFETCH(bool, linkToFolder);
        QFETCH(bool, throughOwnLink);
        QFETCH(bool, refused);
        if (::geteuid() != 0)
            QSKIP("a link of another user needs root");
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
        QCOMPARE(::chmod(sharedName.constData(), sticky ? 01777 : 0755), 0);
        if (linkOwner == FolderOwner)
            QCOMPARE(::chown(sharedName.constData(), kOtherUser, gid_t(-1)), 0);
        const uid_t owner = linkOwner == User ? ::geteuid() : kOtherUser;
        const QString planted
                = shared + (linkToFolder ? QStringLiteral("/out") : QStringLiteral("/out.json"));
        QVERIFY(makeLink(linkToFolder ? dir.filePath(QStringLiteral("home")) : victim, planted,
                         owner));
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
                     QStringLiteral("%1 is a link of another user (uid %2) in %3, a "
                                    "folder others may write; it is not followed")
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

        if (writer == QLatin1String("probe selection")) {
            DeviceSession session(settingsFile);
            TSelectedDevice device = {};
            device.configurationPort = 49001;
            QCOMPARE(session.setSelectedDevice(device, QByteArray("\x0a\0\0\0", 4)), 0);
        } else if (writer == QLatin1String("target options")) {
            TargetOptionsConnectionArm options(nullptr, settingsFile);
        } else {
            QCOMPARE(PackCipher::storePassPhrase(settingsFile, "Test-Phrase-0123",
                                                 dir.filePath(QStringLiteral("seal.key"))),
                     !othersLink);
        }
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
