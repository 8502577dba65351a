#pragma once

#include "base/brisktapcore_global.h"

#include <QString>
#include <cstdint>

// The MCU parameters of an AVR target, read once from the loaded MCU information and shared by
// pointer with the target's back ends. A value that does not parse reads as 0.
struct BRISKTAP_CORE_EXPORT AvrMcuParameters
{
    QString name;
    uint32_t expectedSignature = 0; // the signature bytes as a little-endian u32
    int interfaceType = 0; // 1 UPDI, 2 UPDI (24-bit, NVM generation 2), 3 PDI, 4 ISP, 5 JTAG
    float voltageMin = 0.0f;
    float voltageMax = 0.0f;
    uint32_t flashPageSize = 0; // bytes
    uint32_t eepromPageSize = 0; // bytes
    uint32_t bootAddress = 0;
    QString registerDescriptionPath;
    uint32_t flashAddress = 0;
    uint32_t flashSize = 0;
    uint32_t ramAddress = 0;
    uint32_t ramSize = 0;
    uint32_t eepromAddress = 0;
    uint32_t eepromSize = 0;
    uint32_t debugOffset = 0;

    // Reads the MCU information now loaded in McuInfo. The register description is a bare file
    // name inside the pack directory; a value that is not is taken as absent (empty path).
    static AvrMcuParameters fromMcuInfo();
};
