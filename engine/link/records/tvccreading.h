#pragma once

#include <cstdint>

// The target-supply reading of the power module: a state word and the voltage.
#pragma pack(push, 1)
struct TVccReading
{
    uint32_t state;
    float voltage;
};
#pragma pack(pop)
static_assert(sizeof(TVccReading) == 8, "TVccReading is the module's 8-byte record");
