#include "pic/entry/progentryinterfacevddfirst_3.h"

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
    if ((release | hold | secondRelease) != 0)
        return release | hold | secondRelease;
    return sendKeySequence();
}

int ProgEntryInterfaceVddFirst_3::sendKeySequence()
{
    configureIcsp(4, 24, 20, 7, 1);
    auto transfer = makeProtocolTransfer1(0, 4);
    transfer->addRequest(12, 0, 0);
    transfer->addRequest(12, 0, 0);
    return m_protocol ? m_protocol->enqueue(transfer, true) : int(Status::Failed);
}

int ProgEntryInterfaceVddFirst_3::reenterProgrammingMode()
{
    const int pins = writePins(2, 2, 2, 0) | writePins(1, 1, 1, 0);
    const int hold = resetLine(1);
    PicDelay::wait(1);
    const int release = resetLine(0);
    PicDelay::wait(5);
    return pins | hold | release;
}
