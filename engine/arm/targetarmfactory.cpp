/*
 * Turns a vendor and MCU name into a new target object in two lookups. The vendor string selects a
 * vendor constant, and prefixes of the MCU name then settle the family where a vendor has several.
 * The family name is the key to a table of makers that construct the target. An unknown vendor or
 * a family without a maker ends in a debug log line and null.
 */
#include "targetarmfactory.h"

#include "cec.h"
#include "fm.h"
#include "gigadevice.h"
#include "kinetis.h"
#include "logging.h"
#include "msp.h"
#include "nuvoton.h"
#include "psoc.h"
#include "renesas.h"
#include "sam.h"
#include "silabs.h"
#include "stm.h"
#include "stm_l0xx_l1xx.h"
#include "tiva.h"
#include "toshiba.h"
#include "xmc.h"

#include <functional>

// Keys are matched exactly, including case. "TI" and "MSP" share one constant, so either vendor
// string leads to the same choice by MCU name.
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
    // Case matters here: "stm32l053" would miss the "STM32L0" prefix and fall through to STM.
    const auto startsWith = [&mcuName](const char *prefix) {
        return mcuName.startsWith(QLatin1String(prefix), Qt::CaseSensitive);
    };
    // An unlisted vendor reads as 0 and reaches the default, which holds only while no vendor
    // constant is 0.
    switch (m_vendors.value(vendor, 0)) {
    case ST:
        return startsWith("STM32L0") || startsWith("STM32L1") ? QStringLiteral("STM_L0XX_L1XX")
                                                              : QStringLiteral("STM");
    case TI:
        // The MCU name decides, not the vendor string: vendor "MSP" with a name starting "TM4C"
        // still gives Tiva.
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
    using Maker = std::function<TargetAccess *(const QString &, const QString &)>;
    // Built once, on the first call, and shared by later ones. Keys must match the spelling
    // familyName returns, mixed case included ("Kinetis" but "TOSHIBA").
    static const QHash<QString, Maker> makers = {
            {QStringLiteral("STM"), [](auto &m, auto &v) { return new STM(m, v); }},
            {QStringLiteral("STM_L0XX_L1XX"),
             [](auto &m, auto &v) { return new STM_L0XX_L1XX(m, v); }},
            {QStringLiteral("Kinetis"), [](auto &m, auto &v) { return new Kinetis(m, v); }},
            {QStringLiteral("MSP"), [](auto &m, auto &v) { return new MSP(m, v); }},
            {QStringLiteral("Tiva"), [](auto &m, auto &v) { return new Tiva(m, v); }},
            {QStringLiteral("SAM"), [](auto &m, auto &v) { return new SAM(m, v); }},
            {QStringLiteral("CEC"), [](auto &m, auto &v) { return new CEC(m, v); }},
            {QStringLiteral("TOSHIBA"), [](auto &m, auto &v) { return new TOSHIBA(m, v); }},
            {QStringLiteral("RENESAS"), [](auto &m, auto &v) { return new RENESAS(m, v); }},
            {QStringLiteral("NUVOTON"), [](auto &m, auto &v) { return new NUVOTON(m, v); }},
            {QStringLiteral("XMC"), [](auto &m, auto &v) { return new XMC(m, v); }},
            {QStringLiteral("PSOC"), [](auto &m, auto &v) { return new PSOC(m, v); }},
            {QStringLiteral("FM"), [](auto &m, auto &v) { return new FM(m, v); }},
            {QStringLiteral("GIGADEVICE"), [](auto &m, auto &v) { return new GIGADEVICE(m, v); }},
            {QStringLiteral("SILABS"), [](auto &m, auto &v) { return new SILABS(m, v); }},
    };
    const auto maker = makers.constFind(family);
    // Makers take the MCU name first and the vendor second, the reverse of this method's own
    // parameters; both are strings, so a swap would still compile.
    if (maker != makers.cend())
        return (*maker)(mcuName, vendor);
    // Reached only if familyName gains a family that has no entry in the table above.
    qCDebug(coredllCategory) << "The ARM family" << family << "of" << mcuName
                             << "is not part of this engine";
    return nullptr;
}
