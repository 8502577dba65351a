#pragma once

#include "base/brisktapcore_global.h"

#include <QtGlobal>

class QSettings;

// How long the target code waits for a flash operation it started on the part. Each limit is a
// base plus a share that grows with the work of the run (bytes checked or programmed, sectors
// erased), so a large part on a slow link is not cut off by a limit sized for a small one.
// The values come from the engine's settings, group "FlashAlgorithm"; absent or negative values
// keep the defaults.
struct BRISKTAP_CORE_EXPORT AlgorithmTimeLimits
{
    static constexpr qint64 kBytesPerKiB = 1024;

    qint64 unlockMs = 10000;
    qint64 verifyMs = 20000;
    qint64 verifyMsPerKiB = 100;
    qint64 writeMs = 30000;
    qint64 writeMsPerKiB = 100;
    qint64 eraseMs = 40000;
    qint64 eraseMsPerSector = 500;

    // A CRC run over `bytes` of flash.
    qint64 verifyLimitMs(quint64 bytes) const;
    // A programming run of `bytes`.
    qint64 writeLimitMs(quint64 bytes) const;
    // An erase run of `sectors` sectors.
    qint64 eraseLimitMs(quint64 sectors) const;

    static AlgorithmTimeLimits fromSettings(QSettings &store);
};
