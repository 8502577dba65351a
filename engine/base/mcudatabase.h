#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"

#include <QString>

// The MCU database carried in the engine library: one table per family, whose header line names
// that family's keys of the MCU information. The tables are resources of the library itself,
// registered when the library is loaded.
class BRISKTAP_CORE_EXPORT McuDatabase
{
public:
    // The resource path of the family's table; empty for an unknown architecture.
    static QString tablePath(TargetArchitecture architecture);
};
