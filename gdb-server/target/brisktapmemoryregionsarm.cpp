#include "target/brisktapmemoryregionsarm.h"

#include "halvaneinterface.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

namespace {

constexpr uint32_t kPeripheralStart = 0x40000000;
constexpr uint32_t kPeripheralEnd = 0x5FFFFFFF;
// The Cortex-M private peripheral bus: fault status, SysTick, NVIC and the debug registers.
constexpr uint32_t kSystemStart = 0xE0000000;
constexpr uint32_t kSystemEnd = 0xE0100000;

// The entries of a list key: a JSON array of texts (as the packs give them), or one text with
// entries separated by ';'.
QStringList listEntries(const QJsonValue &value)
{
    QStringList entries;
    if (value.isArray()) {
        for (const QJsonValue &entry : value.toArray())
            entries << entry.toString();
    } else {
        entries = value.toString().split(QLatin1Char(';'));
    }
    for (QString &entry : entries)
        entry = entry.simplified();
    return entries;
}

} // namespace

BrisktapMemoryRegionsArm::BrisktapMemoryRegionsArm(HalvaneInterface *engine)
    : m_cortexM(engine->GetArchitecture() == ARM)
{
    const QJsonValue memoryMap = engine->GetMcuInfoValue(QStringLiteral("Memory map"));
    if (!memoryMap.isNull() && !memoryMap.isUndefined()) {
        for (const QJsonValue &entry : memoryMap.toArray()) {
            const QJsonObject region = entry.toObject();
            const uint32_t start = hexValue(region.value(QStringLiteral("start")).toString());
            const uint64_t length = hexValue(region.value(QStringLiteral("length")).toString());
            addRegion(memoryRegionTypeFromName(region.value(QStringLiteral("type")).toString()),
                      start, start + length);
        }
        return;
    }

    const auto text = [engine](const char *key) {
        return engine->GetMcuInfoValueString(QString::fromLatin1(key));
    };
    const uint64_t flashSize = hexValue(text("Flash Size"));
    // Some vendors' parts show a boot memory at 0 as well; which one (the flash, the system
    // memory or RAM) depends on the part's boot pins, and the flash is programmed at its own
    // address only. The map therefore offers the flash at its base alone, so that gdb neither
    // reads nor erases through an alias the engine does not program.
    const uint32_t flashBase = hexValue(text("Base Addr"));
    addRegion(MemoryRegionType::Flash, flashBase, flashBase + flashSize);

    const QStringList ramAddresses
            = listEntries(engine->GetMcuInfoValue(QStringLiteral("RAM Addr")));
    const QStringList ramSizes = listEntries(engine->GetMcuInfoValue(QStringLiteral("RAM Size")));
    for (int i = 0; i < ramAddresses.size(); ++i) {
        if (i >= ramSizes.size())
            break; // an address without its size describes no region
        if (ramAddresses.at(i).isEmpty())
            continue;
        const uint32_t start = hexValue(ramAddresses.at(i));
        addRegion(MemoryRegionType::Ram, start, start + hexValue(ramSizes.at(i)));
    }
    addRegion(MemoryRegionType::Peripheral, kPeripheralStart, kPeripheralEnd);
    if (m_cortexM)
        addRegion(MemoryRegionType::System, kSystemStart, kSystemEnd);
}

bool BrisktapMemoryRegionsArm::holdsHardwareBreakpoint(uint32_t address) const
{
    return !m_cortexM || (address % 2 == 0 && address < kSystemStart);
}
