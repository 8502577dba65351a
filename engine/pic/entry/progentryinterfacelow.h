#pragma once

#include "pic/entry/programmingentryinterface.h"

// Low-voltage entry, type 2: the part held in reset and powered, then the key. Its exit is that
// of every low-voltage type.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceLow : public ProgrammingEntryInterface
{
    Q_OBJECT
public:
    using ProgrammingEntryInterface::ProgrammingEntryInterface;

    int enter() override;
    int exit() override;
};
