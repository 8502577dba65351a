#pragma once

// The register map of an AVR core in the layout of gdb's AVR architecture: r0 to r31, SREG, SP
// and PC (a byte address in program memory, four bytes), 39 bytes in "g". gdb's AVR
// architecture takes no registers from a target description, so the description lists none.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersAvr : public CoreRegisters
{
public:
    // `described`: the part's register description, whose numbers the engine reads the
    // registers by (see numberByDescribedNames).
    explicit CoreRegistersAvr(HalvaneInterface *engine,
                              const QList<DescribedRegister> &described = {});

    QString targetFeatures() const override;
};

} // namespace brisktap
