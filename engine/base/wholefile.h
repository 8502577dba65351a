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
// (a full disk, no right to write the folder, ...), the old file then unchanged. Links on the
// way are followed, and the file they lead to is replaced, unless linkRefusal() refuses one:
// then nothing is written.
BRISKTAP_CORE_EXPORT bool write(const QString &path, const QByteArray &bytes, QString *reason,
                                std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Why a write to `path` must not follow a link on its way; empty when it may. A link in a sticky
// folder that others may write (as /tmp) is not followed when it belongs neither to the user nor
// to the folder's owner: anyone may plant one there to make the user's write replace a file of
// the user's choosing elsewhere. The kernel keeps this rule only for the links it follows itself;
// a writer that resolves links before it opens (as QSaveFile and so QSettings do) escapes it.
BRISKTAP_CORE_EXPORT QString linkRefusal(const QString &path);

} // namespace WholeFile
