#pragma once

#include "arm/dap/coresightbreakpoint.h"

#include <QList>

class DapAccess;

// Software breakpoints: the BKPT instruction written over a halfword of code in writable
// memory, the halfword kept to be written back.
class BRISKTAP_CORE_EXPORT CoresightSwBreakpoint : public CoresightBreakpoint
{
public:
    static constexpr uint16_t kBkpt = 0xBE00;

    struct Patch
    {
        uint32_t address = 0;
        uint32_t saved = 0;
    };

    explicit CoresightSwBreakpoint(DapAccess &dap);

    bool set(uint32_t address) override;
    bool clear(uint32_t address) override;
    // Writes every saved halfword back, in the order they were set.
    bool clearAll() override;

    const QList<Patch> &patches() const { return m_patches; }

private:
    DapAccess &m_dap;
    QList<Patch> m_patches;
};
