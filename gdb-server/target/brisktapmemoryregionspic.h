#pragma once

// The regions of PIC and dsPIC targets, whose debug executive maps program flash at 0x10000000
// and data memory from 0. For the engine, program memory starts at 0 (its own address units,
// in the flash image as in the executive's program-memory access) and data memory is where
// gdb sees it. Code addresses are program-memory addresses (what the program counter holds),
// given either in the flash view or as they are. The debug executive writes program flash
// itself, row by row.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsPic : public BrisktapMemoryRegions
{
public:
    static constexpr uint32_t kProgramView = 0x10000000;

    BrisktapMemoryRegionsPic();

    uint32_t codeAddress(uint32_t address) const override;
    bool writesFlashWhileDebugging() const override;
};
