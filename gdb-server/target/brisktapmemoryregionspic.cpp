/*
 * Looks each address up in two regions, program flash and data memory; an address in neither gets
 * no hardware breakpoint and stays unchanged as a code address.
 */
#include "target/brisktapmemoryregionspic.h"

#include "halvaneinterface.h"

BrisktapMemoryRegionsPic::BrisktapMemoryRegionsPic(HalvaneInterface *engine)
{
    const uint32_t bytesPerAddress = hexValue(
            engine->GetMcuInfoValueString(QStringLiteral("Number of Bytes on Address")));
    addRegion(MemoryRegionType::Flash, kProgramView, 0x1FFFFFFF, 0, 0, bytesPerAddress);
    addRegion(MemoryRegionType::Ram, 0x00000000, 0x0FFFFFFF);
}

uint32_t BrisktapMemoryRegionsPic::codeAddress(uint32_t address) const
{
    const TargetAddress target = targetAddress(address, 1);
    return target.kind == MemoryRegionType::Flash ? target.address : address;
}

bool BrisktapMemoryRegionsPic::holdsHardwareBreakpoint(uint32_t address) const
{
    // The data region passes too, since a bare program-memory address such as 0x200 falls in its
    // range.
    return regionTypeOf(address, 1) != MemoryRegionType::None;
}

bool BrisktapMemoryRegionsPic::writesFlashWhileDebugging() const
{
    return true;
}
