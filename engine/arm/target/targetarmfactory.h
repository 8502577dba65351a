#pragma once

#include "target/targetaccessfactory.h"

#include <QHash>
#include <QString>

// The factory of the ARM families: the MCU information's vendor text picks a vendor, the MCU name
// the family class within it. Vendor texts and name prefixes compare with letter case.
class BRISKTAP_CORE_EXPORT TargetArmFactory : public TargetAccessFactory
{
public:
    enum Vendor : int {
        ST = 1,
        TI = 2,
        Microchip = 3,
        NXP = 4,
        Toshiba = 10,
        Renesas = 11,
        Nuvoton = 12,
        Infineon = 13,
        GigaDevice = 14,
        SiliconLabs = 15,
    };

    TargetArmFactory();

    // The family object for the MCU, or null when the vendor text is not known.
    TargetAccess *create(QString vendor, QString mcuName) override;

    // The name of the family class that serves the MCU; empty for an unknown vendor text.
    QString familyName(const QString &vendor, const QString &mcuName) const;

private:
    QHash<QString, int> m_vendors;
};
