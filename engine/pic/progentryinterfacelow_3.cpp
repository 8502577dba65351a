/*
 * Enters program mode by sending the key after the reset line is set to 1 and before it returns to
 * 0. A failed step doesn't stop the sequence.
 */
#include "progentryinterfacelow_3.h"

#include "picdelay.h"

int ProgEntryInterfaceLow_3::enter()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    if (isProbePowered()) {
        first(switchSupply(true));
        PicDelay::wait(200);
    }
    first(resetLine(0));
    PicDelay::wait(30);
    first(resetLine(1));
    PicDelay::wait(2);
    first(sendEntryKey());
    PicDelay::wait(2);
    first(resetLine(0));
    PicDelay::wait(1);
    return first.status();
}
