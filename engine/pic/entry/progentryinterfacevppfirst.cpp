/*
 * Raises Vpp while the part has no supply, releases reset, and only then powers it. Exit removes
 * the supply first, so the part is unpowered when Vpp falls.
 */
#include "pic/entry/progentryinterfacevppfirst.h"

#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

int ProgEntryInterfaceVppFirst::enter()
{
    const int voltage = checkTargetVoltage();
    if (voltage != 0)
        return voltage;
    // This must follow the voltage check, which refreshes the supply flag, and precede the first
    // output change.
    if (!isProbePowered())
        return Status::PowerSuppliedExternally;
    // Virtual, so a derived entry can pulse the supply first; it must end with reset held and the
    // supply off.
    const int hold = holdInReset();
    if (hold != 0)
        return hold;
    const int vpp = setOutput(kVppOutput, true, m_vppVolts);
    if (vpp != 0)
        return vpp;
    const int release = resetLine(0);
    if (release != 0)
        return release;
    PicDelay::wait(50);
    const int supply = switchSupply(true);
    PicDelay::wait(50);
    return supply;
}

int ProgEntryInterfaceVppFirst::exit()
{
    if (!m_entered)
        return 0;
    if (isProbePowered()) {
        const int supply = switchSupply(false);
        if (supply != 0) {
            m_entered = false;
            return supply;
        }
    }
    PicDelay::wait(50);
    int status = resetLine(1);
    if (status == 0) {
        PicDelay::wait(1);
        // Drops Vpp, releases reset and powers the part again.
        status = exitSequence();
    }
    m_entered = false;
    return status;
}
