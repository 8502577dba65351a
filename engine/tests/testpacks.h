#pragma once

// Test packs: MCU information enciphered under a test pass phrase, written below a temporary
// packs directory, and loaded through McuInfo as the engine loads them.

#include "mcuinfo.h"
#include "packwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

namespace TestPacks {

inline const QByteArray kPassPhrase = "Test-Phrase-0123";

// Call once per test process before any pack is read.
inline void useTestPassPhrase()
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("BRISKTAP_PACK_PASSPHRASE", kPassPhrase);
}

// The mode the engine takes a pack file and a packs folder in: writable by the owner alone.
// Set on what the tests write and copy, as the sources (0664 from a release archive) and the
// umask (002 where each user has a group of their own) may give the group write.
constexpr QFileDevice::Permissions kFileMode = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ReadGroup | QFileDevice::ReadOther;
constexpr QFileDevice::Permissions kFolderMode = kFileMode | QFileDevice::ExeOwner
        | QFileDevice::ExeGroup | QFileDevice::ExeOther;

// Makes the folder `path` and those above it that are missing, each in kFolderMode.
inline bool makeFolder(const QString &path)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
         !QFileInfo::exists(folder); folder = QFileInfo(folder).path())
        missing.prepend(folder);
    for (const QString &folder : std::as_const(missing)) {
        if (!QDir().mkdir(folder) || !QFile::setPermissions(folder, kFolderMode))
            return false;
    }
    return QFileInfo(path).isDir();
}

inline bool writeRaw(const QString &path, const QByteArray &bytes)
{
    if (!makeFolder(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size() && file.setPermissions(kFileMode);
}

// Copies the fixture `source` to `destination` (a file path) in kFileMode, whatever mode the
// source has: a plain copy keeps it.
inline bool copyFile(const QString &source, const QString &destination)
{
    if (!makeFolder(QFileInfo(destination).absolutePath()))
        return false;
    QFile::remove(destination);
    return QFile::copy(source, destination) && QFile::setPermissions(destination, kFileMode);
}

inline bool writePack(const QString &path, const QByteArray &json,
                      const QByteArray &passPhrase = kPassPhrase)
{
    const QByteArray pack = PackWriter::encrypt(json, passPhrase);
    return !pack.isEmpty() && writeRaw(path, pack);
}

inline bool writePack(const QString &path, const QJsonObject &information)
{
    return writePack(path, QJsonDocument(information).toJson(QJsonDocument::Compact));
}

// Writes `information` as the pack of its "Name" in `packsDir` and makes it the process's MCU
// information. True when the pack was found and read.
inline bool loadInformation(const QString &packsDir, const QJsonObject &information)
{
    const QString name = information.value(QStringLiteral("Name")).toString();
    if (!writePack(packsDir + QLatin1Char('/') + name + QStringLiteral(".json"), information))
        return false;
    McuInfo info(packsDir);
    info.loadMcuInfo(name);
    return info.isMcuSupported();
}

} // namespace TestPacks
