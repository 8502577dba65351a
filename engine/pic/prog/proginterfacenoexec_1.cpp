#include "pic/prog/proginterfacenoexec_1.h"

#include "pic/pic32/ejtagaccess.h"
#include "pic/common/picdelay.h"

ProgInterfaceNoExec_1::ProgInterfaceNoExec_1(PicDeviceInfo *deviceInfo, QObject *parent,
                                             EjtagAccess *ejtag)
    : ProgInterfaceNoExec(deviceInfo, parent, ejtag)
{ }

int ProgInterfaceNoExec_1::selectNvmController()
{
    return run({0x3C04BF80, 0x34840600, // a0 = 0xBF800600
                0x34138080}); // s3 = 0x8080, the boot flash opened
}

int ProgInterfaceNoExec_1::setSourceAddress()
{
    return run({0x3C10A000, 0x36100000, 0xAC900040}); // sw s0, 0x40(a0)
}

int ProgInterfaceNoExec_1::writeNvmControl()
{
    m_ejtag->xferInstruction(0xAC850000, false); // sw a1, 0(a0)
    const int status = m_ejtag->queueTransfer();
    PicDelay::waitMicroseconds(10);
    return status;
}

// The unlock words, then the boot-flash write protect opened; each executed at once.
int ProgInterfaceNoExec_1::openBootFlash()
{
    return runEach({0xAC910010, 0xAC920010, 0xAC930090, 0});
}
