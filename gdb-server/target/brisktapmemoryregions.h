#pragma once

// Which target addresses are memory, and of which kind: a short list of regions built once from
// the MCU information by the form that fits the target's architecture (createMemoryRegions).
// Each family's form also says where gdb's addresses lie for the engine, and every access of
// the GDB adapter (reads, writes, flash loading, breakpoints) goes through that one translation.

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
    // The last region (in list order) that holds the whole range; null when no region does.
    const MemoryRegion *regionOf(uint32_t address, uint32_t length) const;

    // The engine's memory kind and debug address of the range at gdb's `address`.
    TargetAddress targetAddress(uint32_t address, uint32_t length) const;
    // The flash image's address of a range that a flash region holds; false when none does.
    bool imageAddress(uint32_t address, uint32_t length, uint32_t *imageAddress) const;
    // The address the engine's breakpoints take for code at gdb's `address`: where the core
    // executes it. Unchanged unless the family's form says otherwise.
    virtual uint32_t codeAddress(uint32_t address) const;
    // The address the engine's software breakpoints take for code at gdb's `address`; the
    // code address unless the family's form says otherwise.
    virtual uint32_t softwareBreakpointAddress(uint32_t address) const;
    // Whether the core's hardware breakpoint unit can hold a breakpoint at gdb's `address`, as
    // the family's addresses tell (what a unit's revision holds is the engine's to check): any
    // address unless the family's form says otherwise.
    virtual bool holdsHardwareBreakpoint(uint32_t address) const;
    // True when the family's debug connection writes program flash itself (its debug executive
    // erases and rewrites the rows a write touches): gdb's flash writes then go to the engine
    // as memory writes of the flash kind, never through programming the whole chip, which would
    // also remove the executive. False: flash is programmed through the flash image.
    virtual bool writesFlashWhileDebugging() const;
    // An address as gdb holds it, which is how the memory map must give it for gdb to find its
    // addresses there: unchanged unless the family's form says otherwise.
    virtual uint64_t gdbAddress(uint32_t address) const;

    // The memory elements of gdb's memory map: the flash regions first, as "flash" with
    // `flashBlockSize`, then every other region as "ram" (gdb knows only ram, rom and flash). An
    // element never overlaps an earlier one: a region is clipped to what no earlier element
    // covers, and may so fall into pieces or vanish.
    QString memoryMapElements(uint32_t flashBlockSize) const;

protected:
    BrisktapMemoryRegions() = default;
    // Appends a region; an empty one (end not above start) is left out. The engine sees it at
    // the same addresses unless `targetStart` (debug access and flash image) or `imageStart`
    // (the flash image alone) say otherwise, with `bytesPerTargetAddress` bytes an address.
    void addRegion(MemoryRegionType type, uint32_t start, uint64_t end);
    void addRegion(MemoryRegionType type, uint32_t start, uint64_t end, uint32_t targetStart);
    void addRegion(MemoryRegionType type, uint32_t start, uint64_t end, uint32_t targetStart,
                   uint32_t imageStart, uint32_t bytesPerTargetAddress = 1);
    // An MCU-information number: hexadecimal digits with or without "0x"; anything else is 0.
    static uint32_t hexValue(const QString &text);

private:
    QList<MemoryRegion> m_regions;
};
