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
// them whatever the umask. Else it keeps the old file's permissions when that file is the user's
// own (never a setuid, setgid or sticky bit), and gets a new file's mode (0666 through the umask)
// when the old file is another user's or there is none. False with the system's reason in `reason`
// (a full disk, no right to write the folder, ...), the old file then unchanged. Links on the
// way are followed, and the file they lead to is replaced, unless linkRefusal() refuses one:
// then nothing is written. The way is walked from the root, each folder held open once reached,
// and the temporary file is made and renamed into place inside the folder reached, never through
// a link: what was judged is what is written, however the names change meanwhile.
// With `folders` MakeMissing, the folders on the way that are not there yet are made as
// createNew() makes them.
enum class Folders { Existing, MakeMissing };
BRISKTAP_CORE_EXPORT bool write(const QString &path, const QByteArray &bytes, QString *reason,
                                std::optional<QFileDevice::Permissions> permissions = std::nullopt,
                                Folders folders = Folders::Existing);

// What createNew() did.
enum class Created {
    Made, // the file is there, holding the bytes
    Taken, // something is at the name already (a link is not followed there): left as it is
    Failed, // nothing was made at the name; `reason` says why
};

// Makes `path` a new file holding `bytes`, with `permissions` whatever the umask, and the folders
// on its way that are not there yet: as a plain mkdir makes them (through the umask), but the one
// that holds the file with `folderPermissions` when given. The way is walked as write() walks it,
// each folder made inside the folder reached and held open, and refused as write() refuses it on
// a link linkRefusal() refuses: then nothing is made there. The file takes its name only once
// every byte is written and on the disk, and never over anything at the name (Taken then, with
// the system's words in `reason`).
BRISKTAP_CORE_EXPORT Created createNew(const QString &path, const QByteArray &bytes,
                                       QString *reason, QFileDevice::Permissions permissions,
                                       std::optional<QFileDevice::Permissions> folderPermissions
                                       = std::nullopt);

// Why a write to `path` must not follow a link on its way; empty when it may. A link that belongs
// neither to the user nor to root is never followed, wherever it lies: its owner chose where it
// points, and could make the user's write replace a file of the user's own elsewhere.
BRISKTAP_CORE_EXPORT QString linkRefusal(const QString &path);

// For tests: called with the path of the file a write replaces once the folder holding it is
// judged and held open, before the temporary file is made (a test changes the names there);
// null for none. Not for use while writes run on other threads.
using StepObserver = void (*)(const QString &file);
BRISKTAP_CORE_EXPORT void setStepObserver(StepObserver observer);

} // namespace WholeFile
