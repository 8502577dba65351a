#pragma once

// The register map of a PIC24/dsPIC core: PC, the working registers the debug executive reports,
// SPLIM, TBLPAG and SR.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersDsPic : public CoreRegisters
{
public:
    explicit CoreRegistersDsPic(HalvaneInterface *engine);

    QString targetFeatures() const override;
};

} // namespace brisktap
