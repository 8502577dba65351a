/*
 * Builds the RISC-V part record from the MCU information loaded at the time of the call. Addresses
 * and sizes go through the same hexadecimal parser that ARM programming uses, so both accept the
 * same number texts.
 */
#include "riscv/target/riscvtargetdescription.h"

#include "target/flashalgo/armprogramminginfo.h"
#include "base/mcuinfo.h"
#include "base/memorydescriptor.h"

namespace {

uint32_t hexValue(const char *key)
{
    uint32_t value = 0;
    if (!ArmProgrammingInfo::parseHex(McuInfo::getValueString(QLatin1String(key)), value))
        value = 0;
    return value;
}

} // namespace

RiscvTargetDescription RiscvTargetDescription::fromMcuInfo()
{
    RiscvTargetDescription d;
    d.vendor = McuInfo::getValueString(QStringLiteral("Vendor"));
    d.name = McuInfo::getValueString(QStringLiteral("Name"));
    d.flashStart = hexValue("Base Addr");
    d.flashSize = hexValue("Flash Size");
    d.ramStart = hexValue("RAM Addr");
    d.ramSize = hexValue("RAM Size");
    // One past the last RAM byte, derived from the two values above: the texts 20000000 and 5000
    // give 0x20005000.
    d.ramEnd = d.ramStart + d.ramSize;
    d.algorithmFile = McuInfo::dataFilePath(QStringLiteral("Flash algorithm"));
    d.sectors = McuInfo::getValueString(QStringLiteral("Sectors"));
    d.memoryMap = QSharedPointer<MemoryDescriptor>::create();
    return d;
}
