#pragma once

// An engine of its own for a test: settings in an INI file and packs in a temporary directory,
// the network link's local ports left to the system, and the fake target family when asked.

#include "faketargetaccess.h"
#include "halvane.h"
#include "loopbackhost.h"
#include "testpacks.h"

#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#include <memory>

namespace HalvaneFixture {

// An ARM part whose pack offers every operation option (unlock, CRC, sector erase), with the
// flash algorithm an ARM part is programmed with.
inline QJsonObject armPack(const char *name, const char *vendor = "ST")
{
    return {{"Name", name},          {"Architecture", "ARM"},
            {"Vendor", vendor},      {"SWD", "1"},
            {"Unlock", "1"},         {"CRC", "1"},
            {"Sector erase", "1"},   {"Base Addr", "08000000"},
            {"Flash Size", "10000"}, {"Empty word", "FFFFFFFF"},
            {"Flash algorithm", "algo.bin"}};
}

// The pack, and beside it the flash algorithm it names (the fake target family never runs it).
inline bool writePack(const QTemporaryDir &dir, const QJsonObject &pack)
{
    const QString folder = dir.filePath(QStringLiteral("packs/"));
    const QString algorithm = pack.value(QStringLiteral("Flash algorithm")).toString();
    if (!algorithm.isEmpty() && !TestPacks::writeRaw(folder + algorithm, "algorithm"))
        return false;
    return TestPacks::writePack(
            folder + pack.value(QStringLiteral("Name")).toString() + QStringLiteral(".json"),
            pack);
}

inline QString settingsFile(const QTemporaryDir &dir)
{
    return dir.filePath(QStringLiteral("engine.ini"));
}

inline void writeNetworkSettings(const QTemporaryDir &dir, const QString &broadcast = "127.0.0.1")
{
    QSettings store(settingsFile(dir), QSettings::IniFormat);
    LoopbackHost::writeNetworkLink(store, broadcast);
}

inline std::unique_ptr<Halvane> makeEngine(const QTemporaryDir &dir, bool fakeTargets = true)
{
    writeNetworkSettings(dir);
    auto engine
            = std::make_unique<Halvane>(settingsFile(dir), dir.filePath(QStringLiteral("packs")));
    if (fakeTargets)
        engine->setFactoryProvider(&FakeTargetFactory::provide);
    return engine;
}

} // namespace HalvaneFixture
