/*
 * Serves register values from the saved context words and lays them over the bytes of a memory
 * read, without asking the probe for anything.
 */
#include "pic/pic32/pic32registers.h"

#include "base/statustable.h"

Pic32Registers::Pic32Registers(const QString &path)
    : PicRegisters(path)
{
}

int Pic32Registers::readBlock(uint32_t, uint8_t *, uint8_t)
{
    return Status::Failed;
}

int Pic32Registers::readRegister(uint8_t number, uint32_t *value)
{
    if (number >= m_context.size())
        return Status::Failed;
    if (value)
        *value = m_context.at(number);
    return Status::Success;
}

int Pic32Registers::writeRegister(uint8_t, uint32_t)
{
    return Status::NotImplemented;
}

void Pic32Registers::updateFromMemory(uint32_t address, uint8_t *data, uint32_t length)
{
    for (const QString &name : std::as_const(m_order)) {
        const RegisterEntry &entry = m_table[name];
        // The end is compared in 64 bits because address + length can wrap: 0xFFFFFFF0 + 0x10 is 0
        // in 32 bits, and no register would match.
        if (entry.regNo >= m_context.size() || entry.addr < address
            || uint64_t(entry.addr) >= uint64_t(address) + length)
            continue;
        const uint32_t value = m_context.at(entry.regNo);
        const uint32_t offset = entry.addr - address;
        // With offset 6 and length 8 just the two low bytes are written.
        for (uint32_t i = 0; i < 4 && offset + i < length; ++i)
            data[offset + i] = uint8_t(value >> (8 * i));
    }
}
