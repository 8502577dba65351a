#pragma once

#include <cstdint>

// One ITM stimulus packet as received from the target's SWO pin: the stimulus port (bits 7 to 3
// of the header), the payload length (1, 2 or 4) and the payload bytes in the order received,
// padded with zeros.
struct SwoPacket
{
    uint32_t port = 0;
    uint32_t size = 0;
    uint8_t value[4] = {0, 0, 0, 0};
};
