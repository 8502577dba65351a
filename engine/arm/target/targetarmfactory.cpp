/*
 * Turns a vendor text and an MCU name into a newly built target object in two lookups joined by a
 * family name string. The constructor fills the vendor table, familyName reduces both texts to
 * that string, and create looks the string up in a table of constructor functions. A family
 * therefore needs the same spelling in both places, or create logs it and returns null. The
 * factory keeps no reference to the objects it makes.
 */
#include "arm/target/targetarmfactory.h"

#include "arm/vendors/cec.h"
#include "arm/vendors/fm.h"
#include "arm/vendors/gigadevice.h"
#include "arm/vendors/kinetis.h"
#include "base/logging.h"
#include "arm/vendors/msp.h"
#include "arm/vendors/nuvoton.h"
#include "arm/vendors/psoc.h"
#include "arm/vendors/renesas.h"
#include "arm/vendors/sam.h"
#include "arm/vendors/silabs.h"
#include "arm/vendors/stm.h"
#include "arm/vendors/stm_l0xx_l1xx.h"
#include "arm/vendors/tiva.h"
#include "arm/vendors/toshiba.h"
#include "arm/vendors/xmc.h"

namespace {

using Maker = TargetAccess *(*)(const QString &mcuName, const QString &vendor);

// Gives each family constructor the same plain function signature, so that they fit in one table.
// The MCU name comes first here, the reverse of the order in create.
template<typename Family> TargetAccess *make(const QString &mcuName, const QString &vendor)
{
    return new Family(mcuName, vendor);
}

} // namespace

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
    // An unknown vendor text reads as 0, which no enumerator uses since they start at 1, so it
    // reaches the default branch and yields an empty name.
    switch (m_vendors.value(vendor, 0)) {
    case ST:
        return startsWith("STM32L0") || startsWith("STM32L1") ? QStringLiteral("STM_L0XX_L1XX")
                                                              : QStringLiteral("STM");
    case TI:
        // The vendor texts "TI" and "MSP" both arrive here, so the name prefix alone decides: a
        // name starting with "MSP" gives MSP, any other gives Tiva.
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

// The caller takes over the returned object. The MCU information must already be loaded, because
// the ARM base class reads it while the object is constructed.
TargetAccess *TargetArmFactory::create(QString vendor, QString mcuName)
{
    const QString family = familyName(vendor, mcuName);
    if (family.isEmpty()) {
        qCDebug(coredllCategory) << "No ARM vendor" << vendor << "for" << mcuName;
        return nullptr;
    }
    // Built once, on the first call that gets this far, and shared by all factory objects
    // afterwards.
    static const QHash<QString, Maker> makers = {
            {QStringLiteral("STM"), &make<STM>},
            {QStringLiteral("STM_L0XX_L1XX"), &make<STM_L0XX_L1XX>},
            {QStringLiteral("Kinetis"), &make<Kinetis>},
            {QStringLiteral("MSP"), &make<MSP>},
            {QStringLiteral("Tiva"), &make<Tiva>},
            {QStringLiteral("SAM"), &make<SAM>},
            {QStringLiteral("CEC"), &make<CEC>},
            {QStringLiteral("TOSHIBA"), &make<TOSHIBA>},
            {QStringLiteral("RENESAS"), &make<RENESAS>},
            {QStringLiteral("NUVOTON"), &make<NUVOTON>},
            {QStringLiteral("XMC"), &make<XMC>},
            {QStringLiteral("PSOC"), &make<PSOC>},
            {QStringLiteral("FM"), &make<FM>},
            {QStringLiteral("GIGADEVICE"), &make<GIGADEVICE>},
            {QStringLiteral("SILABS"), &make<SILABS>},
    };
    const auto maker = makers.constFind(family);
    if (maker != makers.cend())
        return (*maker)(mcuName, vendor);
    qCDebug(coredllCategory) << "The ARM family" << family << "of" << mcuName
                             << "is not part of this engine";
    return nullptr;
}
