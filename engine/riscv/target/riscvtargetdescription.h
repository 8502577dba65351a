#pragma once

#include "base/brisktapcore_global.h"

#include <QSharedPointer>
#include <QString>
#include <cstdint>

class MemoryDescriptor;

// What the MCU information says about a RISC-V part: where its flash and RAM are, which RAM
// algorithm programs it and how its flash is cut into sectors. A value record, read once from the
// loaded MCU information and copied where it is used.
struct BRISKTAP_CORE_EXPORT RiscvTargetDescription
{
    QString vendor;
    QString name;
    uint32_t flashStart = 0;
    uint32_t flashSize = 0;
    uint32_t ramStart = 0;
    uint32_t ramSize = 0;
    uint32_t ramEnd = 0;
    // The algorithm file below the pack's directory.
    QString algorithmFile;
    // The sector layout text, e.g. "1000[4];2000".
    QString sectors;
    QSharedPointer<MemoryDescriptor> memoryMap;

    // Numbers are hexadecimal texts; an absent or unreadable one reads as 0.
    static RiscvTargetDescription fromMcuInfo();
};
