#pragma once

// The register map of an 8-bit PIC core. gdb has no PIC architecture; the map serves clients that
// read the PIC feature.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersPic : public CoreRegisters
{
public:
    explicit CoreRegistersPic(HalvaneInterface *engine);

    QString targetFeatures() const override;
};

} // namespace brisktap
