/*
 * Two ways into program mode that share the supply and reset steps but differ in the key: enter()
 * sends kKeyWord + 1 under an ICSP configuration of its own, while re-entry uses sendEntryKey()
 * and ends with a longer wait. Both run on after a failed step and report the failure at the end.
 */
#include "progentryinterfacevddfirst_4.h"

#include "picdelay.h"

int ProgEntryInterfaceVddFirst_4::enter()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    if (isProbePowered()) {
        first(switchSupply(true));
        PicDelay::wait(50);
    }
    first(resetLine(0));
    PicDelay::wait(30);
    first(resetLine(1));
    PicDelay::wait(2);
    configureIcsp(0, 32, 20, 7, 1);
    first(sendWord(4, 12, kKeyWord + 1));
    PicDelay::wait(2);
    first(resetLine(0));
    PicDelay::wait(1);
    return first.status();
}

int ProgEntryInterfaceVddFirst_4::reenterProgrammingMode()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    if (isProbePowered()) {
        first(switchSupply(true));
        PicDelay::wait(50);
    }
    first(resetLine(0));
    PicDelay::wait(30);
    first(resetLine(1));
    PicDelay::wait(2);
    first(sendEntryKey());
    PicDelay::wait(2);
    first(resetLine(0));
    first(afterReentryRelease());
    PicDelay::wait(100);
    return first.status();
}

// Adds no step here; the re-entry records a non-zero status and still waits.
int ProgEntryInterfaceVddFirst_4::afterReentryRelease()
{
    return 0;
}
