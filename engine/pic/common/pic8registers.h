#pragma once

#include "pic/common/picregisters.h"

// PIC10/12/16/18: the executive keeps the halted program's core registers in a block in its
// debug RAM (memory kind 3), register n at block + n - 1.
class BRISKTAP_CORE_EXPORT Pic8Registers : public PicRegisters
{
public:
    Pic8Registers(const QString &path, DebugCommand *command);

    int readBlock(uint32_t offset, uint8_t *buffer, uint8_t length) override;
    int readRegister(uint8_t number, uint32_t *value) override;
    // Only the program counter is written; any other number: 1, with the reason.
    int writeRegister(uint8_t number, uint32_t value) override;
    int updateBlockAddress() override;

    uint16_t blockAddress() const { return m_blockAddress; }

protected:
    // Register `number` (>= 1) of the block, registerSize bytes at `address` of memory `kind`.
    int readSaved(uint32_t address, uint8_t kind, uint32_t *value);

    uint16_t m_blockAddress = 0;
    DebugCommand *m_command;
};
