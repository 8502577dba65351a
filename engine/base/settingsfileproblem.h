#pragma once

#include "base/brisktapcore_global.h"

#include <QFileDevice>
#include <QString>

#include <memory>
#include <optional>

class QSettings;

// What keeps the file behind `store` from being read or trusted, in words a user reads
// ("/home/u/x.conf is a folder, not a file"); empty when it was read, or when it is not there (a
// first start). A file that is there but cannot be looked up, read or parsed, that holds bytes
// which are no settings (a NUL byte, a key line without "="), or that others could have changed
// (FileTrust judges it and its folder) holds settings nobody can rely on, so a caller that depends
// on them for its safety refuses rather than use the defaults.
BRISKTAP_CORE_EXPORT QString settingsFileProblem(const QSettings &store);

// Where the settings reader keeps the native settings of `organization` and `application` for the
// user ("<configuration folder>/<organization>/<application>.conf", or below the folder that
// QSettings::setPath() gave), found without a reader opening that file.
BRISKTAP_CORE_EXPORT QString nativeSettingsPath(const QString &organization,
                                                const QString &application);

// The path of the engine's settings: `settingsFile` (an INI file) when it is not empty, else the
// user's own, "Quillforge/BRISKTAP.conf" in the user's configuration folder.
BRISKTAP_CORE_EXPORT QString engineSettingsPath(const QString &settingsFile);

// The store of the engine's settings at engineSettingsPath(`settingsFile`). What is at the path is
// judged before the store opens it. A FIFO, a device or a socket there is not opened (a FIFO
// blocks the reader until someone writes it), nor is a file that is not there made where a folder
// on its way is not trusted (another user would choose what the next run reads), nor is a file
// larger than a settings file can be: the store then keeps its values in the memory of this
// process, and settingsFileProblem() gives the reason for the path.
BRISKTAP_CORE_EXPORT std::unique_ptr<QSettings> openEngineSettings(const QString &settingsFile);

// The path of the suite's settings, the target and operation options among them: `settingsFile`
// (an INI file) when it is not empty, else the user's own, "Quillforge/BRISKTAP Suite.conf" in
// the user's configuration folder.
BRISKTAP_CORE_EXPORT QString suiteSettingsPath(const QString &settingsFile);

// The store of the suite's settings at suiteSettingsPath(`settingsFile`), judged and kept as
// openEngineSettings() keeps the engine's.
BRISKTAP_CORE_EXPORT std::unique_ptr<QSettings> openSuiteSettings(const QString &settingsFile);

// The settings file behind `store`. A store of openEngineSettings() or openSuiteSettings() holds
// its values in a private copy of the file (its fileName()), read from the bytes that were
// judged; saveSettings() writes them back. The copy is on the disk only while it is read or
// written: none stays behind, a crash included. A file larger than a settings file can be
// (FileTrust::kSettingsBytes) is refused, with its size and the bound, before anything is read.
BRISKTAP_CORE_EXPORT QString settingsPath(const QSettings &store);

// Writes the values of `store`, one of openEngineSettings() or openSuiteSettings(), to its file
// through WholeFile::write(), in the settings reader's own INI form: changes that another
// program made to the file since it was read are kept, as the settings writer keeps them. A file
// that is not there yet is made for its owner alone; with `permissions` the file has them
// whether it was there or not. False, with the reason, when nothing was written (the store kept
// off its path, a file or folder others could change, another user's link on the way, a file
// that would grow past the bound its read applies, FileTrust::kSettingsBytes, a full disk, ...).
BRISKTAP_CORE_EXPORT bool saveSettings(
        QSettings &store, QString *reason,
        std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Why saveSettings() writes nothing to the file of `store`: the store was kept off its path, or
// the file or a folder on its way is one that another user could change (what was read there is
// not relied on, and what is written there could be swapped under the user). Empty when the file
// may be written.
BRISKTAP_CORE_EXPORT QString settingsWriteRefusal(const QSettings &store);

// Makes the file of `store`, one of openEngineSettings(), for its owner alone when it is not
// there yet and the folders on its way are trusted (a first start), before values are written:
// it keeps the probe's sealed link passwords, and the settings writer keeps the mode of the file
// it rewrites. Nothing else is made.
BRISKTAP_CORE_EXPORT void makeEngineSettingsFile(const QSettings &store);

// A store of the INI text `bytes`, for reading, held as the private copy of a settings file is
// (none stays on the disk); null, with the reason in `error`, when no copy can be made.
BRISKTAP_CORE_EXPORT std::unique_ptr<QSettings> settingsOfBytes(const QByteArray &bytes,
                                                                QString *error);

// Whether openEngineSettings() kept `store` off the settings path.
BRISKTAP_CORE_EXPORT bool isKeptOffItsPath(const QSettings &store);
