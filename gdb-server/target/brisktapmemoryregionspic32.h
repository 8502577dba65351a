#pragma once

// The regions of PIC32 targets: boot and program flash in their kseg0 and kseg1 views and RAM in
// its physical, kseg0 and kseg1 views, with the peripheral registers treated as RAM.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsPic32 : public BrisktapMemoryRegions
{
public:
    explicit BrisktapMemoryRegionsPic32(HalvaneInterface *engine);
};
