/*
 * Enters without a key, by switching on the probe's supply in reset and then releasing the part.
 */
#include "pic/entry/progentryinterfacelow_2.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceLow_2::enter()
{
    const int common = commonEntry();
    if (common != 0 || !isProbePowered())
        return common;
    const int supply = switchSupply(true);
    PicDelay::wait(200);
    // A failed supply leaves reset held.
    if (supply != 0)
        return supply;
    const int release = resetLine(0);
    PicDelay::wait(200);
    return release;
}
