#pragma once

#include "base/brisktapcore_global.h"
#include "base/halvanetypes.h"

#include <QString>
#include <cstdint>

// One section of a memory map. Addresses are in the map's address units; sizes are in bytes.
class BRISKTAP_CORE_EXPORT MemorySection
{
public:
    MemorySection() = default;
    // The start byte offset is start address x bytes per address.
    MemorySection(MemoryTypes type, const QString &name, uint32_t startAddress, uint32_t size,
                  uint32_t bytesPerAddress, bool separate);

    const QString &getName() const { return m_name; }
    uint32_t getStartAddress() const { return m_startAddress; }
    uint32_t getStartByteOffset() const { return m_startByteOffset; }
    uint32_t getSize() const { return m_size; }
    uint32_t getBytesPerAddress() const { return m_bytesPerAddress; }
    // A separate section is left out of the flat form of a memory image.
    bool isSeparate() const { return m_separate; }
    MemoryTypes getType() const { return m_type; }

    // The name text of each section type ("CODE", "DATA", "PROG_BOOT", "CONFIG", "DBG JUMP",
    // "DBG EXEC", "DEVICE ID", "USER ID").
    static QString typeName(MemoryTypes type);

private:
    QString m_name;
    uint32_t m_startAddress = 0;
    uint32_t m_startByteOffset = 0;
    uint32_t m_size = 0;
    uint32_t m_bytesPerAddress = 1;
    bool m_separate = false;
    MemoryTypes m_type = CODE;
};
