#pragma once

// The kind of a target memory region, as the engine's debug memory reads are told it, with the
// names the GDB server gives the kinds.

#include <QString>

#include <cstdint>

enum class MemoryRegionType : uint8_t {
    Ram = 0,
    Eeprom = 1,
    Flash = 2,
    DebugRam = 3,
    Peripheral = 4,
    Coprocessor = 5,
    System = 6,
    Cache = 7,
    None = 8, // no region holds the range
};

// The kind named `name` ("ram", "eeprom", "flash", "dbg_ram", "peripheral", "cop", "system",
// "cache"); a name that is none of them is ram.
MemoryRegionType memoryRegionTypeFromName(const QString &name);

// The name of `type`; empty for None.
QString memoryRegionTypeName(MemoryRegionType type);
