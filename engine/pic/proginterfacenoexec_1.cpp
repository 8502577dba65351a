/*
 * Erases a page or programs a row by feeding the part instructions that drive its flash
 * controller. The steps share the part's registers: selectNvmController loads a0 with the
 * controller's base and s3 with the write-protect word, so it must run before the steps that store
 * through a0. A failed step doesn't stop the sequence, and its status is returned at the end.
 */
#include "proginterfacenoexec_1.h"

#include "ejtagaccess.h"
#include "firstfailure.h"
#include "picdelay.h"

namespace {
constexpr uint32_t kOpPageErase = 4;
constexpr uint32_t kOpRowProgram = 3;
} // namespace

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
    // s0 = 0xA0000000, the RAM address the row's data is taken from.
    return run({0x3C10A000, 0x36100000, 0xAC900040}); // sw s0, 0x40(a0)
}

int ProgInterfaceNoExec_1::writeNvmControl()
{
    m_ejtag->xferInstruction(0xAC850000, false); // sw a1, 0(a0)
    // The store was only queued so far; the wait must follow its execution.
    const int status = m_ejtag->queueTransfer();
    PicDelay::waitMicroseconds(10);
    return status;
}

// The unlock words, then the boot-flash write protect opened; each executed at once.
int ProgInterfaceNoExec_1::openBootFlash()
{
    return runEach({0xAC910010, 0xAC920010, 0xAC930090, 0});
}

int ProgInterfaceNoExec_1::eraseRow(uint32_t address)
{
    FirstFailure first;
    first(setupOperation(kOpPageErase));
    first(selectNvmController());
    first(openBootFlash());
    first(setAddress(address));
    first(writeNvmControl());
    first(startAndWait());
    first(endOperation());
    return first.status();
}

int ProgInterfaceNoExec_1::programRow(uint32_t address)
{
    FirstFailure first;
    first(setupOperation(kOpRowProgram));
    first(selectNvmController());
    first(openBootFlash());
    first(setAddress(address));
    first(setSourceAddress());
    first(writeNvmControl());
    first(startAndWait());
    first(endOperation());
    return first.status();
}
