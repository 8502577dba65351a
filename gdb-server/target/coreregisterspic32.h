#pragma once

// The register map of a PIC32 (MIPS32) core in the numbering of gdb's MIPS architecture: r0 to
// r31, status, lo, hi, badvaddr, cause, pc, then f0 to f31, fcsr and fir. The g reply carries
// the first 38 (the FPU's are read one by one, as a part without an FPU has none); the target
// description names gdb's MIPS features.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersPic32 : public CoreRegisters
{
public:
    explicit CoreRegistersPic32(HalvaneInterface *engine);

    QString targetFeatures() const override;
};

} // namespace brisktap
