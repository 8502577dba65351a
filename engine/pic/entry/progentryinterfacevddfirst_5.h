#pragma once

#include "pic/entry/progentryinterfacevddfirst_4.h"

// Vdd-first entry, type 5: type 4's entry; its re-entry also drives the pins after the release.
class BRISKTAP_CORE_EXPORT ProgEntryInterfaceVddFirst_5 : public ProgEntryInterfaceVddFirst_4
{
    Q_OBJECT
public:
    using ProgEntryInterfaceVddFirst_4::ProgEntryInterfaceVddFirst_4;

protected:
    int afterReentryRelease() override;
};
