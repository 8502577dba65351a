#pragma once

#include "pic/entry/progentryinterfacevddfirst.h"

// Vdd-first entry, type 2: type 1's, then the key.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVddFirst_2 : public ProgEntryInterfaceVddFirst
{
    Q_OBJECT
public:
    using ProgEntryInterfaceVddFirst::ProgEntryInterfaceVddFirst;

    int enter() override;
};
