#pragma once

#include "pic/common/picregisters.h"

// The registers of a halted PIC32: their values are the CPU context its debugger saved on entry
// to debug mode (indexed by register number), not read from an executive. A memory read of a
// register's description address gets that register's four bytes, little-endian, laid over it.
class BRISKTAP_CORE_EXPORT Pic32Registers : public PicRegisters
{
public:
    explicit Pic32Registers(const QString &path);

    void setContext(const QList<uint32_t> &context) { m_context = context; }

    int refresh() override { return 0; }
    // No executive block: 1.
    int readBlock(uint32_t offset, uint8_t *buffer, uint8_t length) override;
    // The context word; 1 when the context has none.
    int readRegister(uint8_t number, uint32_t *value) override;
    // Registers are written by the context restore only: 251.
    int writeRegister(uint8_t number, uint32_t value) override;
    // Only within [address, address + length); a register past the context is skipped.
    void updateFromMemory(uint32_t address, uint8_t *data, uint32_t length) override;
    int updateBlockAddress() override { return 0; }

private:
    QList<uint32_t> m_context;
};
