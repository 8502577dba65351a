/*
 * Brings the supply up before Vpp and takes them down in the opposite order. Derived entries reuse
 * the power-up and add their own reset pulses or keys. Exit works only after a hold in reset has
 * marked the part as entered.
 */
#include "pic/entry/progentryinterfacevddfirst.h"

#include "base/firstfailure.h"
#include "pic/common/picdelay.h"

int ProgEntryInterfaceVddFirst::supplyThenVpp()
{
    const int common = commonEntry();
    if (common != 0)
        return common;
    if (isProbePowered()) {
        const int supply = switchSupply(true);
        if (supply != 0)
            return supply;
    }
    PicDelay::wait(1);
    // Reset is still held here; the caller must release it.
    return setOutput(kVppOutput, true, m_vppVolts);
}

int ProgEntryInterfaceVddFirst::enter()
{
    const int powered = supplyThenVpp();
    if (powered != 0)
        return powered;
    const int release = resetLine(0);
    PicDelay::wait(1);
    return release;
}

int ProgEntryInterfaceVddFirst::exit()
{
    if (!m_entered)
        return 0;
    const int hold = resetLine(1);
    // Vpp is switched off even if the hold failed, but either failure stops the exit before the
    // supply is touched.
    const int vpp = switchVpp(false);
    if (hold != 0 || vpp != 0) {
        m_entered = false;
        return firstFailure(hold, vpp);
    }
    PicDelay::wait(1);
    if (isProbePowered()) {
        const int supply = switchSupply(false);
        if (supply != 0) {
            m_entered = false;
            return supply;
        }
    }
    PicDelay::wait(50);
    // This turns the supply back on, so the part restarts after 50 ms without power.
    const int status = exitSequence();
    m_entered = false;
    return status;
}
