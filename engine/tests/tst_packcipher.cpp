/*
 * Deciphers packs and resolves the pass phrase their key comes from, checking each step against a
 * fixed or independently made result. The cipher tests build a pack with opensslPack(), hand it to
 * PackCipher::decrypt() and compare the plain text, while malformed input is judged by an empty
 * result and the captured log. The configuration tests write a settings file in the temporary
 * folder and ask keyFromConfiguration() for the key. The environment variable is shared by the
 * whole process and wins over settings, so tests that read a phrase from settings clear it first.
 */
#include "logcapture.h"
#include "packcipher.h"
#include "secretseal.h"

#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Exactly sixteen printable ASCII characters, the length that passPhraseValidity() demands; one
// character more or less and storePassPhrase() would refuse it.
const QByteArray kPassPhrase = "Test-Phrase-0123";

// Arbitrary but reproducible bytes: a failing run shows the same bytes when it is run again.
QByteArray randomBytes(int n)
{
    // Static, so the sequence runs on from call to call and each call gets new bytes. What a test
    // sees therefore depends on how many bytes were drawn before it: run alone it gets other bytes
    // than in a full run.
    static QRandomGenerator generator(0x5EED);
    QByteArray bytes(n, Qt::Uninitialized);
    for (char &b : bytes)
        b = static_cast<char>(generator.bounded(256));
    return bytes;
}

} // namespace

// Packs are enciphered here by the openssl command, an implementation independent of ours; the
// test writes the IV in front of its output as the pack layout wants.
class TestPackCipher : public QObject
{
    Q_OBJECT

    QString m_openssl;
    QTemporaryDir m_dir;

    // Returns the 16-byte IV followed by the ciphertext, or an empty array when a file or the
    // command fails, so callers check for that or for the size. A plain text of 32 bytes gives 16
    // + 48 = 64 bytes with padding and 16 + 32 = 48 without.
    QByteArray opensslPack(const QByteArray &plain, const QByteArray &passPhrase, bool pad = true)
    {
        const QByteArray iv = randomBytes(16);
        // The key derivation is PackCipher's own here, so these packs cannot show an error in it;
        // keyIsSha256OfThePassPhrase() checks it against a fixed digest.
        const QByteArray key = PackCipher::keyFromPassPhrase(passPhrase);
        const QString in = m_dir.filePath(QStringLiteral("plain"));
        const QString out = m_dir.filePath(QStringLiteral("cipher"));
        QFile plainFile(in);
        if (!plainFile.open(QIODevice::WriteOnly) || plainFile.write(plain) != plain.size())
            return {};
        // QFile buffers what is written. Closing flushes it before openssl opens the same path;
        // otherwise the command could read an empty or shortened file.
        plainFile.close();
        // With -K and -iv the command takes the raw key and IV in hex and derives nothing from a
        // password, so it writes bare ciphertext without a salt header in front.
        QStringList args{QStringLiteral("enc"),  QStringLiteral("-aes-256-cbc"),
                         QStringLiteral("-K"),   QString::fromLatin1(key.toHex()),
                         QStringLiteral("-iv"),  QString::fromLatin1(iv.toHex()),
                         QStringLiteral("-in"),  in,
                         QStringLiteral("-out"), out};
        // Without padding the plain text must fill whole 16-byte blocks; for another length
        // openssl fails and the result is empty.
        if (!pad)
            args << QStringLiteral("-nopad");
        // execute() waits for the command to end. A command that cannot start or that crashes
        // gives a negative value, so the comparison with 0 catches those cases as well.
        if (QProcess::execute(m_openssl, args) != 0)
            return {};
        QFile cipherFile(out);
        if (!cipherFile.open(QIODevice::ReadOnly))
            return {};
        return iv + cipherFile.readAll();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // A skip in initTestCase() skips every test of the class, including those that need no
        // openssl.
        if (m_openssl.isEmpty())
            QSKIP("the openssl command is not installed (scripts/setup installs it)");
    }

    void keyIsSha256OfThePassPhrase()
    {
        // The digest is the published SHA-256 example for "abc". A phrase of three characters
        // still gets a key: keyFromPassPhrase() leaves the length check to isValidPassPhrase().
        QCOMPARE(PackCipher::keyFromPassPhrase("abc").toHex(),
                 QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    }

    void deciphersIndependentlyEncipheredJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        // 12 bytes of text, so PKCS#7 fills the block with four 0x04 bytes.
        QTest::newRow("short") << QByteArray(R"({"Name":"X"})");
        // 32 bytes: PKCS#7 adds a whole block of sixteen 0x10 bytes, all of which must go.
        QTest::newRow("whole blocks") << QByteArray(R"({"Name":"STM32F407ZG","CRC":"1"})");
        QTest::newRow("longer") << QByteArray(
                R"({"Architecture":"ARM","Name":"STM32F103C8","Vendor":"ST",)"
                R"("Flash Size":"0x10000","Supported":"1"})");
    }
    void deciphersIndependentlyEncipheredJson()
    {
        QFETCH(QByteArray, json);
        const QByteArray pack = opensslPack(json, kPassPhrase);
        // Tells a failed openssl run apart from a failed decipherment.
        QVERIFY(!pack.isEmpty());
        const QByteArray plain
                = PackCipher::decrypt(pack, PackCipher::keyFromPassPhrase(kPassPhrase));
        QCOMPARE(plain, json);
        QVERIFY(!QJsonDocument::fromJson(plain).isNull());
    }

    // The padding is removed by the last byte alone; values that cannot be padding drop nothing.
    void lenientUnpadding_data()
    {
        QTest::addColumn<char>("lastByte");
        QTest::addColumn<int>("dropped");
        QTest::newRow("zero") << char(0) << 0;
        // Where char is signed, 0x80 and 0xff read as -128 and -1. Taken as signed or unsigned,
        // they must drop nothing from a text of 32 bytes.
        QTest::newRow("128") << char(0x80) << 0;
        QTest::newRow("255") << char(0xff) << 0;
        // One more than the 32 bytes there are, the first count that is too large.
        QTest::newRow("larger than the text") << char(33) << 0;
        // 32 is more than an AES block, which real padding cannot exceed, yet it is accepted: the
        // limit is the length of the text, and the result is empty.
        QTest::newRow("whole text") << char(32) << 32;
        QTest::newRow("three, other bytes not compared") << char(3) << 3;
    }
    void lenientUnpadding()
    {
        QFETCH(char, lastByte);
        QFETCH(int, dropped);
        QByteArray plain = randomBytes(32);
        plain[31] = lastByte;
        // Enciphered without padding, so that the byte set above is the last one decrypt() finds.
        // With padding, openssl's own sixteen bytes would come after it and hide it.
        const QByteArray pack = opensslPack(plain, kPassPhrase, false);
        QCOMPARE(pack.size(), 48);
        const QByteArray result
                = PackCipher::decrypt(pack, PackCipher::keyFromPassPhrase(kPassPhrase));
        QCOMPARE(result, plain.left(32 - dropped));
    }

    void malformedFiles_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        QTest::newRow("15 bytes") << 15 << "Ciphertext is too short to contain an IV.";
        // An IV with no ciphertext behind it counts as an empty pack: the result is empty as for
        // the errors, but nothing is logged.
        QTest::newRow("16 bytes, IV only") << 16 << QString();
        // 33 bytes are the IV and 17 more, one beyond a whole block.
        QTest::newRow("33 bytes") << 33 << "Ciphertext size is not a multiple of AES block size.";
        QTest::newRow("empty") << 0 << "Ciphertext is too short to contain an IV.";
    }
    void malformedFiles()
    {
        QFETCH(int, size);
        QFETCH(QString, message);
        LogCapture capture;
        const QByteArray result = PackCipher::decrypt(randomBytes(size),
                                                      PackCipher::keyFromPassPhrase(kPassPhrase));
        QVERIFY(result.isEmpty());
        QCOMPARE(capture.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void otherPassPhraseGivesNoCipherErrorButNoJson()
    {
        const QByteArray json = R"({"Name":"STM32F407ZG","Architecture":"ARM"})";
        const QByteArray pack = opensslPack(json, kPassPhrase);
        LogCapture capture;
        // CBC carries no check value, so a wrong key gives noise of the right size and no error. A
        // caller notices a wrong pass phrase when the result does not parse as JSON.
        const QByteArray result
                = PackCipher::decrypt(pack, PackCipher::keyFromPassPhrase("Another-Phrase-1"));
        QVERIFY(capture.texts().isEmpty());
        QVERIFY(result != json);
        QVERIFY(QJsonDocument::fromJson(result).isNull());
    }

    void passPhraseValidity_data()
    {
        QTest::addColumn<QByteArray>("phrase");
        QTest::addColumn<bool>("valid");
        QTest::newRow("16 printable") << kPassPhrase << true;
        // Space (0x20) and tilde (0x7e) are the two ends of the printable ASCII range. The outer
        // spaces count towards the sixteen and are not trimmed.
        QTest::newRow("spaces and tilde") << QByteArray(" ~~~~~~~~~~~~~~ ") << true;
        QTest::newRow("15") << QByteArray("123456789012345") << false;
        QTest::newRow("17") << QByteArray("12345678901234567") << false;
        // Thirteen digits, a tab and two digits make sixteen, so the tab alone makes the phrase
        // invalid.
        QTest::newRow("control character") << QByteArray("1234567890123\t45") << false;
        // Fourteen digits and two bytes of UTF-8 are sixteen bytes, so the length is right and the
        // bytes above 0x7f decide.
        QTest::newRow("non-ASCII") << QByteArray("12345678901234\xc3\xa9") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void passPhraseValidity()
    {
        QFETCH(QByteArray, phrase);
        QFETCH(bool, valid);
        QCOMPARE(PackCipher::isValidPassPhrase(phrase), valid);
    }

    void passPhraseFromConfiguration()
    {
        QStandardPaths::setTestModeEnabled(true);
        const QString ini = m_dir.filePath(QStringLiteral("engine.ini"));
        {
            // The inner block destroys the QSettings object, which writes its changes to disk,
            // before the file is read below.
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QLatin1String(PackCipher::kPassPhraseSettingsKey),
                              QString::fromLatin1(kPassPhrase));
        }
        qunsetenv(PackCipher::kPassPhraseEnvironment);
        QCOMPARE(PackCipher::keyFromConfiguration(ini), PackCipher::keyFromPassPhrase(kPassPhrase));

        // The environment wins over the settings.
        qputenv(PackCipher::kPassPhraseEnvironment, "Environment-Wins");
        QCOMPARE(PackCipher::keyFromConfiguration(ini),
                 PackCipher::keyFromPassPhrase("Environment-Wins"));
        // Later tests clear the variable themselves too, since a comparison that fails above
        // returns before this line.
        qunsetenv(PackCipher::kPassPhraseEnvironment);
    }

    void malformedPassPhraseWarnsOnceWithoutItsValue()
    {
        const QString ini = m_dir.filePath(QStringLiteral("short.ini"));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QLatin1String(PackCipher::kPassPhraseSettingsKey),
                              QStringLiteral("secret-but-short"));
            // This value stays in the file: 17 characters, one too many.
            settings.setValue(QLatin1String(PackCipher::kPassPhraseSettingsKey),
                              QStringLiteral("SecretTooLong-123"));
        }
        qunsetenv(PackCipher::kPassPhraseEnvironment);
        LogCapture capture;
        QVERIFY(PackCipher::keyFromConfiguration(ini).isEmpty());
        QCOMPARE(capture.texts().size(), 1);
        QVERIFY(!capture.texts().first().contains(QLatin1String("SecretTooLong")));
        // Under an empty key every pack reads as nothing.
        QVERIFY(PackCipher::decrypt(opensslPack("{}", kPassPhrase), QByteArray()).isEmpty());
    }

    // A pass phrase the engine stores rests sealed under this user's key, never in the clear.
    void storedPassPhraseIsSealed()
    {
        qunsetenv(PackCipher::kPassPhraseEnvironment);
        const QString ini = m_dir.filePath(QStringLiteral("sealed.ini"));
        const QString keyFile = m_dir.filePath(QStringLiteral("sealed.key"));
        // Starts before the phrase is stored, so the empty list expected below covers storing as
        // well as reading back.
        LogCapture capture;
        QVERIFY(PackCipher::storePassPhrase(ini, kPassPhrase, keyFile));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(kPassPhrase));
        QVERIFY(SecretSeal::isSealed(
                QSettings(ini, QSettings::IniFormat)
                        .value(QLatin1String(PackCipher::kPassPhraseSettingsKey))
                        .toByteArray()));
        // Sealed, it may rest in a file that others can read without a warning.
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QCOMPARE(PackCipher::keyFromConfiguration(ini, keyFile),
                 PackCipher::keyFromPassPhrase(kPassPhrase));
        QCOMPARE(capture.texts(), QStringList());

        // Under another user's key (or none) the sealed phrase does not open.
        QVERIFY(PackCipher::keyFromConfiguration(ini, m_dir.filePath(QStringLiteral("none.key")))
                        .isEmpty());
    }

    // Stored once in the engine's own settings, the phrase serves a program that hands the engine
    // a settings file of its own without it (the GDB server's run file); one in that file wins.
    void passPhraseStoredInTheEngineSettingsServesEveryProgram()
    {
        // Storing with an empty path writes to the engine's own settings in the user's
        // configuration folder. Test mode moves the standard locations to test folders, away from
        // the settings the user works with.
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv(PackCipher::kPassPhraseEnvironment);
        const QString keyFile = m_dir.filePath(QStringLiteral("own.key"));
        const QString runFile = m_dir.filePath(QStringLiteral("run.ini"));
        {
            // Any other entry will do: the run file has to exist and hold no pass phrase, so that
            // the lookup goes on to the engine's own settings.
            QSettings run(runFile, QSettings::IniFormat);
            run.setValue(QStringLiteral("NetworkLink/ConnectTimeoutMs"), 100);
        }
        QVERIFY(PackCipher::storePassPhrase(QString(), kPassPhrase, keyFile));
        QCOMPARE(PackCipher::keyFromConfiguration(runFile, keyFile).toHex(),
                 PackCipher::keyFromPassPhrase(kPassPhrase).toHex());
        QCOMPARE(PackCipher::keyFromConfiguration(QString(), keyFile).toHex(),
                 PackCipher::keyFromPassPhrase(kPassPhrase).toHex());

        QVERIFY(PackCipher::storePassPhrase(runFile, "Run-File-Phrase1", keyFile));
        QCOMPARE(PackCipher::keyFromConfiguration(runFile, keyFile).toHex(),
                 PackCipher::keyFromPassPhrase("Run-File-Phrase1").toHex());
        // These settings lie outside m_dir and outlive it. A phrase left here would be found by
        // missingPassPhraseSaysHowToStoreIt(), which counts on there being none.
        QSettings own(QStringLiteral("Quillforge"), QStringLiteral("BRISKTAP"));
        own.remove(QLatin1String(PackCipher::kPassPhraseSettingsKey));
        own.sync();
    }

    // Without a phrase anywhere the warning says how to give one.
    void missingPassPhraseSaysHowToStoreIt()
    {
        QStandardPaths::setTestModeEnabled(true);
        qunsetenv(PackCipher::kPassPhraseEnvironment);
        LogCapture capture;
        QVERIFY(PackCipher::keyFromConfiguration(m_dir.filePath(QStringLiteral("none.ini")),
                                                 m_dir.filePath(QStringLiteral("none.key")))
                        .isEmpty());
        QCOMPARE(capture.texts().size(), 1);
        QVERIFY2(capture.texts().first().contains(
                         QLatin1String("brisktap-packtool --store-pass-phrase")),
                 qPrintable(capture.texts().first()));
    }

    void invalidPassPhraseIsNotStored()
    {
        const QString ini = m_dir.filePath(QStringLiteral("invalid.ini"));
        QVERIFY(!PackCipher::storePassPhrase(ini, "short",
                                             m_dir.filePath(QStringLiteral("k.key"))));
        QVERIFY(!QSettings(ini, QSettings::IniFormat)
                         .contains(QLatin1String(PackCipher::kPassPhraseSettingsKey)));
    }

    // A phrase stored unsealed by hand is still used; in a file that others may read it gives
    // one warning (naming the file, never the phrase).
    void unsealedPassPhraseInReadableFileWarnsOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("warns");
        QTest::newRow("readable by all") << 0644 << true;
        QTest::newRow("readable by the group") << 0640 << true;
        QTest::newRow("owner only") << 0600 << false;
    }
    void unsealedPassPhraseInReadableFileWarnsOnce()
    {
        QFETCH(int, mode);
        QFETCH(bool, warns);
        qunsetenv(PackCipher::kPassPhraseEnvironment);
        // The mode is printed in octal, as in plain-644.ini. A file for each row keeps settings or
        // warnings from an earlier row out of this one.
        const QString ini = m_dir.filePath(QStringLiteral("plain-%1.ini").arg(mode, 0, 8));
        {
            QSettings settings(ini, QSettings::IniFormat);
            // Written straight through QSettings and not by storePassPhrase(), so the phrase stays
            // unsealed.
            settings.setValue(QLatin1String(PackCipher::kPassPhraseSettingsKey),
                              QString::fromLatin1(kPassPhrase));
        }
        // Set after QSettings has written the file, because the mode of a new file depends on the
        // umask; chmod() sets the wanted bits whatever the umask is.
        QVERIFY(::chmod(QFile::encodeName(ini).constData(), mode_t(mode)) == 0);
        const QString keyFile = m_dir.filePath(QStringLiteral("plain.key"));
        LogCapture capture;
        QCOMPARE(PackCipher::keyFromConfiguration(ini, keyFile),
                 PackCipher::keyFromPassPhrase(kPassPhrase));
        // The second read must give the same key and add no second warning: the log is compared
        // with a single text after both.
        QCOMPARE(PackCipher::keyFromConfiguration(ini, keyFile),
                 PackCipher::keyFromPassPhrase(kPassPhrase));
        const QStringList expected{
                QStringLiteral("Settings file %1 holds the MCU pack pass phrase unsealed and may "
                               "be read by other users; make it readable by its owner only.")
                        .arg(ini)};
        QCOMPARE(capture.texts(), warns ? expected : QStringList());
    }
};

QTEST_GUILESS_MAIN(TestPackCipher)
#include "tst_packcipher.moc"
