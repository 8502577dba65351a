#pragma once

#include "pic/entry/progentryinterfacevddfirst_3.h"

// Vdd-first entry, type 4: powered up in reset, a reset pulse, then the key 0x4D434851 and the
// release. Its re-entry sends the base key.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVddFirst_4 : public ProgEntryInterfaceVddFirst_3
{
    Q_OBJECT
public:
    using ProgEntryInterfaceVddFirst_3::ProgEntryInterfaceVddFirst_3;

    int enter() override;
    int reenterProgrammingMode() override;

protected:
    // What re-entry does right after its last release (type 5 drives the pins).
    virtual int afterReentryRelease();
};
