#pragma once

#include "pic/entry/progentryinterfacelow.h"

// Low-voltage entry, type 3: a reset pulse, the key while held, then the release.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceLow_3 : public ProgEntryInterfaceLow
{
    Q_OBJECT
public:
    using ProgEntryInterfaceLow::ProgEntryInterfaceLow;

    int enter() override;
};
