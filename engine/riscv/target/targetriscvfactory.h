#pragma once

#include "target/targetaccessfactory.h"

// The factory of the RISC-V family: one target access class serves every part; the vendor text
// is not used.
class BRISKTAP_CORE_EXPORT TargetRISCVFactory : public TargetAccessFactory
{
public:
    TargetAccess *create(QString vendor, QString mcuName) override;
};
