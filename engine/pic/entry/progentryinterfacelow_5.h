#pragma once

#include "pic/entry/progentryinterfacelow_3.h"

// Low-voltage entry, type 5: type 3's, then one 16-bit zero word.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceLow_5 : public ProgEntryInterfaceLow_3
{
    Q_OBJECT
public:
    using ProgEntryInterfaceLow_3::ProgEntryInterfaceLow_3;

    int enter() override;
};
