#pragma once

// The regions of PIC and dsPIC targets, whose debug executive maps program flash at 0x10000000
// and data memory from 0.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsPic : public BrisktapMemoryRegions
{
public:
    BrisktapMemoryRegionsPic();
};
