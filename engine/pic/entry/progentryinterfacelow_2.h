#pragma once

#include "pic/entry/progentryinterfacelow.h"

// Low-voltage entry, type 4: no key; the part is powered up in reset and released. A target
// powered from outside is left held in reset.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceLow_2 : public ProgEntryInterfaceLow
{
    Q_OBJECT
public:
    using ProgEntryInterfaceLow::ProgEntryInterfaceLow;

    int enter() override;
};
