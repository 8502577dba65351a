#pragma once

#include "pic/entry/progentryinterfacevppfirst.h"

// Vpp-first entry, type 2: type 1's, then the key.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVppFirst_2 : public ProgEntryInterfaceVppFirst
{
    Q_OBJECT
public:
    using ProgEntryInterfaceVppFirst::ProgEntryInterfaceVppFirst;

    int enter() override;
};
