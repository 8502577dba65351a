#pragma once

#include "base/brisktapcore_global.h"

#include <cstdint>

// One kind of breakpoint of a Cortex-M core. Results are false when nothing was set or cleared,
// or when an access to the core's debug registers failed.
class BRISKTAP_CORE_EXPORT CoresightBreakpoint
{
public:
    virtual ~CoresightBreakpoint() = default;

    virtual bool set(uint32_t address) = 0;
    virtual bool clear(uint32_t address) = 0;
    virtual bool clearAll() = 0;
};
