/*
 * Reads and writes the saved registers of a halted 16-bit part through the debug command, while
 * number 0 goes to the PC commands. Addresses are built on the block address kept by the base
 * class, which starts at 0, so updateBlockAddress has to succeed first.
 */
#include "pic/common/pic16registers.h"

#include "pic/debug/debug24ep.h"
#include "base/lastproblem.h"
#include "base/statustable.h"

Pic16Registers::Pic16Registers(const QString &path, DebugCommand *command)
    : Pic8Registers(path, command)
{ }

int Pic16Registers::readBlock(uint32_t offset, uint8_t *buffer, uint8_t length)
{
    return m_command->readMemory(m_blockAddress + offset, buffer, length, 0);
}

int Pic16Registers::readRegister(uint8_t number, uint32_t *value)
{
    *value = 0;
    if (number == 0)
        return m_command->readPC(value);
    // With a registerSize of 2, register 3 is read at block + 4.
    return readSaved(m_blockAddress + (number - 1u) * m_registerSize, 0, value);
}

int Pic16Registers::writeRegister(uint8_t number, uint32_t value)
{
    // The mailbox executive has no PC write: its PC changes only by running.
    if (number == 0 && dynamic_cast<Debug24EP *>(m_command)) {
        LastProblem::set(QStringLiteral("the part's debug executive cannot set the PC"));
        return Status::Failed;
    }
    if (number == 0)
        return m_command->setPC(value);
    // Low byte first, as readSaved expects: 0x1234 in two bytes becomes 34 12.
    QByteArray bytes;
    for (uint32_t i = 0; i < m_registerSize; ++i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return m_command->writeMemory(0, m_blockAddress + (number - 1u) * m_registerSize, bytes);
}
