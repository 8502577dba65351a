#pragma once

#include "pic/debug/debugcommand.h"

// The executive of PIC12/PIC16 parts: two address bytes, the breakpoint word 0x0003, data and
// debug RAM in one space, and a PC answer of low byte, high byte and a spare byte.
class BRISKTAP_CORE_EXPORT Debug16F : public DebugCommand
{
public:
    explicit Debug16F(PicDeviceInfo *device);

    int readPC(uint32_t *pc) override;
};
