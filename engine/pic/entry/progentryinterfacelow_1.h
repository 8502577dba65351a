#pragma once

#include "pic/entry/progentryinterfacelow.h"

// Low-voltage entry, type 1: as type 2, with the key sent by request 12 and an extra clock.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceLow_1 : public ProgEntryInterfaceLow
{
    Q_OBJECT
public:
    using ProgEntryInterfaceLow::ProgEntryInterfaceLow;

    int sendEntryKey() override;
};
