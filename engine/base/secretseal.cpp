/*
 * Encrypts short secrets for storage with AES-256-GCM and opens them again, under one random key
 * kept in a file of its own. Sealing and unsealing both go through loadKey, which takes the key
 * from memory, then from the file, and lets only sealing create a missing one. A sealed value is
 * the magic, the nonce, the tag and the ciphertext in that order, and unsealing cuts it at the
 * same offsets. The caller's purpose is authenticated with the text but not stored, so both calls
 * must pass the same one.
 */
#include "base/secretseal.h"

#include "base/filetrust.h"
#include "base/logging.h"
#include "base/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

struct CipherContextDeleter
{
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

const unsigned char *bytes(const QByteArray &array)
{
    return reinterpret_cast<const unsigned char *>(array.constData());
}

unsigned char *bytes(QByteArray &array)
{
    return reinterpret_cast<unsigned char *>(array.data());
}

// Only the owner may read or write the key.
constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

} // namespace

QString SecretSeal::defaultKeyFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
            + QStringLiteral("/Quillforge/BRISKTAP/settings-seal.key");
}

SecretSeal::SecretSeal(const QString &keyFilePath)
    : m_keyFilePath(keyFilePath)
{ }

bool SecretSeal::isSealed(const QByteArray &value)
{
    // The prefix alone decides: a plain value that happens to begin with the magic would be
    // treated as sealed.
    return value.startsWith(QByteArray::fromRawData(kMagic, kMagicLength));
}

bool SecretSeal::seal(const QByteArray &plain, const QByteArray &purpose, QByteArray &sealed)
{
    if (!loadKey(true))
        return false;
    // A fresh nonce for each call, because GCM loses its protection when one nonce serves two
    // texts under the same key. Sealing the same secret twice therefore gives different bytes.
    QByteArray nonce(kNonceLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(nonce), kNonceLength) != 1)
        return false;

    CipherContext context(EVP_CIPHER_CTX_new());
    QByteArray cipherText(plain.size(), Qt::Uninitialized);
    QByteArray tag(kTagLength, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The order matters: the nonce length is set before the nonce is given, and the purpose goes
    // in before the text, with a null output that marks it as authenticated data only. The tag
    // exists only after the final step. GCM adds no padding, so the ciphertext is as long as the
    // plain text.
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(m_key), bytes(nonce)) != 1
        || EVP_EncryptUpdate(context.get(), nullptr, &written, bytes(purpose), int(purpose.size()))
                != 1
        || EVP_EncryptUpdate(context.get(), bytes(cipherText), &written, bytes(plain),
                             int(plain.size()))
                != 1
        || EVP_EncryptFinal_ex(context.get(), bytes(cipherText) + written, &finalWritten) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagLength, bytes(tag)) != 1) {
        qCWarning(coredllCategory) << "Sealing a stored secret failed";
        return false;
    }
    // Assigned only after every step succeeded, so a failed call leaves the caller's value as it
    // was.
    sealed = QByteArray(kMagic, kMagicLength) + nonce + tag + cipherText;
    return true;
}

bool SecretSeal::unseal(const QByteArray &stored, const QByteArray &purpose, QByteArray &plain)
{
    // A value without the magic passes through unchanged and needs no key; the purpose is not
    // checked for it.
    if (!isSealed(stored)) {
        plain = stored;
        return true;
    }
    const int headerLength = kMagicLength + kNonceLength + kTagLength;
    // A value of exactly the header's length is accepted: it is a sealed empty secret. No key is
    // created here, since a new one could not open a value sealed earlier.
    if (stored.size() < headerLength || !loadKey(false))
        return false;
    const QByteArray nonce = stored.mid(kMagicLength, kNonceLength);
    QByteArray tag = stored.mid(kMagicLength + kNonceLength, kTagLength);
    const QByteArray cipherText = stored.mid(headerLength);

    CipherContext context(EVP_CIPHER_CTX_new());
    QByteArray opened(cipherText.size(), Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    // The tag must be set before the final step, which compares it. A different key, another
    // purpose or one changed byte makes that step fail.
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceLength, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(m_key), bytes(nonce)) != 1
        || EVP_DecryptUpdate(context.get(), nullptr, &written, bytes(purpose), int(purpose.size()))
                != 1
        || EVP_DecryptUpdate(context.get(), bytes(opened), &written, bytes(cipherText),
                             int(cipherText.size()))
                != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagLength, bytes(tag)) != 1
        || EVP_DecryptFinal_ex(context.get(), bytes(opened) + written, &finalWritten) != 1) {
        qCWarning(coredllCategory) << "A stored secret could not be unsealed; it is ignored";
        return false;
    }
    // Decryption fills the buffer before the tag is checked, so the text reaches the caller only
    // once the final step has accepted it.
    plain = opened;
    return true;
}

bool SecretSeal::loadKey(bool createWhenMissing)
{
    // Once loaded, the key stays for the object's lifetime; later changes to the file are not
    // noticed.
    if (m_key.size() == kKeyLength)
        return true;
    if (readKeyFile())
        return true;
    // A key file that exists but was refused or damaged is not replaced, as values sealed under
    // its key could then no longer be opened.
    if (!createWhenMissing || QFileInfo::exists(m_keyFilePath))
        return false;
    // Another process may have created it meanwhile; then its key is the one to use.
    return createKeyFile() || readKeyFile();
}

bool SecretSeal::readKeyFile()
{
    QFile file(m_keyFilePath);
    if (!file.exists())
        return false;
    // Qt reports the current user's own access separately from the owner's, so both sets must be
    // allowed. Mode 0600 passes, while 0640 adds the group's read bit and is refused.
    const QFileDevice::Permissions allowed
            = kOwnerOnly | QFileDevice::ReadUser | QFileDevice::WriteUser;
    if ((file.permissions() & ~allowed).toInt() != 0) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Settings key file %1 may be read by others; it is not used")
                           .arg(m_keyFilePath);
        return false;
    }
    // Read from the descriptor that was judged: a key that another user could have put there, or
    // could read, would open the secrets it seals to them.
    QByteArray key;
    const FileTrust::Problem trust = FileTrust::read(m_keyFilePath, &key,
                                                     FileTrust::Content::Secret,
                                                     FileTrust::kSecretBytes);
    // These two faults give no warning here; the other faults are reported below.
    if (trust.fault == FileTrust::Fault::Missing || trust.fault == FileTrust::Fault::Unreadable)
        return false;
    if (!trust.isEmpty()) {
        qCWarning(coredllCategory).noquote()
                << FileTrust::refusal(QStringLiteral("Settings key file ") + m_keyFilePath, trust,
                                      QStringLiteral("open the secrets it seals"));
        return false;
    }
    // The length is exact: a truncated key, or one with a trailing newline, is rejected.
    if (key.size() != kKeyLength) {
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Settings key file %1 is damaged").arg(m_keyFilePath);
        return false;
    }
    m_key = key;
    return true;
}

bool SecretSeal::createKeyFile()
{
    // Not where another user could change a folder on the way: they could put a key of theirs in
    // its place.
    const FileTrust::Problem trust = FileTrust::judge(m_keyFilePath, FileTrust::Content::Secret);
    if (!trust.isEmpty()) {
        qCWarning(coredllCategory).noquote()
                << FileTrust::refusal(QStringLiteral("Settings key file ") + m_keyFilePath, trust,
                                      QStringLiteral("open the secrets it seals"));
        return false;
    }
    QByteArray key(kKeyLength, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), kKeyLength) != 1)
        return false;

    // The key is written whole under a private name and then linked into place, so that another
    // process never reads half a key and a key created meanwhile is never replaced; its folders
    // are made as they are reached from the root, never through another user's link.
    QString reason;
    const WholeFile::Created created
            = WholeFile::createNew(m_keyFilePath, key, &reason, kOwnerOnly);
    if (created == WholeFile::Created::Failed)
        qCWarning(coredllCategory).noquote()
                << QStringLiteral("Settings key file %1 cannot be made: %2")
                           .arg(m_keyFilePath, reason);
    // If the file was not made, the new random key is dropped and loadKey tries to read the file
    // instead.
    if (created != WholeFile::Created::Made)
        return false;
    // Kept only once it is on disk; otherwise values could be sealed under a key that is lost with
    // this object.
    m_key = key;
    return true;
}
