// Sealing of the secrets the engine keeps in its settings.

#include "fileowners.h"
#include "secretseal.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// The tests build their SecretSeal objects on the spot and carry nothing from one to the next but
// the key file, so what a second object opens or refuses follows from what lies on disk. unseal()
// answers true for a plain value as well as for a sealed one it opened; false is a refusal.
class TestSecretSeal : public QObject
{
    Q_OBJECT
private slots:
    // A failed check in initTestCase() makes Qt Test skip the tests that follow, so they can build
    // paths from m_dir without testing it again.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void sealedValueOpensOnlyUnderItsKeyAndPurpose()
    {
        // The folders a and a/b do not exist yet: the first seal() has to make them together with
        // the key.
        const QString keyFile = m_dir.filePath(QStringLiteral("a/b/seal.key"));
        SecretSeal seal(keyFile);
        const QByteArray secret = "link password: hunter2";
        QByteArray sealed;
        QVERIFY(seal.seal(secret, "Group/Key", sealed));
        QVERIFY(SecretSeal::isSealed(sealed));
        QVERIFY(!sealed.contains("hunter2"));
        // The sealed value grows by the three fixed parts alone. The secret is 22 bytes long and
        // takes 22 bytes sealed, so there is no padding.
        QCOMPARE(sealed.size(),
                 SecretSeal::kMagicLength + SecretSeal::kNonceLength + SecretSeal::kTagLength
                         + secret.size());

        QCOMPARE(QFile(keyFile).size(), qint64(SecretSeal::kKeyLength));
        // The mask drops the owner's bits, and what remains must be empty: neither the group nor
        // others may read or write the key.
        QCOMPARE(QFile(keyFile).permissions()
                         & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                            | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        // A second reader of the same key file (the next run) opens it.
        QByteArray opened;
        QVERIFY(SecretSeal(keyFile).unseal(sealed, "Group/Key", opened));
        QCOMPARE(opened, secret);

        QByteArray twice;
        QVERIFY(seal.seal(secret, "Group/Key", twice));
        QVERIFY(twice != sealed); // a fresh nonce every time

        // The right key is not enough. The name given at sealing is bound to the value, so a
        // sealed value moved to another setting does not open there.
        QVERIFY(!seal.unseal(sealed, "Group/OtherKey", opened));
        QByteArray tampered = sealed;
        // Flipping the lowest bit changes the byte whatever it holds, while the length and the
        // start of the value stay as they were.
        tampered[tampered.size() - 1] = char(tampered.at(tampered.size() - 1) ^ 1);
        QVERIFY(!seal.unseal(tampered, "Group/Key", opened));
        // Twenty bytes are fewer than the secret alone. As a plain value would give true, false
        // shows that the cut value is not taken for a plain one.
        QVERIFY(!seal.unseal(sealed.left(20), "Group/Key", opened));
        // No key was made at other.key, which is the case of a key file that got lost.
        QVERIFY(!SecretSeal(m_dir.filePath(QStringLiteral("other.key")))
                         .unseal(sealed, "Group/Key", opened));
    }

    void plainValuesPassThrough()
    {
        SecretSeal seal(m_dir.filePath(QStringLiteral("plain.key")));
        QByteArray opened;
        QVERIFY(seal.unseal("written in the clear by an earlier version", "Group/Key", opened));
        QCOMPARE(opened, QByteArray("written in the clear by an earlier version"));
        QVERIFY(!QFile::exists(seal.keyFilePath())); // reading creates no key
    }

    void keyFileOthersMayReadIsRefused()
    {
        const QString keyFile = m_dir.filePath(QStringLiteral("open.key"));
        QByteArray sealed;
        // The key is made with its proper permissions first, so that the refusal below can come
        // from the change of permissions alone.
        QVERIFY(SecretSeal(keyFile).seal("secret", "Group/Key", sealed));
        QVERIFY(QFile::setPermissions(keyFile,
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadOther));
        // The expected warning has to be announced before the call that prints it. Qt Test fails
        // the test if it does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("may be read by others"));
        QByteArray opened;
        QVERIFY(!SecretSeal(keyFile).unseal(sealed, "Group/Key", opened));
    }

    // A key in a folder another user owns could be theirs, put in place of the user's folder,
    // and would open the secrets it sealed to them: such a key is neither used nor made.
    void keyBehindAFolderOfAnotherUserIsNeitherUsedNorMade()
    {
        if (!FileOwners::canGiveAway())
            QSKIP("giving a folder to another user needs root");
        const QString folder = m_dir.filePath(QStringLiteral("theirs"));
        const QString keyFile = folder + QStringLiteral("/seal.key");
        QByteArray sealed;
        // Sealing has to come before the change of owner, since afterwards no key would be made in
        // this folder.
        QVERIFY(SecretSeal(keyFile).seal("secret", "Group/Key", sealed));
        QVERIFY(FileOwners::setOwner(folder, FileOwners::kOtherUser));
        // The warning has to name a chown command for the folder. The path is escaped because it
        // may hold characters with a meaning in a pattern, such as a dot.
        const QRegularExpression refusal(QStringLiteral("chown \\S+ ")
                                         + QRegularExpression::escape(folder));
        QTest::ignoreMessage(QtWarningMsg, refusal);
        QByteArray opened;
        QVERIFY(!SecretSeal(keyFile).unseal(sealed, "Group/Key", opened));

        // The folder "new" is missing, so the refusal has to come from the owner of the folder
        // above it.
        const QString newKey = folder + QStringLiteral("/new/seal.key");
        QTest::ignoreMessage(QtWarningMsg, refusal);
        QVERIFY(!SecretSeal(newKey).seal("secret", "Group/Key", sealed));
        QVERIFY(!QFile::exists(newKey));
        QVERIFY(FileOwners::setOwner(folder, ::geteuid()));
    }

    // The key's folders are made as they are reached from the root: a link of another user on
    // the way is not followed, and the folder it leads to gets no key, nor a folder for one.
    void keyIsNotMadeThroughAnotherUsersLink()
    {
        if (!FileOwners::canGiveAway())
            QSKIP("a link of another user needs root");
        const QString configuration = m_dir.filePath(QStringLiteral("configuration"));
        const QString victim = m_dir.filePath(QStringLiteral("victim"));
        QVERIFY(QDir().mkpath(configuration) && QDir().mkpath(victim));
        const QString link = configuration + QStringLiteral("/Quillforge");
        QVERIFY(QFile::link(victim, link));
        QVERIFY(FileOwners::setOwner(link, FileOwners::kOtherUser));
        // Given as text, the message must match as a whole. Both places of %1 take the link.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Settings key file %1/BRISKTAP/seal.key "
                                                       "cannot be made: %1 is a link of another "
                                                       "user (uid %2) in %3; it is not followed")
                                                .arg(link)
                                                .arg(FileOwners::kOtherUser)
                                                .arg(configuration)));
        QByteArray sealed;
        QVERIFY(!SecretSeal(link + QStringLiteral("/BRISKTAP/seal.key"))
                         .seal("secret", "Group/Key", sealed));
        // Hidden and system entries are listed too, so that a dot file or a broken link left in
        // the folder would show.
        QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                        | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void defaultKeyLiesInTheUsersConfiguration()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The slash belongs to the prefix: without it a neighbouring folder whose name merely
        // starts alike would pass.
        QVERIFY(SecretSeal::defaultKeyFilePath().startsWith(
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                + QLatin1Char('/')));
    }

private:
    // One folder serves the whole run and keeps the files of earlier tests, so a new test needs a
    // key file name not used before.
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(TestSecretSeal)
#include "tst_secretseal.moc"
