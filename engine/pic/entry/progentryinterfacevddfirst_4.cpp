/*
 * Enters and re-enters with a key inside a reset pulse, without raising Vpp. The key sequence is
 * still the inherited one.
 */
#include "pic/entry/progentryinterfacevddfirst_4.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceVddFirst_4::enter()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    powerUpProbeSupply(first, 50);
    keyInsideResetPulse(first, [this] {
        configureIcsp(0, 32, 20, 7, 1);
        // Adding 1 turns the base key 0x4D434850 into 0x4D434851.
        return sendWord(4, 12, kKeyWord + 1);
    });
    PicDelay::wait(1);
    return first.status();
}

int ProgEntryInterfaceVddFirst_4::reenterProgrammingMode()
{
    // The hold inside this call cuts a probe supply, so re-entry is a full power cycle.
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    powerUpProbeSupply(first, 50);
    keyInsideResetPulse(first, [this] { return sendEntryKey(); });
    first(afterReentryRelease());
    PicDelay::wait(100);
    return first.status();
}

int ProgEntryInterfaceVddFirst_4::afterReentryRelease()
{
    return 0;
}
