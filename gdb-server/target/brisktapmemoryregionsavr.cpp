#include "target/brisktapmemoryregionsavr.h"

#include "halvaneinterface.h"

BrisktapMemoryRegionsAvr::BrisktapMemoryRegionsAvr(HalvaneInterface *engine)
{
    const auto add = [this, engine](MemoryRegionType type, const char *startKey,
                                    const char *sizeKey) {
        const uint32_t start
                = hexValue(engine->GetMcuInfoValueString(QString::fromLatin1(startKey)));
        const uint64_t size = hexValue(engine->GetMcuInfoValueString(QString::fromLatin1(sizeKey)));
        addRegion(type, start, start + size);
    };
    add(MemoryRegionType::Flash, "Flash Physical Address", "Flash Size");
    add(MemoryRegionType::Ram, "SFR Start Address", "SFR Size");
    add(MemoryRegionType::Eeprom, "EEPROM Physical Address", "EEPROM Size (Bytes)");
    add(MemoryRegionType::Ram, "RAM Start Address", "RAM Size");
}
