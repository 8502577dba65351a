#pragma once

// The register map for the engine's current MCU, chosen by its architecture (ARM for any value
// without a map of its own). The caller owns the result.

#include "target/coreregisters.h"

#include <memory>

namespace brisktap {

std::unique_ptr<CoreRegisters> createCoreRegisters(HalvaneInterface *engine);

} // namespace brisktap
