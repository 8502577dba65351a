/*
 * Converts between memory kinds and their names, using the enum value as an index into one table.
 */
#include "target/memoryregiontype.h"

#include <array>

namespace {

// The order must match MemoryRegionType's values 0 to 7; None, 8, lies past the end.
const std::array<const char *, 8> kNames
        = {"ram", "eeprom", "flash", "dbg_ram", "peripheral", "cop", "system", "cache"};

} // namespace

MemoryRegionType memoryRegionTypeFromName(const QString &name)
{
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i]))
            return MemoryRegionType(i);
    }
    return MemoryRegionType::Ram;
}

QString memoryRegionTypeName(MemoryRegionType type)
{
    const size_t index = size_t(type);
    return index < kNames.size() ? QString::fromLatin1(kNames[index]) : QString();
}
