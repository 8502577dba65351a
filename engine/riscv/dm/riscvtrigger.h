#pragma once

#include <cstdint>

// One trigger of the hart's trigger module as the enumeration found it.
struct RiscvTrigger
{
    // The address of a free trigger.
    static constexpr uint64_t kFree = ~uint64_t(0);

    uint8_t index = 0;
    // tdata1 type: 2 is an address/data match trigger, the only kind that holds breakpoints.
    uint8_t type = 0;
    uint64_t address = kFree;
};
