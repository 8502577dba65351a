#pragma once

#include "pic/entry/progentryinterfacevddfirst.h"

// Vdd-first entry, type 3: supply, Vpp, a reset pulse, then the key sequence. The base of the
// Vdd-first types that also re-enter program mode between steps.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVddFirst_3 : public ProgEntryInterfaceVddFirst
{
    Q_OBJECT
public:
    using ProgEntryInterfaceVddFirst::ProgEntryInterfaceVddFirst;

    int enter() override;
    int sendKeySequence() override;
    int reenterProgrammingMode() override;
};
