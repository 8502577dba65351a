#pragma once

#include "base/brisktapcore_global.h"
#include "riscv/dm/riscvtrigger.h"

#include <QList>
#include <cstdint>

class Qforgedap;
class RiscV_Registers;

// Hardware breakpoints in the hart's trigger module. The triggers are found through tselect and
// tdata1; the probe sets and clears an execute breakpoint in a trigger with its own commands.
class BRISKTAP_CORE_EXPORT RiscV_Triggers
{
public:
    static constexpr int kMaxTriggers = 32;
    static constexpr uint8_t kTypeAddressMatch = 2;
    // Statuses when the probe does not answer, and of a breakpoint that cannot be set or found.
    static constexpr uint8_t kSetFailed = 94;
    static constexpr uint8_t kClearFailed = 95;

    RiscV_Triggers(Qforgedap *channel, RiscV_Registers *registers);

    // Rebuilds the list of triggers; breakpoints held before are forgotten.
    int initialize();
    // Result: 0, the probe's status of the last trigger tried, 94 when no free trigger can hold
    // it.
    int addBreakpoint(uint64_t address);
    // Result: 0, the probe's first failing status, 95 when no trigger holds the address.
    int removeBreakpoint(uint64_t address);
    bool hasBreakpoint(uint64_t address) const;

    const QList<RiscvTrigger> &triggers() const { return m_triggers; }

private:
    Qforgedap *m_channel;
    RiscV_Registers *m_registers;
    QList<RiscvTrigger> m_triggers;
};
