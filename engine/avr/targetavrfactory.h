#pragma once

#include "target/targetaccessfactory.h"

// The factory of architecture AVR: one target access class for every vendor.
class BRISKTAP_CORE_EXPORT TargetAvrFactory : public TargetAccessFactory
{
public:
    TargetAccess *create(QString vendor, QString mcuName) override;
};
