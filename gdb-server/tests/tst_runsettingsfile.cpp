// The per-run engine settings file: created by this run alone, never over another run's file,
// and removed only by the run that created it.

#include "server/brisktapsettings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives BrisktapSettings against real files in a temporary folder and checks which path an object
// ends up with, what its file holds and when the file is gone. Qt Test calls init() before each
// test function, so a test starts in a new, empty folder. The helpers readFile() and writeFile()
// go to the disk directly, without the class under test. A test constructs the object, calls
// create() and inspects the file; where removal matters, it destroys the object and looks again,
// because the file is expected to go with its creator.
class TestRunSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void runsStartedAtTheSameTimeKeepTheirOwnFiles();
    void existingFileIsNeitherTruncatedNorRemoved();
    void fileIsForItsOwnerOnly();

private:
    QString readFile(const QString &path) const;
    void writeFile(const QString &path, const QByteArray &contents) const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRunSettingsFile::init()
{
    // Assigning the new folder destroys the previous QTemporaryDir, which removes its folder and
    // contents.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestRunSettingsFile::readFile(const QString &path) const
{
    QFile file(path);
    // A file that cannot be opened reads as an empty string, just like an empty file, so a
    // comparison with non-empty text is what proves that a file exists.
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

void TestRunSettingsFile::writeFile(const QString &path, const QByteArray &contents) const
{
    QFile file(path);
    // A failed check here returns from this helper alone; the calling test runs on, though it is
    // already marked as failed.
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(contents), contents.size());
}

void TestRunSettingsFile::runsStartedAtTheSameTimeKeepTheirOwnFiles()
{
    // Two runs whose clock gave the same millisecond choose the same name.
    const QString name = m_dir->filePath(QStringLiteral("brisktap_gdb_06_01_02_003.ini"));
    const QString firstTemplate = m_dir->filePath(QStringLiteral("first.ini"));
    const QString secondTemplate = m_dir->filePath(QStringLiteral("second.ini"));
    writeFile(firstTemplate, "[NetworkLink]\nfirst=1\n");
    writeFile(secondTemplate, "[NetworkLink]\nsecond=2\n");

    auto first = std::make_unique<BrisktapSettings>(true, name);
    auto second = std::make_unique<BrisktapSettings>(true, name);
    QString error;
    QVERIFY2(first->create(firstTemplate, &error), qPrintable(error));
    QVERIFY2(second->create(secondTemplate, &error), qPrintable(error));

    QCOMPARE(first->path(), name);
    // The name is taken by the first run, so "_1" goes in before the suffix.
    QCOMPARE(second->path(), m_dir->filePath(QStringLiteral("brisktap_gdb_06_01_02_003_1.ini")));
    QCOMPARE(readFile(first->path()), QStringLiteral("[NetworkLink]\nfirst=1\n"));
    QCOMPARE(readFile(second->path()), QStringLiteral("[NetworkLink]\nsecond=2\n"));

    // The path is kept in a variable of its own because it is still needed after the object is
    // gone.
    const QString secondPath = second->path();
    first.reset();
    QVERIFY(!QFileInfo::exists(name));
    QCOMPARE(readFile(secondPath), QStringLiteral("[NetworkLink]\nsecond=2\n"));
    second.reset();
    QVERIFY(!QFileInfo::exists(secondPath));
}

void TestRunSettingsFile::existingFileIsNeitherTruncatedNorRemoved()
{
    const QString name = m_dir->filePath(QStringLiteral("brisktap_gdb_06_01_02_004.ini"));
    writeFile(name, "another run's settings\n");
    // With the plain name and "_1" both taken, the next number, "_2", is expected.
    writeFile(m_dir->filePath(QStringLiteral("brisktap_gdb_06_01_02_004_1.ini")), "and its twin\n");
    {
        BrisktapSettings settings(true, name);
        QString error;
        QVERIFY2(settings.create(QString(), &error), qPrintable(error));
        QCOMPARE(settings.path(),
                 m_dir->filePath(QStringLiteral("brisktap_gdb_06_01_02_004_2.ini")));
        QCOMPARE(readFile(settings.path()), QString());
    }
    QCOMPARE(readFile(name), QStringLiteral("another run's settings\n"));
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("brisktap_gdb_06_01_02_004_1.ini"))),
             QStringLiteral("and its twin\n"));
    // A run that never created its file removes nothing either.
    { BrisktapSettings notCreated(true, name); }
    QVERIFY(QFileInfo::exists(name));
}

void TestRunSettingsFile::fileIsForItsOwnerOnly()
{
    // The folder "sub" does not exist yet, so create() has to make it as well as the file.
    BrisktapSettings settings(true, m_dir->filePath(QStringLiteral("sub/brisktap_gdb_x.ini")));
    QString error;
    QVERIFY2(settings.create(QString(), &error), qPrintable(error));
    // Qt reports the current user's rights in the User bits beside the Owner bits. Masking them
    // out leaves owner, group and others, so a mode of 0600 passes and 0640 fails on ReadGroup.
    QCOMPARE(QFile::permissions(settings.path()) & ~(QFile::ReadUser | QFile::WriteUser),
             QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(QFile::permissions(m_dir->filePath(QStringLiteral("sub")))
                     & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QTEST_GUILESS_MAIN(TestRunSettingsFile)
#include "tst_runsettingsfile.moc"
