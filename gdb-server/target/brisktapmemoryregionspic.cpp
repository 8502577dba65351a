#include "target/brisktapmemoryregionspic.h"

BrisktapMemoryRegionsPic::BrisktapMemoryRegionsPic()
{
    addRegion(MemoryRegionType::Flash, kProgramView, 0x1FFFFFFF, 0);
    addRegion(MemoryRegionType::Ram, 0x00000000, 0x0FFFFFFF);
}

uint32_t BrisktapMemoryRegionsPic::codeAddress(uint32_t address) const
{
    const TargetAddress target = targetAddress(address, 1);
    return target.kind == MemoryRegionType::Flash ? target.address : address;
}

bool BrisktapMemoryRegionsPic::writesFlashWhileDebugging() const
{
    return true;
}
