#pragma once

#include <cstdint>

// The power module's 48-byte information record, copied whole from the module's reply. Only the
// power plug-in reads its fields.
struct TPowerInfo
{
    uint8_t bytes[48];
};
static_assert(sizeof(TPowerInfo) == 48, "TPowerInfo is the module's 48-byte record");
