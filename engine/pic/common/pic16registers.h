#pragma once

#include "pic/common/pic8registers.h"

// PIC24, dsPIC30, dsPIC33: the saved-register block lies in data memory (kind 0), register n at
// block + (n - 1) x registerSize. A register is written where it is read; the program counter
// through the executive's PC command.
class BRISKTAP_CORE_EXPORT Pic16Registers : public Pic8Registers
{
public:
    Pic16Registers(const QString &path, DebugCommand *command);

    int readBlock(uint32_t offset, uint8_t *buffer, uint8_t length) override;
    int readRegister(uint8_t number, uint32_t *value) override;
    int writeRegister(uint8_t number, uint32_t value) override;
};
