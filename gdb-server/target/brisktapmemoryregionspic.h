#pragma once

// The regions of PIC and dsPIC targets, whose debug executive maps program flash at 0x10000000
// and data memory from 0. For the engine, program memory starts at 0 in its own address units
// (in the flash image as in the executive's program-memory access): gdb's byte offsets into the
// flash view are divided by the part's bytes per address (two on PIC24/dsPIC, whose
// instructions take two addresses and four image bytes with the unused high byte), so gdb
// addresses there should be aligned to it. Data memory is where gdb sees it. Code addresses are
// program-memory addresses (what the program counter holds), given in the flash view or as they
// are. The debug executive writes program flash itself, row by row. The executive's breakpoint
// registers compare the program counter, so they hold only program-memory addresses, in the
// flash view or as they are: nothing beyond the view.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsPic : public BrisktapMemoryRegions
{
public:
    static constexpr uint32_t kProgramView = 0x10000000;

    explicit BrisktapMemoryRegionsPic(HalvaneInterface *engine);

    uint32_t codeAddress(uint32_t address) const override;
    bool holdsHardwareBreakpoint(uint32_t address) const override;
    bool writesFlashWhileDebugging() const override;
};
