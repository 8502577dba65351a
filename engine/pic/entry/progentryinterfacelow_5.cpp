/*
 * Extends the inherited entry with a reconfigured zero word, sent only if that entry succeeded.
 */
#include "pic/entry/progentryinterfacelow_5.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceLow_5::enter()
{
    const int entry = ProgEntryInterfaceLow_3::enter();
    if (entry != 0)
        return entry;
    configureIcsp(4, 16, 4, 7, 1);
    return sendWord(2, 12, 0);
}
