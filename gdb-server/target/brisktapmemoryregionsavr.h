#pragma once

// The regions of AVR targets: flash, the special function registers, EEPROM and RAM, where the
// MCU information places them.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsAvr : public BrisktapMemoryRegions
{
public:
    explicit BrisktapMemoryRegionsAvr(HalvaneInterface *engine);
};
