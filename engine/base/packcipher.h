#pragma once

// Deciphering of MCU information packs: a 16-byte IV followed by AES-256-CBC ciphertext whose key
// is the SHA-256 digest of a 16-character pass phrase. The engine only deciphers; packs are made
// elsewhere.
//
// The pass phrase is configuration, never part of the code: the environment variable
// BRISKTAP_PACK_PASSPHRASE, or else the value "Packs/PassPhrase" of the engine's settings store.
// It is never logged or shown, nor is the key derived from it.

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QString>

namespace PackCipher {

inline constexpr int kBlockSize = 16;
inline constexpr int kPassPhraseLength = 16;
inline constexpr char kPassPhraseEnvironment[] = "BRISKTAP_PACK_PASSPHRASE";
inline constexpr char kPassPhraseSettingsKey[] = "Packs/PassPhrase";

// 16 printable ASCII characters.
BRISKTAP_CORE_EXPORT bool isValidPassPhrase(const QByteArray &passPhrase);

// The 32-byte key: SHA-256 of the pass phrase's bytes, no terminator.
BRISKTAP_CORE_EXPORT QByteArray keyFromPassPhrase(const QByteArray &passPhrase);

// The key from the configured pass phrase: the environment variable over the settings value of
// `settingsFile` (an INI file) or, when that is empty, the engine's native settings. A missing or
// malformed pass phrase gives one warning (without the value) and an empty key, under which every
// pack reads as not found.
BRISKTAP_CORE_EXPORT QByteArray keyFromConfiguration(const QString &settingsFile);

// Deciphers a whole pack file under a 32-byte key and removes the padding by the value n of the
// last deciphered byte: n bytes are dropped unless n is 0, 128 or more, or larger than the text.
// A file shorter than one block, or whose ciphertext is not whole blocks, gives an empty result
// (and a debug message); an empty key gives an empty result. A wrong key is not detected here:
// the garbage fails the JSON parse that follows.
BRISKTAP_CORE_EXPORT QByteArray decrypt(const QByteArray &fileBytes, const QByteArray &key);

} // namespace PackCipher
