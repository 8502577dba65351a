#pragma once

#include "pic/entry/programmingentryinterface.h"

// Vdd-first entry, type 1: supply, then Vpp at the entry voltage, then the release; no key.
// Its exit is that of every Vdd-first type.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVddFirst : public ProgrammingEntryInterface
{
    Q_OBJECT
public:
    using ProgrammingEntryInterface::ProgrammingEntryInterface;

    int enter() override;
    int exit() override;

protected:
    // The common steps, the supply (probe-powered), 1 ms, then Vpp at the entry voltage; a
    // failure is returned at once.
    int supplyThenVpp();
};
