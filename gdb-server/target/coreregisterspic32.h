#pragma once

// The register map of a PIC32 (MIPS32) core: the general and CP0 registers, then the FPU's. The g
// reply carries both groups.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersPic32 : public CoreRegisters
{
public:
    explicit CoreRegistersPic32(HalvaneInterface *engine);

    QString targetFeatures() const override;
};

} // namespace brisktap
