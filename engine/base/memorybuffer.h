#pragma once

#include "base/brisktapcore_global.h"
#include "base/memorysection.h"

#include <QByteArray>
#include <cstdint>

// The bytes of one section of a memory image: where they start (in the memory map's address
// units), what an erased word reads as when the buffer is padded, and the bytes themselves.
class BRISKTAP_CORE_EXPORT MemoryBuffer
{
public:
    static constexpr uint32_t kErasedWord = 0xFFFFFFFF;

    // The whole section, erased: the section's size of 0xFF bytes at its start address.
    explicit MemoryBuffer(const MemorySection &section);
    MemoryBuffer(const QByteArray &data, uint32_t startAddress);

    uint32_t getStartAddress() const { return m_startAddress; }
    void setStartAddress(uint32_t startAddress) { m_startAddress = startAddress; }

    uint32_t getEmptyWord() const { return m_emptyWord; }
    void setEmptyWord(uint32_t emptyWord) { m_emptyWord = emptyWord; }

    const QByteArray &getData() const { return m_data; }
    QByteArray &getData() { return m_data; }
    void setData(const QByteArray &data) { m_data = data; }

private:
    uint32_t m_startAddress = 0;
    uint32_t m_emptyWord = kErasedWord;
    QByteArray m_data;
};
