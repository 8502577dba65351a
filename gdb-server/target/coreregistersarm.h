#pragma once

// The register map of an ARM Cortex-M core. GDB numbers 0 to 16 are r0 to r15 and xpsr, the
// layout of gdb's g packet for M-profile cores; engine numbers are the debug core register
// selector's (xPSR is 16, and register 20 holds CONTROL, FAULTMASK, BASEPRI and PRIMASK in its
// bytes 3 to 0).

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersArm : public CoreRegisters
{
public:
    explicit CoreRegistersArm(HalvaneInterface *engine);

    QString targetFeatures() const override;
};

} // namespace brisktap
