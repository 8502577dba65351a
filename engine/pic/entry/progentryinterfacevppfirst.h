#pragma once

#include "pic/entry/programmingentryinterface.h"

// Vpp-first entry, type 1: held in reset with the supply off, Vpp raised, released, then the
// supply. Refused (11) on a target powered from outside, whose supply the probe cannot hold off.
// Its exit is that of every Vpp-first type.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVppFirst : public ProgrammingEntryInterface
{
    Q_OBJECT
public:
    using ProgrammingEntryInterface::ProgrammingEntryInterface;

    int enter() override;
    int exit() override;
};
