#pragma once

// The memory regions of the engine's current MCU, by the form that fits its architecture. The
// caller owns the result.

#include "target/brisktapmemoryregions.h"

#include <memory>

std::unique_ptr<BrisktapMemoryRegions> createMemoryRegions(HalvaneInterface *engine);
