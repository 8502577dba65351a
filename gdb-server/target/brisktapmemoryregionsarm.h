#pragma once

// The regions of ARM and RISC-V targets (and of any architecture without a form of its own): the
// MCU information's "Memory map" when it has one; otherwise flash, RAM and the peripheral space
// from its addresses and sizes, and on Cortex-M the system space.
//
// A Cortex-M breakpoint unit (FPB) compares instruction addresses, which are halfword aligned:
// revision 1 the word and the halfword in it, revision 2 address bits 31:1. No instruction is
// fetched from the system space (0xE0000000 and above, execute-never on every M-profile core),
// so no breakpoint is held there; revision 1 reaches only the code region below 0x20000000,
// which the engine checks against the unit it finds. A RISC-V trigger holds any address.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsArm : public BrisktapMemoryRegions
{
public:
    explicit BrisktapMemoryRegionsArm(HalvaneInterface *engine);

    bool holdsHardwareBreakpoint(uint32_t address) const override;

private:
    bool m_cortexM = false;
};
