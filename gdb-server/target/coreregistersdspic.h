#pragma once

// The register map of a PIC24/dsPIC core: PC, the working registers the debug executive reports,
// SPLIM, TBLPAG and SR.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersDsPic : public CoreRegisters
{
public:
    // `described`: the part's register description, whose numbers the engine reads the
    // registers by (see numberByDescribedNames).
    explicit CoreRegistersDsPic(HalvaneInterface *engine,
                                const QList<DescribedRegister> &described = {});

    QString targetFeatures() const override;
};

} // namespace brisktap
