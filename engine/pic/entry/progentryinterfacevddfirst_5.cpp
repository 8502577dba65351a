/*
 * Writes the pins after re-entry's release, passing a 50000 µs (50 ms) wait.
 */
#include "pic/entry/progentryinterfacevddfirst_5.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceVddFirst_5::afterReentryRelease()
{
    return writePins(0, 0, 0, 50000);
}
