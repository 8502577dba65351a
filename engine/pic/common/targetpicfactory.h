#pragma once

#include "target/targetaccessfactory.h"

#include <QHash>

// The factory of the PIC families (architectures PIC, PIC32 and dsPIC). For the registered vendor
// the MCU name picks the form: "PIC32..." the PIC32 form, "dsPIC...", "PIC30...", "PIC33..." and
// "PIC24..." the 16-bit form, any other name the 8-bit form (letter case ignored). Another vendor
// always gets the 8-bit form.
class BRISKTAP_CORE_EXPORT TargetPicFactory : public TargetAccessFactory
{
public:
    TargetPicFactory();

    TargetAccess *create(QString vendor, QString mcuName) override;

private:
    QHash<QString, uint16_t> m_vendors;
};
