/*
 * Describes one section of a memory map and gives each section type its display name.
 */
#include "base/memorysection.h"

// The byte offset is a 32-bit product: start address 0x2000 at 2 bytes per address gives 0x4000,
// and a larger result wraps.
MemorySection::MemorySection(MemoryTypes type, const QString &name, uint32_t startAddress,
                             uint32_t size, uint32_t bytesPerAddress, bool separate)
    : m_name(name)
    , m_startAddress(startAddress)
    , m_startByteOffset(startAddress * bytesPerAddress)
    , m_size(size)
    , m_bytesPerAddress(bytesPerAddress)
    , m_separate(separate)
    , m_type(type)
{ }

QString MemorySection::typeName(MemoryTypes type)
{
    switch (type) {
    case CODE:
        return QStringLiteral("CODE");
    case DATA:
        return QStringLiteral("DATA");
    case PROG_BOOT:
        return QStringLiteral("PROG_BOOT");
    case CONFIG:
        return QStringLiteral("CONFIG");
    case DBG_JUMP:
        return QStringLiteral("DBG JUMP");
    case DBG_EXEC:
        return QStringLiteral("DBG EXEC");
    case DEVICE_ID:
        return QStringLiteral("DEVICE ID");
    case USER_ID:
        return QStringLiteral("USER ID");
    }
    // A value outside the enumerators ends here with a null string.
    return {};
}
