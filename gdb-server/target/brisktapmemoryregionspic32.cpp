/*
 * Registers the same memory once for each view, so that a lookup turns a gdb address into the
 * physical one behind it. The program flash ranges are fixed, while RAM and boot flash are placed
 * by the MCU information.
 */
#include "target/brisktapmemoryregionspic32.h"

#include "halvaneinterface.h"

namespace {

constexpr uint32_t kKseg0 = 0x80000000;
constexpr uint32_t kKseg1 = 0xA0000000;

// The physical address behind a kseg0 or kseg1 address.
constexpr uint32_t physical(uint32_t address)
{
    // Clears the top three bits: 0x9D000000 and 0xBD000000 both give 0x1D000000.
    return address & 0x1FFFFFFF;
}

} // namespace

BrisktapMemoryRegionsPic32::BrisktapMemoryRegionsPic32(HalvaneInterface *engine)
{
    const uint32_t ramStart
            = hexValue(engine->GetMcuInfoValueString(QStringLiteral("RAM Start Address")));
    // Held in 64 bits, so that a region's end, start plus size, cannot wrap at 32 bits.
    const uint64_t ramSize = hexValue(engine->GetMcuInfoValueString(QStringLiteral("RAM Size")));
    addRegion(MemoryRegionType::Flash, 0x10000000, 0x1FFFFFFF);
    addRegion(MemoryRegionType::Flash, 0x9D000000, 0x9DFFFFFF, physical(0x9D000000));
    addRegion(MemoryRegionType::Flash, 0xBD000000, 0xBDFFFFFF, physical(0xBD000000));
    // The boot flash, where the core starts (0xBFC00000): its kseg0 and kseg1 views. Its
    // physical addresses lie in the first region.
    const uint32_t bootStart = physical(
            hexValue(engine->GetMcuInfoValueString(QStringLiteral("Prog Boot Address"))));
    const uint64_t bootSize
            = hexValue(engine->GetMcuInfoValueString(QStringLiteral("Prog Boot Size (Bytes)")));
    if (bootStart != 0) {
        for (const uint32_t segment : {kKseg0, kKseg1})
            addRegion(MemoryRegionType::Flash, segment | bootStart,
                      uint64_t(segment | bootStart) + bootSize, bootStart);
    }
    addRegion(MemoryRegionType::Ram, ramStart, ramStart + ramSize);
    addRegion(MemoryRegionType::Ram, 0x80000000, 0x80000000 + ramSize, physical(0x80000000));
    addRegion(MemoryRegionType::Ram, 0xA0000000, 0xA0000000 + ramSize, physical(0xA0000000));
    addRegion(MemoryRegionType::Ram, 0xBF800000, 0xBF8FFFFF, physical(0xBF800000));
}

uint64_t BrisktapMemoryRegionsPic32::gdbAddress(uint32_t address) const
{
    // The cast through int32_t copies bit 31 upwards: 0x9D000000 becomes 0xFFFFFFFF9D000000, while
    // 0x1D000000 stays as it is.
    return uint64_t(int64_t(int32_t(address)));
}
