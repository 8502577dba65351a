/*
 * Enters by powering the part, then sending the overridable key step inside a reset pulse rather
 * than before any release.
 */
#include "pic/entry/progentryinterfacelow_3.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceLow_3::enter()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    powerUpProbeSupply(first, 200);
    keyInsideResetPulse(first, [this] { return sendEntryKey(); });
    PicDelay::wait(1);
    return first.status();
}
