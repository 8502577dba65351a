/*
 * Enters by sending the key while reset is still held, and leaves through the shared exit
 * sequence.
 */
#include "pic/entry/progentryinterfacelow.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceLow::enter()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    FirstFailure first;
    powerUpProbeSupply(first, 200);
    first(sendEntryKey());
    PicDelay::wait(1);
    return first.status();
}

int ProgEntryInterfaceLow::exit()
{
    if (!m_entered)
        return 0;
    // If reset cannot be asserted, the exit sequence is skipped, yet the entry still counts as
    // ended.
    int status = resetLine(1);
    if (status == 0)
        status = exitSequence();
    m_entered = false;
    return status;
}
