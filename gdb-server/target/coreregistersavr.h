#pragma once

// The register map of an AVR core: PC, SP, SREG, the X, Y and Z pointer bytes, then the working
// registers and the general-purpose I/O registers. Its target description uses the PIC feature
// name.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersAvr : public CoreRegisters
{
public:
    explicit CoreRegistersAvr(HalvaneInterface *engine);

    QString targetFeatures() const override;
};

} // namespace brisktap
