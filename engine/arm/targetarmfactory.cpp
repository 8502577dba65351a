#include "targetarmfactory.h"

#include "kinetis.h"
#include "logging.h"
#include "stm.h"
#include "stm_l0xx_l1xx.h"

TargetArmFactory::TargetArmFactory()
    : m_vendors{{QStringLiteral("ST"), ST},
                {QStringLiteral("TI"), TI},
                {QStringLiteral("MSP"), TI},
                {QStringLiteral("Microchip"), Microchip},
                {QStringLiteral("NXP"), NXP},
                {QStringLiteral("Toshiba"), Toshiba},
                {QStringLiteral("Renesas"), Renesas},
                {QStringLiteral("Nuvoton"), Nuvoton},
                {QStringLiteral("Infineon"), Infineon},
                {QStringLiteral("GigaDevice"), GigaDevice},
                {QStringLiteral("Silicon Labs"), SiliconLabs}}
{ }

QString TargetArmFactory::familyName(const QString &vendor, const QString &mcuName) const
{
    const auto startsWith = [&mcuName](const char *prefix) {
        return mcuName.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
    };
    switch (m_vendors.value(vendor, 0)) {
    case ST:
        return startsWith("STM32L0") || startsWith("STM32L1") ? QStringLiteral("STM_L0XX_L1XX")
                                                              : QStringLiteral("STM");
    case TI:
        return startsWith("MSP") ? QStringLiteral("MSP") : QStringLiteral("Tiva");
    case Microchip:
        return startsWith("ATSAM") || startsWith("PIC32CX") ? QStringLiteral("SAM")
                                                            : QStringLiteral("CEC");
    case NXP:
        return QStringLiteral("Kinetis");
    case Toshiba:
        return QStringLiteral("TOSHIBA");
    case Renesas:
        return QStringLiteral("RENESAS");
    case Nuvoton:
        return QStringLiteral("NUVOTON");
    case Infineon:
        if (startsWith("XMC"))
            return QStringLiteral("XMC");
        if (startsWith("CY8C4"))
            return QStringLiteral("PSOC");
        if (startsWith("CY9") || startsWith("S6E"))
            return QStringLiteral("FM");
        return QStringLiteral("GIGADEVICE");
    case GigaDevice:
        return QStringLiteral("GIGADEVICE");
    case SiliconLabs:
        return QStringLiteral("SILABS");
    default:
        return QString();
    }
}

TargetAccess *TargetArmFactory::create(QString vendor, QString mcuName)
{
    const QString family = familyName(vendor, mcuName);
    if (family.isEmpty()) {
        qCDebug(coredllCategory) << "No ARM vendor" << vendor << "for" << mcuName;
        return nullptr;
    }
    if (family == QLatin1String("STM"))
        return new STM(mcuName, vendor);
    if (family == QLatin1String("Kinetis"))
        return new Kinetis(mcuName, vendor);
    if (family == QLatin1String("STM_L0XX_L1XX"))
        return new STM_L0XX_L1XX(mcuName, vendor);
    // Each further family class is constructed here with (mcuName, vendor) as it joins the
    // engine.
    qCDebug(coredllCategory) << "The ARM family" << family << "of" << mcuName
                             << "is not part of this engine";
    return nullptr;
}
