#pragma once

#include "pic/prog/proginterfacenoexec.h"

// PIC32 programming without the executive on parts whose flash controller sits at 0xBF800600,
// with the source address at +0x40 and a boot-flash write protect at +0x90 that each erase and
// program opens (0x8080) after the unlock words. The control write needs no wait loop.
class BRISKTAP_CORE_EXPORT ProgInterfaceNoExec_1 : public ProgInterfaceNoExec
{
    Q_OBJECT
public:
    ProgInterfaceNoExec_1(PicDeviceInfo *deviceInfo, QObject *parent, EjtagAccess *ejtag);

    int selectNvmController() override;
    int writeNvmControl() override;
    int setSourceAddress() override;

protected:
    int openBootFlash() override;
};
