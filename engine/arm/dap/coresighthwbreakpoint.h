#pragma once

#include "arm/dap/coresightbreakpoint.h"

#include <QList>

class DapAccess;

// Hardware breakpoints in the Flash Patch and Breakpoint unit (FPB). Revision 1 compares word
// addresses of the code region (below 0x20000000) with a REPLACE field that picks the halfword;
// revision 2 compares the instruction address itself.
class BRISKTAP_CORE_EXPORT CoresightHwBreakpoint : public CoresightBreakpoint
{
public:
    static constexpr uint32_t kFpCtrl = 0xE0002000;
    static constexpr uint32_t kFpComp0 = 0xE0002008;
    // FP_CTRL: KEY (bit 1) must be set for a write to take effect; ENABLE is bit 0.
    static constexpr uint32_t kCtrlKeyDisabled = 2;
    static constexpr uint32_t kCtrlKeyEnabled = 3;
    // Revision 1 comparators reach the code region only.
    static constexpr uint32_t kRevision1Limit = 0x20000000;

    struct Comparator
    {
        uint32_t registerAddress = 0;
        bool inUse = false;
        uint32_t address = 0;
    };

    explicit CoresightHwBreakpoint(DapAccess &dap);

    // Reads the unit's size and revision, zeroes every comparator and enables the unit.
    // Result: the access status.
    int build();

    bool set(uint32_t address) override;
    bool clear(uint32_t address) override;
    bool clearAll() override;

    uint32_t revision() const { return m_revision; }
    const QList<Comparator> &comparators() const { return m_comparators; }

private:
    DapAccess &m_dap;
    uint32_t m_revision = 2;
    QList<Comparator> m_comparators;
    bool m_unitEnabled = false;
};
