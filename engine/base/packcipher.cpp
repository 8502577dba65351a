/*
 * Turns a configured pass phrase into an AES-256 key and deciphers MCU pack bytes with it. The
 * phrase comes from the environment or from a settings file, where storePassPhrase puts it in
 * sealed form; its SHA-256 digest is the key that decrypt takes. Failures come back as an empty
 * array or false, so an empty phrase leads to an empty key, which decrypt refuses. Storing and
 * reading must use the same seal purpose and the same key file.
 */
#include "base/packcipher.h"

#include "base/logging.h"
#include "base/settingsfileproblem.h"
#include "base/wholefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QSet>
#include <QSettings>

#include <openssl/evp.h>

#include <memory>

#include <sys/stat.h>

namespace PackCipher {

bool isValidPassPhrase(const QByteArray &passPhrase)
{
    if (passPhrase.size() != kPassPhraseLength)
        return false;
    // Space (0x20) through tilde (0x7e) pass. Bytes from 0x80 up fail whether char is signed or
    // not: they are either below 0x20 as negatives or above 0x7e.
    for (char c : passPhrase) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

QByteArray keyFromPassPhrase(const QByteArray &passPhrase)
{
    // The digest is 32 bytes, the one key length decrypt accepts. The phrase is not checked here;
    // keyFromConfiguration does that first.
    return QCryptographicHash::hash(passPhrase, QCryptographicHash::Sha256);
}

namespace {

std::unique_ptr<QSettings> engineSettings(const QString &settingsFile)
{
    return openEngineSettings(settingsFile);
}

// The seal binds the value to its settings key.
QByteArray sealPurpose()
{
    return QByteArray(kPassPhraseSettingsKey);
}

// A pass phrase in the clear in a file that others may read is theirs too: said once per file,
// as the pack key is read again for every pack.
void warnWhenReadableByOthers(const QString &fileName)
{
    // Shared by all threads, so the mutex guards the set from lookup to insertion.
    static QMutex mutex;
    static QSet<QString> warned;
    struct stat status = {};
    // Either read bit is enough: mode 0640 warns, 0600 does not. A file that passes is not
    // remembered, so it is examined again on the next read.
    if (::stat(QFile::encodeName(fileName).constData(), &status) != 0
        || (status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return;
    QMutexLocker lock(&mutex);
    if (warned.contains(fileName))
        return;
    warned.insert(fileName);
    qCWarning(coredllCategory).noquote()
            << QStringLiteral("Settings file %1 holds the MCU pack pass phrase unsealed and may be "
                              "read by other users; make it readable by its owner only.")
                       .arg(fileName);
}

QByteArray passPhraseFromSettings(const QString &settingsFile, const QString &keyFilePath)
{
    const std::unique_ptr<QSettings> settings = engineSettings(settingsFile);
    const QByteArray stored = settings->value(QLatin1String(kPassPhraseSettingsKey)).toByteArray();
    if (stored.isEmpty())
        return {};
    // An unsealed value is returned even when it is no valid phrase; keyFromConfiguration rejects
    // it later. The warning is kept for values that really are usable phrases.
    if (!SecretSeal::isSealed(stored)) {
        if (isValidPassPhrase(stored))
            warnWhenReadableByOthers(settingsPath(*settings));
        return stored;
    }
    QByteArray passPhrase;
    SecretSeal seal(keyFilePath);
    // A value that cannot be unsealed counts as none, which lets configuredPassPhrase go on to the
    // engine's own settings.
    if (!seal.unseal(stored, sealPurpose(), passPhrase))
        return {};
    return passPhrase;
}

} // namespace

QByteArray configuredPassPhrase(const QString &settingsFile, const QString &keyFilePath)
{
    // The first source that is not empty wins, valid or not: a five-character value in the
    // environment hides a good phrase in the settings, and keyFromConfiguration then returns no
    // key.
    QByteArray passPhrase = qgetenv(kPassPhraseEnvironment);
    if (passPhrase.isEmpty())
        passPhrase = passPhraseFromSettings(settingsFile, keyFilePath);
    // A program that hands the engine a settings file of its own (the GDB server's run file)
    // finds the phrase stored once in the engine's own settings, as every other program does.
    if (passPhrase.isEmpty() && !settingsFile.isEmpty())
        passPhrase = passPhraseFromSettings(QString(), keyFilePath);
    return passPhrase;
}

QString missingPassPhraseAdvice()
{
    return QStringLiteral("store it once with `brisktap-packtool --store-pass-phrase`, or set %1 "
                          "for one run")
            .arg(QLatin1String(kPassPhraseEnvironment));
}

QByteArray keyFromConfiguration(const QString &settingsFile, const QString &keyFilePath)
{
    const QByteArray passPhrase = configuredPassPhrase(settingsFile, keyFilePath);
    if (!isValidPassPhrase(passPhrase)) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The MCU pack pass phrase is missing or is not 16 printable "
                                  "ASCII characters; no MCU pack can be read (%1).")
                           .arg(missingPassPhraseAdvice());
        return {};
    }
    return keyFromPassPhrase(passPhrase);
}

bool storePassPhrase(const QString &settingsFile, const QByteArray &passPhrase,
                     const QString &keyFilePath)
{
    // Checked before sealing, so that what is stored will also pass the check in
    // keyFromConfiguration when it is read back.
    if (!isValidPassPhrase(passPhrase))
        return false;
    const std::unique_ptr<QSettings> settings = engineSettings(settingsFile);
    // Settings kept off their path (see openEngineSettings) would lose the phrase at the end.
    if (isKeptOffItsPath(*settings))
        return false;
    const QString refusedLink = WholeFile::linkRefusal(settingsPath(*settings));
    if (!refusedLink.isEmpty()) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("The MCU pack pass phrase is not stored: %1").arg(refusedLink);
        return false;
    }
    QByteArray sealed;
    SecretSeal seal(keyFilePath);
    // Sealing comes before the first change to the settings, so a failure here leaves an earlier
    // stored phrase as it was.
    if (!seal.seal(passPhrase, sealPurpose(), sealed))
        return false;
    makeEngineSettingsFile(*settings);
    settings->setValue(QLatin1String(kPassPhraseSettingsKey), sealed);
    QString reason;
    // A settings file that holds a secret is its owner's alone to read, whatever its mode was.
    if (saveSettings(*settings, &reason, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return true;
    qCWarning(coredllCategory).noquote()
            << QStringLiteral("The MCU pack pass phrase is not stored: %1").arg(reason);
    return false;
}

namespace {

struct CipherContextDeleter
{
    // Lets unique_ptr free the context on every return path of decipherBlocks.
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};

// Deciphers whole blocks; the padding is left in place for the caller's own unpadding rule.
QByteArray decipherBlocks(const QByteArray &ciphertext, const QByteArray &key, const QByteArray &iv)
{
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter> context(EVP_CIPHER_CTX_new());
    if (!context)
        return {};
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *ivBytes = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_DecryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr, keyBytes, ivBytes) != 1)
        return {};
    // With padding left on, EVP_DecryptFinal_ex would check and strip it itself, and fail on an
    // ending that is not PKCS#7.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);

    // OpenSSL asks for room for the input plus one block; the surplus is cut off by the truncate
    // below.
    QByteArray plain(ciphertext.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
    // The order matters: the final call writes behind what the update wrote, so it needs `written`
    // set and runs only if the update succeeded.
    if (EVP_DecryptUpdate(context.get(), out, &written,
                          reinterpret_cast<const unsigned char *>(ciphertext.constData()),
                          static_cast<int>(ciphertext.size()))
                != 1
        || EVP_DecryptFinal_ex(context.get(), out + written, &finalWritten) != 1) {
        return {};
    }
    plain.truncate(written + finalWritten);
    return plain;
}

} // namespace

QByteArray decrypt(const QByteArray &fileBytes, const QByteArray &key)
{
    if (fileBytes.size() < kBlockSize) {
        qCDebug(coredllCategory, "Ciphertext is too short to contain an IV.");
        return {};
    }
    // The file is the IV block followed by the ciphertext: 48 bytes give a 16-byte IV and 32 bytes
    // to decipher.
    const QByteArray iv = fileBytes.left(kBlockSize);
    const QByteArray ciphertext = fileBytes.mid(kBlockSize);
    if (ciphertext.size() % kBlockSize != 0) {
        qCDebug(coredllCategory, "Ciphertext size is not a multiple of AES block size.");
        return {};
    }
    // OpenSSL gets the key as a bare pointer and reads 32 bytes from it, so a shorter key must be
    // stopped here.
    if (ciphertext.isEmpty() || key.size() != 32)
        return {};

    QByteArray plain = decipherBlocks(ciphertext, key, iv);
    if (plain.isEmpty())
        return {};
    // Read as unsigned, so that 0x90 counts as 144 and not as a negative number where char is
    // signed.
    const int pad = static_cast<unsigned char>(plain.back());
    // The last byte gives the number of bytes to drop, if it is 1 to 127 and no more than the
    // length. Of 32 bytes ending in 0x05, 27 remain; ending in 0x41 (65), all 32 stay. Text that
    // is padding throughout comes out empty, just like a failure.
    if (pad != 0 && pad < 128 && pad <= plain.size())
        plain.chop(pad);
    return plain;
}

} // namespace PackCipher
