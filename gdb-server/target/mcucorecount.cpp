/*
 * Answers questions about an MCU from its pack before any engine is involved: each function loads
 * the MCU's information afresh and checks that it is supported before using it.
 */
#include "target/mcucorecount.h"

#include "mcuinfo.h"

bool isMcuSupported(const QString &packsPath, const QString &mcuName, const QString &settingsFile,
                    QString *problem)
{
    McuInfo information(packsPath, nullptr, settingsFile);
    information.loadMcuInfo(mcuName, QString());
    if (information.isMcuSupported())
        return true;
    if (!problem)
        return false;
    // A pack that was found but failed to load has a reason to report; otherwise the name or the
    // path is at fault.
    if (information.isPackFound())
        *problem = QStringLiteral("cannot serve the MCU \"%1\": %2")
                           .arg(mcuName, McuInfo::getLoadProblem());
    else
        *problem = QStringLiteral("no pack describes the MCU \"%1\" in \"%2\" (--mcu, --packs)")
                           .arg(mcuName, packsPath);
    return false;
}

bool getMcuCoreCount(const QString &packsPath, const QString &mcuName, const QString &settingsFile)
{
    McuInfo information(packsPath, nullptr, settingsFile);
    information.loadMcuInfo(mcuName, QString());
    if (!information.isMcuSupported())
        return false;
    // One entry or an empty list both give false.
    return McuInfo::getValueList(QStringLiteral("Cores")).size() > 1;
}
