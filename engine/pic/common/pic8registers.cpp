/*
 * Reaches the saved registers of a halted 8-bit part through the debug command. updateBlockAddress
 * asks the executive where the block lies, and the reads add their offsets to that answer, so it
 * comes first.
 */
#include "pic/common/pic8registers.h"

#include "pic/debug/debugcommand.h"
#include "base/lastproblem.h"
#include "base/statustable.h"

Pic8Registers::Pic8Registers(const QString &path, DebugCommand *command)
    : PicRegisters(path)
    , m_command(command)
{ }

int Pic8Registers::readBlock(uint32_t offset, uint8_t *buffer, uint8_t length)
{
    return m_command->readMemory(m_blockAddress + offset, buffer, length, 3);
}

int Pic8Registers::readRegister(uint8_t number, uint32_t *value)
{
    *value = 0;
    if (number == 0)
        return m_command->readPC(value);
    // Number 0 is taken by the PC, so with the block at 0x100 register 3 is read at 0x102.
    return readSaved(m_blockAddress + number - 1u, 3, value);
}

int Pic8Registers::readSaved(uint32_t address, uint8_t kind, uint32_t *value)
{
    // Four bytes bound registerSize to at most 4.
    uint8_t bytes[4] = {0, 0, 0, 0};
    const int status = m_command->readMemory(address, bytes, m_registerSize, kind);
    *value = 0;
    // The bytes 34 12 give 0x1234. The value is built even when the read failed, so the status
    // decides whether it counts.
    for (uint32_t i = 0; i < m_registerSize; ++i)
        *value |= uint32_t(bytes[i]) << (8 * i);
    return status;
}

int Pic8Registers::writeRegister(uint8_t number, uint32_t value)
{
    if (number == 0)
        return m_command->setPC(value);
    // The saved registers in the 8-bit executive's debug RAM are only read: the debugger
    // changes the PC alone.
    LastProblem::set(QStringLiteral("the part's debug executive writes only the PC"));
    return Status::Failed;
}

int Pic8Registers::updateBlockAddress()
{
    return m_command->queryWord(&m_blockAddress);
}
