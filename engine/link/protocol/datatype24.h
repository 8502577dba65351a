#pragma once

#include <cstdint>

// A 24-bit word of the non-ARM targets (PIC24/dsPIC program memory), three bytes on the wire.
struct DataType24
{
    static constexpr uint32_t kMask = 0xFFFFFF;

    DataType24() = default;
    DataType24(uint32_t word)
        : value(word & kMask)
    { }

    uint32_t value = 0;
};
