#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"

#include <QString>

class TargetAccess;

// Builds the target access object of one family from the MCU information's vendor text and the
// MCU name. One factory class per family; the engine makes one for the MCU's architecture (the
// facade's createFamilyFactory), asks it once and deletes it.
class BRISKTAP_CORE_EXPORT TargetAccessFactory
{
public:
    // A new object owned by the caller, or null when the family has no object for this MCU.
    virtual TargetAccess *create(QString vendor, QString mcuName) = 0;
    virtual ~TargetAccessFactory();
};
