#pragma once

// One region of target memory: the addresses from start up to, but not including, end. The end
// is held in 64 bits so that a region may reach the top of the 32-bit address space.
//
// gdb's addresses are not always the engine's: a family's map may show program memory, data
// memory or EEPROM at an offset, or in more than one view. A region therefore also says where
// its first byte lies for the engine: its debug memory address (read and written with the
// region's type as the engine's memory kind) and, for flash, its address in the flash image.
// gdb counts bytes; an engine address may hold more than one (bytesPerTargetAddress), so gdb's
// offsets into such a region are divided by that count.

#include "target/memoryregiontype.h"

#include <cstdint>

struct MemoryRegion
{
    MemoryRegionType type = MemoryRegionType::Ram;
    uint32_t start = 0;
    uint64_t end = 0;
    uint32_t targetStart = 0;
    uint32_t imageStart = 0;
    uint32_t bytesPerTargetAddress = 1;

    bool holds(uint32_t address, uint64_t length) const
    {
        return start <= address && uint64_t(address) + length <= end;
    }
};

// Where a gdb address lies for the engine: the memory kind and the address the engine's debug
// memory access is given. Kind None (and the address unchanged) when no region holds the range.
struct TargetAddress
{
    MemoryRegionType kind = MemoryRegionType::None;
    uint32_t address = 0;
};
