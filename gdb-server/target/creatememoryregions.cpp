/*
 * Picks the memory region class by the architecture the engine reports when called, with both PIC
 * and dsPIC served by one class.
 */
#include "target/creatememoryregions.h"

#include "target/brisktapmemoryregionsarm.h"
#include "target/brisktapmemoryregionsavr.h"
#include "target/brisktapmemoryregionspic.h"
#include "target/brisktapmemoryregionspic32.h"
#include "halvaneinterface.h"

std::unique_ptr<BrisktapMemoryRegions> createMemoryRegions(HalvaneInterface *engine)
{
    switch (engine->GetArchitecture()) {
    case PIC:
    case dsPIC:
        return std::make_unique<BrisktapMemoryRegionsPic>(engine);
    case PIC32:
        return std::make_unique<BrisktapMemoryRegionsPic32>(engine);
    case AVR:
        return std::make_unique<BrisktapMemoryRegionsAvr>(engine);
    // RISC-V lands here too, although it has a register map of its own.
    default:
        return std::make_unique<BrisktapMemoryRegionsArm>(engine);
    }
}
