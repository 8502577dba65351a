#pragma once

// The regions of PIC32 targets: boot and program flash in their physical, kseg0 and kseg1 views
// and RAM in its physical, kseg0 and kseg1 views, with the peripheral registers treated as RAM.
// For the engine every view is the physical memory behind it (the flash image and the
// programming executive know only physical addresses); code addresses stay as gdb gives them,
// since the core's instruction breakpoints compare the virtual addresses it executes.
// gdb's 32-bit MIPS holds the kseg addresses (from 0x80000000) sign-extended to 64 bits, so the
// memory map gives them that way; in packets it sends them as 32 bits or sign-extended, and
// both are taken.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsPic32 : public BrisktapMemoryRegions
{
public:
    explicit BrisktapMemoryRegionsPic32(HalvaneInterface *engine);

    uint64_t gdbAddress(uint32_t address) const override;
};
