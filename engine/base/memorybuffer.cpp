/*
 * Constructs buffers that hold an erased section or given bytes; both constructors leave the empty
 * word at kErasedWord.
 */
#include "base/memorybuffer.h"

MemoryBuffer::MemoryBuffer(const MemorySection &section)
    : m_startAddress(section.getStartAddress())
    , m_data(qsizetype(section.getSize()), char(0xFF))
{ }

MemoryBuffer::MemoryBuffer(const QByteArray &data, uint32_t startAddress)
    : m_startAddress(startAddress)
    , m_data(data)
{ }
