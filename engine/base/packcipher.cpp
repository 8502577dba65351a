#include "base/packcipher.h"

#include "base/logging.h"

#include <QCryptographicHash>
#include <QSettings>

#include <openssl/evp.h>

#include <memory>

namespace PackCipher {

bool isValidPassPhrase(const QByteArray &passPhrase)
{
    if (passPhrase.size() != kPassPhraseLength)
        return false;
    for (char c : passPhrase) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    return true;
}

QByteArray keyFromPassPhrase(const QByteArray &passPhrase)
{
    return QCryptographicHash::hash(passPhrase, QCryptographicHash::Sha256);
}

QByteArray keyFromConfiguration(const QString &settingsFile)
{
    QByteArray passPhrase = qgetenv(kPassPhraseEnvironment);
    if (passPhrase.isEmpty()) {
        std::unique_ptr<QSettings> settings = settingsFile.isEmpty()
                ? std::make_unique<QSettings>(QStringLiteral("Quillforge"),
                                              QStringLiteral("BRISKTAP"))
                : std::make_unique<QSettings>(settingsFile, QSettings::IniFormat);
        passPhrase = settings->value(QLatin1String(kPassPhraseSettingsKey)).toString().toLatin1();
    }
    if (!isValidPassPhrase(passPhrase)) {
        qCWarning(coredllCategory,
                  "The MCU pack pass phrase is missing or is not 16 printable ASCII characters; "
                  "no MCU pack can be read.");
        return {};
    }
    return keyFromPassPhrase(passPhrase);
}

namespace {

struct CipherContextDeleter
{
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
    EVP_CIPHER_CTX_set_padding(context.get(), 0);

    QByteArray plain(ciphertext.size() + kBlockSize, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    auto *out = reinterpret_cast<unsigned char *>(plain.data());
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
    const QByteArray iv = fileBytes.left(kBlockSize);
    const QByteArray ciphertext = fileBytes.mid(kBlockSize);
    if (ciphertext.size() % kBlockSize != 0) {
        qCDebug(coredllCategory, "Ciphertext size is not a multiple of AES block size.");
        return {};
    }
    if (ciphertext.isEmpty() || key.size() != 32)
        return {};

    QByteArray plain = decipherBlocks(ciphertext, key, iv);
    if (plain.isEmpty())
        return {};
    const int pad = static_cast<unsigned char>(plain.back());
    if (pad != 0 && pad < 128 && pad <= plain.size())
        plain.chop(pad);
    return plain;
}

} // namespace PackCipher
