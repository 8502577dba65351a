#pragma once

// The register map of a 32-bit RISC-V core: x0 to x31 and pc (GDB numbers 0 to 32, the numbering
// of gdb's rv32 layout), then the float registers f0 to f31 (33 to 64) under their ABI names. A
// single register is read through the engine's read-all, which fetches the whole set in one
// exchange.

#include "target/coreregisters.h"

namespace brisktap {

class CoreRegistersRiscV : public CoreRegisters
{
public:
    explicit CoreRegistersRiscV(HalvaneInterface *engine);
    int readRegister(int number) override;
    QString targetFeatures() const override;
};

} // namespace brisktap
