/*
 * Copies what an AVR target needs from the loaded MCU information into one plain struct. Each
 * number is trimmed and parsed in a fixed base, and a missing or unreadable text becomes 0, so
 * users of the struct cannot tell that from a real zero.
 */
#include "avr/avrmcuparameters.h"

#include "base/mcuinfo.h"

namespace {
uint32_t hexKey(const char *key)
{
    bool ok = false;
    // Base 16 accepts the text with or without a 0x prefix: "0x8000" and "8000" both give 32768.
    const uint32_t value = McuInfo::getValueString(QLatin1String(key)).trimmed().toUInt(&ok, 16);
    return ok ? value : 0;
}

uint32_t decimalKey(const char *key)
{
    bool ok = false;
    const uint32_t value = McuInfo::getValueString(QLatin1String(key)).trimmed().toUInt(&ok, 10);
    return ok ? value : 0;
}

float floatKey(const char *key)
{
    bool ok = false;
    // QString::toFloat() expects a decimal point whatever the system locale, so "1.8" parses
    // everywhere.
    const float value = McuInfo::getValueString(QLatin1String(key)).trimmed().toFloat(&ok);
    return ok ? value : 0.0f;
}
} // namespace

AvrMcuParameters AvrMcuParameters::fromMcuInfo()
{
    AvrMcuParameters p;
    p.name = McuInfo::getValueString(QStringLiteral("Name"));
    p.expectedSignature = hexKey("MCU ID");
    p.interfaceType = int(decimalKey("Programming Interface Type"));
    p.voltageMin = floatKey("Operation Voltage Min.(V)");
    p.voltageMax = floatKey("Operation Voltage Max.(V)");
    // The buffer sizes are decimal texts: "64" means 64 bytes, where hexKey() would make it 100.
    p.flashPageSize = decimalKey("Write Buffer Size");
    p.eepromPageSize = decimalKey("Eeprom Buffer Size");
    p.bootAddress = hexKey("Boot Address");
    p.registerDescriptionPath = McuInfo::dataFilePath(QStringLiteral("Registers description"));
    p.flashAddress = hexKey("Flash Physical Address");
    p.flashSize = hexKey("Flash Size");
    p.ramAddress = hexKey("RAM Start Address");
    p.ramSize = hexKey("RAM Size");
    p.eepromAddress = hexKey("EEPROM Physical Address");
    // Base 16 like the addresses, unlike the two buffer sizes.
    p.eepromSize = hexKey("EEPROM Size (Bytes)");
    p.debugOffset = hexKey("Debug Offset");
    return p;
}
