#include "target/flashalgo/algorithmtimelimits.h"

#include <QSettings>

namespace {

qint64 kibibytes(quint64 bytes)
{
    return qint64((bytes + AlgorithmTimeLimits::kBytesPerKiB - 1)
                  / AlgorithmTimeLimits::kBytesPerKiB);
}

void readMilliseconds(QSettings &store, const char *key, qint64 &ms)
{
    bool ok = false;
    const qint64 value = store.value(QLatin1String(key)).toLongLong(&ok);
    if (ok && value >= 0)
        ms = value;
}

} // namespace

qint64 AlgorithmTimeLimits::verifyLimitMs(quint64 bytes) const
{
    return verifyMs + verifyMsPerKiB * kibibytes(bytes);
}

qint64 AlgorithmTimeLimits::writeLimitMs(quint64 bytes) const
{
    return writeMs + writeMsPerKiB * kibibytes(bytes);
}

qint64 AlgorithmTimeLimits::eraseLimitMs(quint64 sectors) const
{
    return eraseMs + eraseMsPerSector * qint64(sectors);
}

AlgorithmTimeLimits AlgorithmTimeLimits::fromSettings(QSettings &store)
{
    AlgorithmTimeLimits limits;
    store.beginGroup(QStringLiteral("FlashAlgorithm"));
    readMilliseconds(store, "UnlockLimitMs", limits.unlockMs);
    readMilliseconds(store, "VerifyLimitMs", limits.verifyMs);
    readMilliseconds(store, "VerifyLimitMsPerKiB", limits.verifyMsPerKiB);
    readMilliseconds(store, "WriteLimitMs", limits.writeMs);
    readMilliseconds(store, "WriteLimitMsPerKiB", limits.writeMsPerKiB);
    readMilliseconds(store, "EraseLimitMs", limits.eraseMs);
    readMilliseconds(store, "EraseLimitMsPerSector", limits.eraseMsPerSector);
    store.endGroup();
    return limits;
}
