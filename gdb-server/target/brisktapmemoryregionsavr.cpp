#include "target/brisktapmemoryregionsavr.h"

#include "halvaneinterface.h"

#include <algorithm>

namespace {

// "Programming Interface Type" of the parts whose debug back end speaks PDI, debugWIRE or JTAG.
constexpr char kPdiInterface[] = "3";
constexpr char kDebugWireInterface[] = "4";
constexpr char kJtagInterface[] = "5";

QString interfaceType(HalvaneInterface *engine)
{
    return engine->GetMcuInfoValueString(QStringLiteral("Programming Interface Type")).trimmed();
}

} // namespace

BrisktapMemoryRegionsAvr::BrisktapMemoryRegionsAvr(HalvaneInterface *engine)
    : m_flashRelativeBreakpoints(interfaceType(engine) == QLatin1String(kPdiInterface))
    , m_writesFlashWhileDebugging(interfaceType(engine) == QLatin1String(kDebugWireInterface)
                                  || interfaceType(engine) == QLatin1String(kJtagInterface))
{
    const auto value = [engine](const char *key) {
        return hexValue(engine->GetMcuInfoValueString(QString::fromLatin1(key)));
    };
    // A data address, whether the information gives it in gdb's data space or the part's own.
    const auto dataAddress = [](uint32_t address) {
        return address >= kDataSpace && address < kEepromSpace ? address - kDataSpace : address;
    };

    addRegion(MemoryRegionType::Flash, 0, value("Flash Size"), value("Flash Physical Address"),
              value("Flash Start Address"));
    // Registers, I/O and SRAM: the data space up to the end of RAM (or of the special function
    // registers, where RAM is not given).
    const uint64_t ramEnd = uint64_t(dataAddress(value("RAM Start Address"))) + value("RAM Size");
    const uint64_t sfrEnd = uint64_t(dataAddress(value("SFR Start Address"))) + value("SFR Size");
    addRegion(MemoryRegionType::Ram, kDataSpace, kDataSpace + std::max(ramEnd, sfrEnd), 0);
    const uint32_t eeprom = value("EEPROM Physical Address");
    addRegion(MemoryRegionType::Eeprom, kEepromSpace,
              uint64_t(kEepromSpace) + value("EEPROM Size (Bytes)"),
              eeprom == kEepromSpace ? 0 : eeprom);
}

uint32_t BrisktapMemoryRegionsAvr::softwareBreakpointAddress(uint32_t address) const
{
    if (m_flashRelativeBreakpoints)
        return address;
    const TargetAddress target = targetAddress(address, 1);
    return target.kind == MemoryRegionType::Flash ? target.address : address;
}

bool BrisktapMemoryRegionsAvr::holdsHardwareBreakpoint(uint32_t address) const
{
    return address % 2 == 0 && regionTypeOf(address, 2) == MemoryRegionType::Flash;
}

bool BrisktapMemoryRegionsAvr::writesFlashWhileDebugging() const
{
    return m_writesFlashWhileDebugging;
}
