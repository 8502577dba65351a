#pragma once

#include <cstdint>

// The record of the probe's group-8 record read, copied from the reply payload as it comes:
// 16 bytes, a u64, a u32.
#pragma pack(push, 1)
struct TDeviceRecord
{
    uint8_t bytes[16];
    uint64_t value;
    uint32_t word;
};
#pragma pack(pop)
static_assert(sizeof(TDeviceRecord) == 28, "TDeviceRecord is the probe's 28-byte record");
