#pragma once

#include "pic/entry/progentryinterfacevppfirst.h"

// Vpp-first entry, type 3: type 1's, with a hold in reset that first pulses the supply under Vpp.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVppFirst_3 : public ProgEntryInterfaceVppFirst
{
    Q_OBJECT
public:
    using ProgEntryInterfaceVppFirst::ProgEntryInterfaceVppFirst;

    int holdInReset() override;
};
