#include "target/brisktapmemoryregionspic32.h"

#include "halvaneinterface.h"

BrisktapMemoryRegionsPic32::BrisktapMemoryRegionsPic32(HalvaneInterface *engine)
{
    const uint32_t ramStart
            = hexValue(engine->GetMcuInfoValueString(QStringLiteral("RAM Start Address")));
    const uint64_t ramSize = hexValue(engine->GetMcuInfoValueString(QStringLiteral("RAM Size")));
    addRegion(MemoryRegionType::Flash, 0x10000000, 0x1FFFFFFF);
    addRegion(MemoryRegionType::Flash, 0x9D000000, 0x9DFFFFFF);
    addRegion(MemoryRegionType::Flash, 0xBD000000, 0xBDFFFFFF);
    addRegion(MemoryRegionType::Ram, ramStart, ramStart + ramSize);
    addRegion(MemoryRegionType::Ram, 0x80000000, 0x80000000 + ramSize);
    addRegion(MemoryRegionType::Ram, 0xA0000000, 0xA0000000 + ramSize);
    addRegion(MemoryRegionType::Ram, 0xBF800000, 0xBF8FFFFF);
}
