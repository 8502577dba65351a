#pragma once

// One region of target memory: the addresses from start up to, but not including, end. The end
// is held in 64 bits so that a region may reach the top of the 32-bit address space.

#include "target/memoryregiontype.h"

#include <cstdint>

struct MemoryRegion
{
    MemoryRegionType type = MemoryRegionType::Ram;
    uint32_t start = 0;
    uint64_t end = 0;

    bool holds(uint32_t address, uint64_t length) const
    {
        return start <= address && uint64_t(address) + length <= end;
    }
};
