#pragma once

#include <cstdint>

// A record every target descriptor carries and hands out for front ends that keep it. No
// operation of the engine reads or sets its fields.
struct TargetOptionSegments
{
    uint8_t firstSegment = 0xFF;
    uint8_t lastSegment = 0xFF;
    uint8_t flags = 0;
    uint32_t startAddress = 0;
    uint32_t size = 0;
};
