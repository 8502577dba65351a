#pragma once

// The regions of ARM and RISC-V targets (and of any architecture without a form of its own): the
// MCU information's "Memory map" when it has one; otherwise flash, RAM and the peripheral space
// from its addresses and sizes, and on Cortex-M the system space.

#include "target/brisktapmemoryregions.h"

class BrisktapMemoryRegionsArm : public BrisktapMemoryRegions
{
public:
    explicit BrisktapMemoryRegionsArm(HalvaneInterface *engine);
};
