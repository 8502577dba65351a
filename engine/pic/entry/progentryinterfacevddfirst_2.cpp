/*
 * Adds the key after the release, only when the inherited entry succeeded.
 */
#include "pic/entry/progentryinterfacevddfirst_2.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceVddFirst_2::enter()
{
    const int entry = ProgEntryInterfaceVddFirst::enter();
    return entry != 0 ? entry : sendEntryKey();
}
