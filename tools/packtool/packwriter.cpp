/*
 * Enciphers a byte array with AES-256-CBC through OpenSSL and returns the IV followed by the
 * ciphertext in one buffer. encrypt draws a fresh random IV and hands over to encryptWithIv, which
 * derives the key, runs the cipher and joins the parts. A failed step gives an empty array.
 */
#include "packwriter.h"

#include "packcipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace PackWriter {

QByteArray encryptWithIv(const QByteArray &plain, const QByteArray &passPhrase,
                         const QByteArray &iv)
{
    if (iv.size() != PackCipher::kBlockSize || !PackCipher::isValidPassPhrase(passPhrase))
        return {};
    const QByteArray key = PackCipher::keyFromPassPhrase(passPhrase);
    // The deleter frees the context on each return path.
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_cbc(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(iv.constData()))
                != 1) {
        return {};
    }
    // Padding adds 1 to 16 bytes, so 16 spare bytes suffice: 20 plain bytes reserve 52 and use 48,
    // the IV and two blocks, and the truncation below drops the rest.
    QByteArray out(iv.size() + plain.size() + 16, Qt::Uninitialized);
    auto *cipher = reinterpret_cast<unsigned char *>(out.data()) + iv.size();
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptUpdate(context.get(), cipher, &written,
                          reinterpret_cast<const unsigned char *>(plain.constData()),
                          static_cast<int>(plain.size()))
                != 1
        || EVP_EncryptFinal_ex(context.get(), cipher + written, &finalWritten) != 1) {
        return {};
    }
    std::copy(iv.cbegin(), iv.cend(), out.begin());
    out.truncate(iv.size() + written + finalWritten);
    return out;
}

QByteArray encrypt(const QByteArray &plain, const QByteArray &passPhrase)
{
    QByteArray iv(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(iv.data()), static_cast<int>(iv.size())) != 1)
        return {};
    return encryptWithIv(plain, passPhrase, iv);
}

} // namespace PackWriter
