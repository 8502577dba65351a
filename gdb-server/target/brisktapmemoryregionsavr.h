#pragma once

// The regions of AVR targets in gdb's AVR address spaces: flash from 0, the data space (the
// registers, I/O and SRAM) from 0x800000, EEPROM from 0x810000. For the engine, flash lies at
// the MCU information's physical flash address (where the debug back end reads it; 0 in the
// flash image), the data space at its own addresses and EEPROM at the physical EEPROM address.
// MCU information that already gives a data or EEPROM address in gdb's space is taken as such.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsAvr : public BrisktapMemoryRegions
{
public:
    static constexpr uint32_t kDataSpace = 0x800000;
    static constexpr uint32_t kEepromSpace = 0x810000;

    explicit BrisktapMemoryRegionsAvr(HalvaneInterface *engine);
};
