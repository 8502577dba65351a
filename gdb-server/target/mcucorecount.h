#pragma once

#include <QString>

// True when the MCU has more than one core: its MCU information lists more than one entry under
// "Cores". An MCU without pack, or without "Cores", has one core. `settingsFile` is the engine
// settings file whose pack pass phrase applies (the environment's comes first).
bool getMcuCoreCount(const QString &packsPath, const QString &mcuName,
                     const QString &settingsFile = QString());

// True when the packs describe the MCU (its pack can be read and the part is supported). Else
// `problem`, when given, says why in words for the user: no pack of the MCU's name, or the
// reason the one found cannot be used (a missing pass phrase, a pack others may change, ...).
bool isMcuSupported(const QString &packsPath, const QString &mcuName,
                    const QString &settingsFile = QString(), QString *problem = nullptr);
