#pragma once

// Addresses and code of the simulated RISC-V part (sim/riscv/parts/simrv32.json) that the
// engine's RISC-V tests use.

#include <QtGlobal>

namespace RiscvSimPart {

constexpr quint32 kRam = 0x20000000;
constexpr quint32 kLoop = 0x20000200;
// kLoop: addi t0, t0, 1; addi t1, t1, 1; j kLoop
const char *const kLoopCode = "93821200 13031300 6ff09fff";
// Nothing answers there.
constexpr quint32 kUnmapped = 0x30000000;

} // namespace RiscvSimPart
