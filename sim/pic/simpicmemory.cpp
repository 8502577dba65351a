/*
 * Builds one run of cells per configured region, erased except for the device ID, and gives access
 * to it by address or by kind. Both lookups walk the regions in configuration order and stop at
 * the first match, so an overlapping range or a repeated kind hides the later region. The pointers
 * they return lead into the stored list, so a write through one changes the memory itself.
 */
#include "simpicmemory.h"

using Kind = SimPicPartConfig::RegionKind;

SimPicMemory::SimPicMemory(const SimPicPartConfig &config)
{
    for (const SimPicPartConfig::Region &layout : config.regions) {
        Region region{layout, QVector<quint32>(int(layout.cells), layout.mask)};
        // With byte cells an ID of 0x1234 puts 0x34 in cell 0 and 0x12 in cell 1.
        if (layout.kind == Kind::DeviceId && layout.mask <= 0xFF) {
            for (int i = 0; i < region.cells.size(); ++i)
                region.cells[i] = (config.deviceId >> (8 * i)) & 0xFF;
        } else if (layout.kind == Kind::DeviceId) {
            region.cells.fill(config.deviceId & layout.mask);
        }
        m_regions.append(region);
    }
}

SimPicMemory::Region *SimPicMemory::regionAt(quint32 address)
{
    for (Region &region : m_regions) {
        if (region.layout.contains(address))
            return &region;
    }
    return nullptr;
}

const SimPicMemory::Region *SimPicMemory::regionAt(quint32 address) const
{
    return const_cast<SimPicMemory *>(this)->regionAt(address);
}

SimPicMemory::Region *SimPicMemory::regionOf(Kind kind)
{
    for (Region &region : m_regions) {
        if (region.layout.kind == kind)
            return &region;
    }
    return nullptr;
}

const SimPicMemory::Region *SimPicMemory::regionOf(Kind kind) const
{
    return const_cast<SimPicMemory *>(this)->regionOf(kind);
}

QVector<quint32> SimPicMemory::cells(Kind kind) const
{
    const Region *region = regionOf(kind);
    return region ? region->cells : QVector<quint32>();
}

void SimPicMemory::setCells(Kind kind, const QVector<quint32> &cells)
{
    if (Region *region = regionOf(kind)) {
        // Surplus values are dropped, and cells beyond a shorter list keep their content.
        for (int i = 0; i < qMin(cells.size(), region->cells.size()); ++i)
            region->cells[i] = cells.at(i) & region->layout.mask;
    }
}

bool SimPicMemory::flipBit(quint32 address, int bit)
{
    Region *region = regionAt(address);
    if (!region || bit < 0 || bit > 31)
        return false;
    // With a step of 2, both addresses of a cell flip the same bit.
    region->cells[region->index(address)] ^= 1u << bit;
    return true;
}

void SimPicMemory::erase(Region &region, quint32 firstCell, quint32 cellCount)
{
    const quint32 end = qMin<quint32>(firstCell + cellCount, region.layout.cells);
    for (quint32 i = firstCell; i < end; ++i)
        region.cells[int(i)] = region.layout.mask;
}
