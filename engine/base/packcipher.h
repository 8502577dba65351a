#pragma once

// Deciphering of MCU information packs: a 16-byte IV followed by AES-256-CBC ciphertext whose key
// is the SHA-256 digest of a 16-character pass phrase. The engine only deciphers; packs are made
// elsewhere.
//
// The pass phrase is configuration, never part of the code: the environment variable
// BRISKTAP_PACK_PASSPHRASE, or else the value "Packs/PassPhrase" of the engine's settings store,
// kept there sealed. It is never logged or shown, nor is the key derived from it.

#include "base/brisktapcore_global.h"
#include "base/secretseal.h"

#include <QByteArray>
#include <QString>

namespace PackCipher {

inline constexpr int kBlockSize = 16;
inline constexpr int kPassPhraseLength = 16;
inline constexpr char kPassPhraseEnvironment[] = "BRISKTAP_PACK_PASSPHRASE";
inline constexpr char kPassPhraseSettingsKey[] = "Packs/PassPhrase";
// The most MCU information one pack holds (a part's pack is a few KiB of JSON), and so the
// largest pack file: the IV and at most one block of padding more.
inline constexpr qint64 kMaxInformationBytes = 1024 * 1024;
inline constexpr qint64 kMaxPackBytes = kMaxInformationBytes + 2 * kBlockSize;

// 16 printable ASCII characters.
BRISKTAP_CORE_EXPORT bool isValidPassPhrase(const QByteArray &passPhrase);

// The 32-byte key: SHA-256 of the pass phrase's bytes, no terminator.
BRISKTAP_CORE_EXPORT QByteArray keyFromPassPhrase(const QByteArray &passPhrase);

// The configured pass phrase, unchecked: the environment variable, else the settings value of
// `settingsFile` (an INI file), else the value in the engine's native settings, where
// `brisktap-packtool --store-pass-phrase` stores it by default. Empty when none is found.
BRISKTAP_CORE_EXPORT QByteArray configuredPassPhrase(const QString &settingsFile,
                                                     const QString &keyFilePath
                                                     = SecretSeal::defaultKeyFilePath());

// How a user who has no pass phrase configured gives one, in words for a message.
BRISKTAP_CORE_EXPORT QString missingPassPhraseAdvice();

// The key from the configured pass phrase (configuredPassPhrase). The settings
// value is sealed (SecretSeal, under the key in `keyFilePath`); one stored unsealed, by hand or
// by an earlier version, is still read, with one warning per file when the file may be read by
// group or others. A missing, malformed or unopenable pass phrase gives one warning (without the
// value) and an empty key, under which every pack reads as not found.
BRISKTAP_CORE_EXPORT QByteArray keyFromConfiguration(const QString &settingsFile,
                                                     const QString &keyFilePath
                                                     = SecretSeal::defaultKeyFilePath());

// Stores the pass phrase, sealed, as the settings value of `settingsFile` (or of the engine's
// native settings). False, and nothing stored, when it is not a valid pass phrase, cannot be
// sealed, or the settings file is a link a write must not follow (WholeFile::linkRefusal). The
// settings file is left readable and writable by its owner alone.
BRISKTAP_CORE_EXPORT bool storePassPhrase(const QString &settingsFile, const QByteArray &passPhrase,
                                          const QString &keyFilePath
                                          = SecretSeal::defaultKeyFilePath());

// Deciphers a whole pack file under a 32-byte key and removes the padding by the value n of the
// last deciphered byte: n bytes are dropped unless n is 0, 128 or more, or larger than the text.
// A file shorter than one block, or whose ciphertext is not whole blocks, gives an empty result
// (and a debug message); an empty key gives an empty result. A wrong key is not detected here:
// the garbage fails the JSON parse that follows.
BRISKTAP_CORE_EXPORT QByteArray decrypt(const QByteArray &fileBytes, const QByteArray &key);

} // namespace PackCipher
