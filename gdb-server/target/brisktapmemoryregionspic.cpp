#include "target/brisktapmemoryregionspic.h"

BrisktapMemoryRegionsPic::BrisktapMemoryRegionsPic()
{
    addRegion(MemoryRegionType::Flash, 0x10000000, 0x1FFFFFFF);
    addRegion(MemoryRegionType::Ram, 0x00000000, 0x0FFFFFFF);
}
