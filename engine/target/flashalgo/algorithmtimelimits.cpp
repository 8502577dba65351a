/*
 * Computes how long a flash run may take, as a base time plus a share for its size, and loads
 * those figures from the settings. Limits start from the defaults, so each setting replaces one
 * figure independently.
 */
#include "target/flashalgo/algorithmtimelimits.h"

#include "base/settingsvalue.h"

#include <QSettings>

namespace {

qint64 kibibytes(quint64 bytes)
{
    // Rounds up, so a started KiB counts in full: 1 byte gives 1, 1025 bytes give 2, and 0 gives
    // 0.
    return qint64((bytes + AlgorithmTimeLimits::kBytesPerKiB - 1)
                  / AlgorithmTimeLimits::kBytesPerKiB);
}

} // namespace

qint64 AlgorithmTimeLimits::verifyLimitMs(quint64 bytes) const
{
    return verifyMs + verifyMsPerKiB * kibibytes(bytes);
}

qint64 AlgorithmTimeLimits::writeLimitMs(quint64 bytes) const
{
    // With the defaults, 65536 bytes give 30000 + 100 * 64 = 36400 ms.
    return writeMs + writeMsPerKiB * kibibytes(bytes);
}

qint64 AlgorithmTimeLimits::eraseLimitMs(quint64 sectors) const
{
    // Ten sectors give 40000 + 500 * 10 = 45000 ms by default.
    return eraseMs + eraseMsPerSector * qint64(sectors);
}

AlgorithmTimeLimits AlgorithmTimeLimits::fromSettings(QSettings &store)
{
    AlgorithmTimeLimits limits;
    store.beginGroup(QStringLiteral("FlashAlgorithm"));
    readNonNegative(store, "UnlockLimitMs", limits.unlockMs);
    readNonNegative(store, "VerifyLimitMs", limits.verifyMs);
    readNonNegative(store, "VerifyLimitMsPerKiB", limits.verifyMsPerKiB);
    readNonNegative(store, "WriteLimitMs", limits.writeMs);
    readNonNegative(store, "WriteLimitMsPerKiB", limits.writeMsPerKiB);
    readNonNegative(store, "EraseLimitMs", limits.eraseMs);
    readNonNegative(store, "EraseLimitMsPerSector", limits.eraseMsPerSector);
    store.endGroup();
    return limits;
}
