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

inline bool writeRaw(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            && file.write(bytes) == bytes.size();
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
