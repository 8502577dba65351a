#pragma once

#include "base/brisktapcore_global.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>

// The memory layout an MCU pack gives (start addresses, memory sizes, buffer sizes), judged when
// the pack is loaded: every memory must lie inside the address space of the pack's family and be
// no larger than a part of that family can hold. The engine allocates and copies whole memories
// by these numbers, so a value past them must never get that far.
namespace PackLayout {

// The largest memory of any part the engine serves: the code region of a 32-bit core
// (0x00000000 to 0x1FFFFFFF on a Cortex-M; a PIC32 segment is as large).
constexpr uint32_t kMaxMemoryBytes = 0x20000000;

// Why `information` describes memories that no part of its family can have: the field, its
// value and the limit it passes, or the field and its value where that is no text (a JSON
// number, say) or no number of the field's kind (a flash size of 0 included, and for the ARM
// and RISC-V families, whose flash algorithm runs in RAM, a RAM size of 0 or a RAM list that
// names none), in words for the user; or the field and its value where an erased word ("Empty
// word", a "Memory Mask") is no hexadecimal number or is wider than the memory's 32-bit word;
// empty when every value fits. Absent values are not judged here (they read as 0 where they are
// used).
BRISKTAP_CORE_EXPORT QString problem(const QJsonObject &information);

} // namespace PackLayout
