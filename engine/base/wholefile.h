#pragma once

#include "base/brisktapcore_global.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <optional>

// Replaces a file with new contents, or leaves it as it was.
namespace WholeFile {

// Writes `bytes` as the whole of `path` through a temporary file beside it that takes the file's
// place only once every byte is written and on the disk; with `permissions` the new file has
// them whatever the umask and the old file's mode. False with the system's reason in `reason`
// (a full disk, no right to write the folder, ...), the old file then unchanged.
BRISKTAP_CORE_EXPORT bool write(const QString &path, const QByteArray &bytes, QString *reason,
                                std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace WholeFile
