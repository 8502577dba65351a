/*
 * Picks the class that drives a PIC from the vendor and the start of the MCU name.
 */
#include "pic/common/targetpicfactory.h"

#include "pic/common/targetaccesspic16.h"
#include "pic/pic32/targetaccesspic32.h"
#include "pic/common/targetaccesspic8.h"

TargetPicFactory::TargetPicFactory()
    : m_vendors{{QStringLiteral("Microchip"), 6265}}
{ }

TargetAccess *TargetPicFactory::create(QString vendor, QString mcuName)
{
    const auto startsWith = [&mcuName](const char *prefix) {
        return mcuName.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
    };
    // The vendor must equal a key exactly, letter case included; the number stored with it is not
    // used in the choice.
    if (m_vendors.contains(vendor)) {
        if (startsWith("PIC32"))
            return new TargetAccessPIC32(mcuName);
        if (startsWith("dsPIC") || startsWith("PIC30") || startsWith("PIC33")
            || startsWith("PIC24"))
            return new TargetAccessPIC16(mcuName);
    }
    return new TargetAccessPIC8(mcuName);
}
