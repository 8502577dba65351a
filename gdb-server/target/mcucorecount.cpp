#include "target/mcucorecount.h"

#include "mcuinfo.h"

bool isMcuSupported(const QString &packsPath, const QString &mcuName, const QString &settingsFile)
{
    McuInfo information(packsPath, nullptr, settingsFile);
    information.loadMcuInfo(mcuName, QString());
    return information.isMcuSupported();
}

bool getMcuCoreCount(const QString &packsPath, const QString &mcuName, const QString &settingsFile)
{
    McuInfo information(packsPath, nullptr, settingsFile);
    information.loadMcuInfo(mcuName, QString());
    if (!information.isMcuSupported())
        return false;
    return McuInfo::getValueList(QStringLiteral("Cores")).size() > 1;
}
