/*
 * Enters with an extra reset pulse after Vpp and then clocks in two zero words. Re-entry repeats
 * only a pulse, so it depends on the supply and Vpp that an earlier entry left on.
 */
#include "pic/entry/progentryinterfacevddfirst_3.h"

#include "base/firstfailure.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/targetprotocol.h"
#include "pic/common/picdelay.h"
#include "base/statustable.h"

int ProgEntryInterfaceVddFirst_3::enter()
{
    const int powered = supplyThenVpp();
    if (powered != 0)
        return powered;
    const int release = resetLine(0);
    PicDelay::wait(5);
    const int hold = resetLine(1);
    PicDelay::wait(1);
    const int secondRelease = resetLine(0);
    PicDelay::wait(5);
    // All three reset steps have run by now. Statuses 0, 5, 7 give 5, and the key sequence is then
    // not sent.
    const int reset = firstFailure(firstFailure(release, hold), secondRelease);
    if (reset != 0)
        return reset;
    return sendKeySequence();
}

int ProgEntryInterfaceVddFirst_3::sendKeySequence()
{
    configureIcsp(4, 24, 20, 7, 1);
    auto transfer = makeProtocolTransfer1(0, 4);
    // Both zero words travel in one transfer, so they succeed or fail under a single status.
    transfer->addRequest(12, 0, 0);
    transfer->addRequest(12, 0, 0);
    return m_protocol ? m_protocol->enqueue(transfer, true) : int(Status::Failed);
}

int ProgEntryInterfaceVddFirst_3::reenterProgrammingMode()
{
    // The two pin writes come before the pulse, and a failure in them does not prevent it.
    int pins = writePins(2, 2, 2, 0);
    pins = firstFailure(pins, writePins(1, 1, 1, 0));
    const int hold = resetLine(1);
    PicDelay::wait(1);
    const int release = resetLine(0);
    PicDelay::wait(5);
    return firstFailure(firstFailure(pins, hold), release);
}
