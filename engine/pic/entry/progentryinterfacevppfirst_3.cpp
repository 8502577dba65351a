/*
 * Replaces the hold with one that briefly powers the part under Vpp, then restores the state the
 * inherited enter expects.
 */
#include "pic/entry/progentryinterfacevppfirst_3.h"

#include "pic/common/picdelay.h"

int ProgEntryInterfaceVppFirst_3::holdInReset()
{
    FirstFailure first;
    first(ProgrammingEntryInterface::holdInReset());
    first(setOutput(kVppOutput, true, m_vppVolts));
    first(resetLine(0));
    PicDelay::wait(1);
    // Uses the voltage that enter's check has just measured.
    first(setOutput(kSupplyOutput, true, m_measuredVolts));
    PicDelay::wait(1);
    first(switchSupply(false));
    PicDelay::wait(1);
    first(switchVpp(false));
    first(resetLine(1));
    PicDelay::wait(1);
    return first.status();
}
