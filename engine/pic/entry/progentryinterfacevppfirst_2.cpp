/*
 * Adds the key once the part is powered, only when the inherited entry succeeded.
 */
#include "pic/entry/progentryinterfacevppfirst_2.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceVppFirst_2::enter()
{
    const int entry = ProgEntryInterfaceVppFirst::enter();
    return entry != 0 ? entry : sendEntryKey();
}
