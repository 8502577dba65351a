#pragma once

// The register map of an 8-bit PIC core. gdb has no PIC architecture; the map serves clients that
// read the PIC feature.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersPic : public CoreRegisters
{
public:
    // `described`: the part's register description, whose numbers the engine reads the
    // registers by (see numberByDescribedNames).
    explicit CoreRegistersPic(HalvaneInterface *engine,
                              const QList<DescribedRegister> &described = {});

    QString targetFeatures() const override;
};

} // namespace brisktap
