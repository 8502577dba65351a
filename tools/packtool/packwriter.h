#pragma once

#include <QByteArray>
#include <QFileDevice>

namespace PackWriter {

// The engine refuses packs, and the files beside them, that group or others may write: what is
// written for it is rw-r--r--, whatever the umask.
inline constexpr QFileDevice::Permissions kPackPermissions = QFileDevice::ReadOwner
        | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;

// Enciphers `plain` as an MCU pack: a random 16-byte IV, then AES-256-CBC ciphertext with PKCS#7
// padding under the SHA-256 digest of `passPhrase`. Empty on failure, and for a pass phrase the
// engine refuses (anything but 16 printable ASCII characters).
QByteArray encrypt(const QByteArray &plain, const QByteArray &passPhrase);

// The same with a given IV (for reproducible fixtures).
QByteArray encryptWithIv(const QByteArray &plain, const QByteArray &passPhrase,
                         const QByteArray &iv);

} // namespace PackWriter
