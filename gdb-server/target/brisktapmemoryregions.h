#pragma once

// Which target addresses are memory, and of which kind: a short list of regions built once from
// the MCU information by the form that fits the target's architecture (createMemoryRegions).

#include "target/memoryregion.h"

#include <QList>
#include <QString>

#include <cstdint>

class HalvaneInterface;

class BrisktapMemoryRegions
{
public:
    virtual ~BrisktapMemoryRegions();

    const QList<MemoryRegion> &regions() const { return m_regions; }

    // The type of the last region (in list order) that holds the whole range; None when no
    // region does.
    MemoryRegionType regionTypeOf(uint32_t address, uint32_t length) const;

    // The memory elements of gdb's memory map: the flash regions first, as "flash" with
    // `flashBlockSize`, then every other region as "ram" (gdb knows only ram, rom and flash). An
    // element never overlaps an earlier one: a region is clipped to what no earlier element
    // covers, and may so fall into pieces or vanish.
    QString memoryMapElements(uint32_t flashBlockSize) const;

protected:
    BrisktapMemoryRegions() = default;
    // Appends a region; an empty one (end not above start) is left out.
    void addRegion(MemoryRegionType type, uint32_t start, uint64_t end);
    // An MCU-information number: hexadecimal digits with or without "0x"; anything else is 0.
    static uint32_t hexValue(const QString &text);

private:
    QList<MemoryRegion> m_regions;
};
