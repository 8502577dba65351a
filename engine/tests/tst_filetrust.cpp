#include "fileowners.h"
#include "filetrust.h"
#include "testpacks.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The two folders the step observer swaps when the walk reaches the first of them.
QString g_swapWhenReached;
QString g_swapWith;
bool g_swapped = false;

bool exchange(const QString &a, const QString &b)
{
    return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
                       QFile::encodeName(b).constData(), RENAME_EXCHANGE)
            == 0;
}

void swapOnReach(const QString &folder)
{
    if (!g_swapped && folder == g_swapWhenReached)
        g_swapped = exchange(g_swapWhenReached, g_swapWith);
}

} // namespace

// Which files FileTrust trusts, and that what it reads is what it judged. Another local user is
// stood in for by a user id without an account (FileOwners); such rows need root.
class TestFileTrust : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    QString path(const QString &relative) const { return m_dir->filePath(relative); }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        FileTrust::setStepObserver(nullptr);
        g_swapped = false;
    }

    void cleanup() { FileTrust::setStepObserver(nullptr); }

    // Every folder from the file up to the root is judged, also above a folder of the user's:
    // whoever may change the folder above may put a folder of their own in the place of the
    // user's. A sticky folder of root's, as /tmp is, lets others add entries but not replace the
    // user's, so it does not stop the file from being trusted; one of another user's does. The
    // same holds for the folders on the way to a link's target.
    void everyFolderUpToTheRootIsJudged_data()
    {
        QTest::addColumn<QString>("through"); // "path", or "link" from a folder of the user's
        QTest::addColumn<int>("aboveMode"); // of the folder that holds the user's folder
        QTest::addColumn<QString>("aboveOwner"); // "user" or "other"
        QTest::addColumn<QString>("aboveGroup"); // "own" or "shared"
        QTest::addColumn<int>("fault"); // FileTrust::Fault, at the folder above

        const int none = int(FileTrust::Fault::None);
        const int owner = int(FileTrust::Fault::Owner);
        const int write = int(FileTrust::Fault::Write);
        for (const char *through : {"path", "link"}) {
            const auto row = [&](const char *name, int mode, const char *owner_,
                                 const char *group, int fault) {
                QTest::addRow("%s, %s", through, name)
                        << QString::fromLatin1(through) << mode << QString::fromLatin1(owner_)
                        << QString::fromLatin1(group) << fault;
            };
            row("folder above of another user", 0755, "other", "own", owner);
            row("folder above writable by all", 0777, "user", "own", write);
            row("folder above writable by a shared group", 0775, "user", "shared", write);
            row("folder above sticky, of another user", 01777, "other", "own", owner);
            row("folder above sticky, the user's", 01777, "user", "own", none);
            row("folder above the owner's private group", 0775, "user", "own", none);
            row("folder above for its owner", 0755, "user", "own", none);
        }
    }
    void everyFolderUpToTheRootIsJudged()
    {
        QFETCH(QString, through);
        QFETCH(int, aboveMode);
        QFETCH(QString, aboveOwner);
        QFETCH(QString, aboveGroup);
        QFETCH(int, fault);
        if ((aboveOwner == "other" || aboveGroup == "shared") && !FileOwners::canGiveAway())
            QSKIP("giving a folder to another user or group needs root");
        if (aboveGroup == "own" && (aboveMode & 020) != 0 && !FileOwners::ownGroupIsPrivate())
            QSKIP("the user's primary group is not private to the user here");

        const QString above = path("above");
        const QString file = above + "/mine/algo.bin";
        QVERIFY(TestPacks::writeRaw(file, "the user's"));
        QVERIFY(FileOwners::setMode(file, 0644));
        QVERIFY(FileOwners::setMode(above + "/mine", 0755));
        QVERIFY(FileOwners::setMode(above, aboveMode));
        if (aboveOwner == "other")
            QVERIFY(FileOwners::setOwner(above, FileOwners::kOtherUser));
        if (aboveGroup == "shared")
            QVERIFY(FileOwners::setOwner(above, uid_t(-1), FileOwners::kSharedGroup));
        QString asked = file;
        if (through == "link") {
            QVERIFY(TestPacks::makeFolder(path("home")));
            asked = path("home/algo.bin");
            QVERIFY(QFile::link(file, asked));
        }

        const FileTrust::Problem judged = FileTrust::judge(asked);
        QByteArray bytes;
        const FileTrust::Problem read = FileTrust::read(asked, &bytes);
        QCOMPARE(int(judged.fault), fault);
        QCOMPARE(int(read.fault), fault);
        if (fault == int(FileTrust::Fault::None)) {
            QCOMPARE(bytes, QByteArray("the user's"));
            return;
        }
        QCOMPARE(bytes, QByteArray());
        QCOMPARE(judged.path, above);
        QVERIFY2(judged.what.contains(above), qPrintable(judged.what));
        QVERIFY2(judged.remedy.endsWith(' ' + above), qPrintable(judged.remedy));
        if (through == "link")
            QVERIFY2(judged.what.startsWith(asked + " is a symbolic link into " + above),
                     qPrintable(judged.what));
    }

    // An access ACL grants as the mode does: an entry that lets another user, or a group that
    // is not the owner's private group, write the file or a folder above it (or read a secret)
    // is refused, and the words name the grant. The mask bounds the named entries; the owner's
    // own entry and root's grant no one else anything.
    void accessAclGrantsAreJudged_data()
    {
        QTest::addColumn<QString>("where"); // "file" or "folder" (the one that holds the file)
        QTest::addColumn<QString>("acl"); // %1: the user's own id
        QTest::addColumn<bool>("secret");
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("what"); // %1: the file or folder at fault
        QTest::addColumn<QString>("entry"); // as the remedy names it

        const int none = int(FileTrust::Fault::None);
        const int write = int(FileTrust::Fault::Write);
        const int read = int(FileTrust::Fault::Read);
        QTest::newRow("file, another user may write")
                << "file" << "u::rwx,u:12345:rw-,g::r-x,m::rwx,o::r-x" << false << write
                << "an access ACL lets user 12345 write %1" << "user:12345";
        QTest::newRow("folder, another user may write")
                << "folder" << "u::rwx,u:12345:rwx,g::r-x,m::rwx,o::r-x" << false << write
                << "an access ACL lets user 12345 write %1" << "user:12345";
        QTest::newRow("file, another group may write")
                << "file" << "u::rw-,g::r--,g:12345:rw-,m::rw-,o::r--" << false << write
                << "an access ACL lets group 12345 write %1" << "group:12345";
        QTest::newRow("file, the mask takes the write away")
                << "file" << "u::rw-,u:12345:rw-,g::r--,m::r--,o::r--" << false << none << ""
                << "";
        QTest::newRow("file, the owner's own entry")
                << "file" << "u::rw-,u:%1:rw-,g::r--,m::rw-,o::r--" << false << none << "" << "";
        QTest::newRow("file, root may write")
                << "file" << "u::rw-,u:0:rw-,g::r--,m::rw-,o::r--" << false << none << "" << "";
        QTest::newRow("secret, another user may read")
                << "file" << "u::rw-,u:12345:r--,g::---,m::r--,o::---" << true << read
                << "an access ACL lets user 12345 read %1" << "user:12345";
        QTest::newRow("public file, another user may read")
                << "file" << "u::rw-,u:12345:r--,g::---,m::r--,o::---" << false << none << ""
                << "";
    }
    void accessAclGrantsAreJudged()
    {
        QFETCH(QString, where);
        QFETCH(QString, acl);
        QFETCH(bool, secret);
        QFETCH(int, fault);
        QFETCH(QString, what);
        QFETCH(QString, entry);
        // The mask shows as the group's mode bits, which are judged by the group.
        if (acl.contains("m::rw") && !FileOwners::ownGroupIsPrivate())
            QSKIP("the user's primary group is not private to the user here");

        const QString folder = path("config");
        const QString file = folder + "/algo.bin";
        QVERIFY(TestPacks::writeRaw(file, "the user's"));
        QVERIFY(FileOwners::setMode(file, 0600));
        QVERIFY(FileOwners::setMode(folder, 0755));
        const QString atFault = where == "file" ? file : folder;
        bool unsupported = false;
        const bool set = FileOwners::setAccessAcl(
                atFault, acl.arg(::geteuid()).toLatin1().constData(), &unsupported);
        if (!set && unsupported)
            QSKIP("the file system of the temporary folder holds no ACLs");
        QVERIFY(set);

        const FileTrust::Content content
                = secret ? FileTrust::Content::Secret : FileTrust::Content::Public;
        QByteArray bytes;
        const FileTrust::Problem read = FileTrust::read(file, &bytes, content);
        QCOMPARE(int(FileTrust::judge(file, content).fault), fault);
        QCOMPARE(int(read.fault), fault);
        if (fault == int(FileTrust::Fault::None)) {
            QCOMPARE(bytes, QByteArray("the user's"));
            return;
        }
        QCOMPARE(bytes, QByteArray());
        QCOMPARE(read.path, atFault);
        QCOMPARE(read.what, what.arg(atFault));
        QCOMPARE(read.remedy,
                 QStringLiteral("take the ACL's grant away: setfacl -x %1 %2").arg(entry, atFault));
    }

    // A file that is missing is judged by the folders that lead to where it would be: whoever
    // may change them may put it there before it is read.
    void missingFileIsJudgedByItsFolders()
    {
        if (!FileOwners::canGiveAway())
            QSKIP("giving a folder to another user needs root");
        const QString above = path("above");
        QVERIFY(TestPacks::makeFolder(above + "/mine"));
        QVERIFY(FileOwners::setOwner(above, FileOwners::kOtherUser));
        const FileTrust::Problem problem = FileTrust::judge(above + "/mine/settings.conf");
        QCOMPARE(problem.fault, FileTrust::Fault::Owner);
        QCOMPARE(problem.path, above);
        QVERIFY(FileTrust::judge(path("mine/settings.conf")).isEmpty());
    }

    // In a folder that others may add to, a link of another user's is theirs to point anywhere.
    void linkOfAnotherUserInAStickyFolderIsRefused()
    {
        if (!FileOwners::canGiveAway())
            QSKIP("a link of another user's needs root");
        const QString shared = path("shared");
        QVERIFY(TestPacks::makeFolder(shared));
        QVERIFY(FileOwners::setMode(shared, 01777));
        QVERIFY(TestPacks::writeRaw(path("mine.bin"), "the user's"));
        QVERIFY(FileOwners::setMode(path("mine.bin"), 0644));
        QVERIFY(QFile::link(path("mine.bin"), shared + "/planted.bin"));
        QVERIFY(QFile::link(path("mine.bin"), shared + "/own.bin"));
        QVERIFY(FileOwners::setOwner(shared + "/planted.bin", FileOwners::kOtherUser));
        QByteArray bytes;
        const FileTrust::Problem planted = FileTrust::read(shared + "/planted.bin", &bytes);
        QCOMPARE(planted.fault, FileTrust::Fault::Owner);
        QCOMPARE(planted.path, shared + "/planted.bin");
        QCOMPARE(bytes, QByteArray());
        QVERIFY(FileTrust::read(shared + "/own.bin", &bytes).isEmpty());
        QCOMPARE(bytes, QByteArray("the user's"));
    }

    // The walk takes each step from the folder it judged: when the folder's name is given to
    // another folder (renameat2 RENAME_EXCHANGE) right after it was judged, the file read is
    // still the one in the folder that was judged, not the one now under its name.
    void readComesFromTheFolderJudged()
    {
        const QString mine = path("above/v");
        const QString theirs = path("above/x");
        QVERIFY(TestPacks::writeRaw(mine + "/algo.bin", "the user's"));
        QVERIFY(TestPacks::writeRaw(theirs + "/algo.bin", "the other's"));
        for (const QString &file : {mine + "/algo.bin", theirs + "/algo.bin"})
            QVERIFY(FileOwners::setMode(file, 0644));
        g_swapWhenReached = mine;
        g_swapWith = theirs;
        FileTrust::setStepObserver(&swapOnReach);

        QByteArray bytes;
        const FileTrust::Problem problem = FileTrust::read(mine + "/algo.bin", &bytes);
        FileTrust::setStepObserver(nullptr);
        QVERIFY(g_swapped);
        QVERIFY2(problem.isEmpty(), qPrintable(problem.what));
        QCOMPARE(bytes, QByteArray("the user's"));
        // The name now leads to the other folder's file.
        QFile now(mine + "/algo.bin");
        QVERIFY(now.open(QIODevice::ReadOnly));
        QCOMPARE(now.readAll(), QByteArray("the other's"));
    }

    // What is neither a regular file nor a folder is refused at once, with what it is: a FIFO
    // would hold the reader until someone writes it.
    void noRegularFileIsRefusedAtOnce_data()
    {
        QTest::addColumn<bool>("linked");
        QTest::newRow("FIFO") << false;
        QTest::newRow("symbolic link to a FIFO") << true;
    }
    void noRegularFileIsRefusedAtOnce()
    {
        QFETCH(bool, linked);
        const QString fifo = path("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString asked = linked ? path("link") : fifo;
        if (linked)
            QVERIFY(QFile::link(fifo, asked));
        QByteArray bytes;
        const FileTrust::Problem read = FileTrust::read(asked, &bytes);
        QCOMPARE(read.fault, FileTrust::Fault::Kind);
        const QString via = linked ? asked + " is a symbolic link to " + fifo + ", and " : "";
        QCOMPARE(read.what, via + fifo + " is a FIFO, not a regular file");
        QCOMPARE(FileTrust::judge(asked).fault, FileTrust::Fault::Kind);
        QCOMPARE(FileTrust::refusal("the key", read, "change it"),
                 "the key: " + via + fifo + " is a FIFO, not a regular file; it is not used");
    }

    // read() tells a file that is not there from one it read.
    void readSaysWhatItFound()
    {
        QByteArray bytes;
        QCOMPARE(FileTrust::read(path("absent"), &bytes).fault, FileTrust::Fault::Missing);
        QCOMPARE(FileTrust::read(m_dir->path(), &bytes).fault, FileTrust::Fault::Kind);
        QVERIFY(TestPacks::writeRaw(path("file"), "0123456789"));
        QVERIFY(FileOwners::setMode(path("file"), 0600));
        QVERIFY(FileTrust::read(path("file"), &bytes).isEmpty());
        QCOMPARE(bytes, QByteArray("0123456789"));
    }

    // A file larger than its kind's bound is refused with its size and the bound, and nothing
    // of it is read; one at the bound is read whole. The large files are sparse.
    void fileLargerThanItsBoundIsRefused_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("bound"); // -1: read()'s own, a settings file's
        QTest::newRow("at the bound") << qint64(10) << qint64(10);
        QTest::newRow("a byte past the bound") << qint64(11) << qint64(10);
        QTest::newRow("an empty file at a bound of 0") << qint64(0) << qint64(0);
        QTest::newRow("settings file of 64 MiB")
                << (qint64(64) << 20) << qint64(-1);
        QTest::newRow("settings file of 1 MiB") << (qint64(1) << 20) << qint64(-1);
        QTest::newRow("CA file of 3 GiB") << (qint64(3) << 30) << (qint64(4) << 20);
        QTest::newRow("pass phrase of 8 GiB") << (qint64(8) << 30) << (qint64(1) << 20);
    }
    void fileLargerThanItsBoundIsRefused()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, bound);
        const QString file = path("large");
        QVERIFY(TestPacks::writeRaw(file, "[a]\nb=1\n"));
        QVERIFY(FileOwners::setMode(file, 0600));
        QCOMPARE(::truncate(QFile::encodeName(file).constData(), off_t(size)), 0);
        QByteArray bytes = "left from before";
        const FileTrust::Problem read = bound < 0
                ? FileTrust::read(file, &bytes)
                : FileTrust::read(file, &bytes, FileTrust::Content::Secret, bound);
        const qint64 limit = bound < 0 ? qint64(1) << 20 : bound;
        if (size <= limit) {
            QVERIFY2(read.isEmpty(), qPrintable(read.what));
            QCOMPARE(bytes.size(), size);
            return;
        }
        QCOMPARE(read.fault, FileTrust::Fault::Size);
        QVERIFY(bytes.isEmpty());
        const QString what = QStringLiteral("%1 is %2 bytes long, larger than the %3 bytes a "
                                            "file of its kind may hold")
                                     .arg(file)
                                     .arg(size)
                                     .arg(limit);
        QCOMPARE(read.what, what);
        QCOMPARE(FileTrust::refusal("the file", read, "change it"),
                 "the file: " + what + "; it is not used");
    }
};

QTEST_GUILESS_MAIN(TestFileTrust)
#include "tst_filetrust.moc"
