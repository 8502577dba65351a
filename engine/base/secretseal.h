#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QString>

// Seals secrets the engine keeps in its settings (link passwords, the proxy password, the probe's
// Wi-Fi passwords inside a stored configuration record) so that they never rest in the clear.
//
// A sealed value is the magic "QFSEAL1", a 12-byte nonce, the 16-byte authentication tag and the
// AES-256-GCM ciphertext. The key is 32 random bytes in a file of mode 0600 that only this user
// may read, created on first use. The value's purpose (its settings key) is bound into the tag,
// so a sealed value cannot be moved to another key unnoticed. A value without the magic was
// stored by an earlier version in the clear and is read as it is.
class BRISKTAP_CORE_EXPORT SecretSeal
{
public:
    static constexpr char kMagic[] = "QFSEAL1";
    static constexpr int kMagicLength = sizeof(kMagic) - 1;
    static constexpr int kKeyLength = 32;
    static constexpr int kNonceLength = 12;
    static constexpr int kTagLength = 16;

    // The key file in the user's configuration location (the test-mode location when
    // QStandardPaths' test mode is on).
    static QString defaultKeyFilePath();

    explicit SecretSeal(const QString &keyFilePath = defaultKeyFilePath());

    QString keyFilePath() const { return m_keyFilePath; }

    static bool isSealed(const QByteArray &value);

    // Creates the key file when it does not exist yet. False (with a warning, never the value)
    // when no key can be had: the caller must then not store the value at all.
    bool seal(const QByteArray &plain, const QByteArray &purpose, QByteArray &sealed);

    // A sealed value is opened with the key; a value without the magic is taken as it is. False
    // when a sealed value cannot be opened (no key, another key, damaged or moved value).
    bool unseal(const QByteArray &stored, const QByteArray &purpose, QByteArray &plain);

private:
    bool loadKey(bool createWhenMissing);
    bool readKeyFile();
    bool createKeyFile();

    QString m_keyFilePath;
    QByteArray m_key;
};
