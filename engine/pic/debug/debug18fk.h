#pragma once

#include "pic/debug/debugcommand.h"

// The executive of PIC18 parts and of the PIC24/dsPIC parts without the mailbox executive:
// three program-address bytes, the breakpoint word 0x00E0, and a PC answer of the upper, high
// and low bytes and a spare byte.
class BRISKTAP_CORE_EXPORT Debug18FK : public DebugCommand
{
public:
    explicit Debug18FK(PicDeviceInfo *device);

    int readPC(uint32_t *pc) override;
};
