/*
 * Finds the hart's usable triggers and hands them out to breakpoints. The list built by
 * initialize() is the shared state: adding, removing and looking up search nothing else, so until
 * it has run no breakpoint can be set. An entry's address changes only after the probe has
 * confirmed the command, which keeps the list in step with the hardware.
 */
#include "riscv/dm/riscv_triggers.h"

#include "link/protocol/qforgedap.h"
#include "base/logging.h"
#include "riscv/dm/riscv_registers.h"
#include "riscv/dm/riscvprobecommand.h"

RiscV_Triggers::RiscV_Triggers(Qforgedap *channel, RiscV_Registers *registers)
    : m_channel(channel)
    , m_registers(registers)
{ }

int RiscV_Triggers::initialize()
{
    // Cleared before the first access, so a hart that cannot be read ends up with no triggers, and
    // the result is still 0.
    m_triggers.clear();
    uint32_t selected = 0;
    if (m_registers->read(RiscV_Registers::kAbstractTselect, &selected) != 0)
        return 0;

    // tselect reads back another value past the last trigger; a tdata1 type of 0 means none.
    const int typeShift = m_registers->registerWidth() - 4;
    for (uint32_t index = 0; index < kMaxTriggers; ++index) {
        if (m_registers->write(RiscV_Registers::kAbstractTselect, index) != 0)
            break;
        uint32_t readBack = 0;
        if (m_registers->read(RiscV_Registers::kAbstractTselect, &readBack) != 0
            || readBack != index)
            break;
        uint32_t tdata1 = 0;
        if (m_registers->read(RiscV_Registers::kAbstractTdata1, &tdata1) != 0)
            break;
        // The type is the top four bits: at width 32 the shift is 28, and a tdata1 of 0x20000000
        // gives type 2.
        const auto type = uint8_t(uint64_t(tdata1) >> typeShift);
        if (type == 0)
            break;
        m_triggers.append({uint8_t(index), type, RiscvTrigger::kFree});
    }
    // The probing moved tselect, so the selection found at the start is put back, also after an
    // early break.
    m_registers->write(RiscV_Registers::kAbstractTselect, selected);
    return 0;
}

int RiscV_Triggers::addBreakpoint(uint64_t address)
{
    int status = kSetFailed;
    for (RiscvTrigger &trigger : m_triggers) {
        // An address already held is not looked for, so adding it twice occupies two triggers.
        if (trigger.address != RiscvTrigger::kFree)
            continue;
        if (trigger.type != kTypeAddressMatch) {
            qCDebug(coredllCategory).noquote()
                    << QLatin1String(Q_FUNC_INFO)
                    << QStringLiteral("Not supported trigger type:%1").arg(trigger.type, 0, 16);
            // Replaces the status of an earlier refused trigger, so the result speaks of the last
            // one tried.
            status = kSetFailed;
            continue;
        }
        status = RiscvProbeCommand(RiscvProbeCommand::SetTrigger)
                         .u8(trigger.index)
                         .u64(address)
                         .send(*m_channel, kSetFailed);
        if (status == 0) {
            trigger.address = address;
            return 0;
        }
    }
    return status;
}

int RiscV_Triggers::removeBreakpoint(uint64_t address)
{
    // kFree marks unused entries; searching for it would match each free trigger and send clear
    // commands for them.
    if (address == RiscvTrigger::kFree)
        return kClearFailed;
    bool held = false;
    for (RiscvTrigger &trigger : m_triggers) {
        if (trigger.address != address)
            continue;
        held = true;
        const int status = RiscvProbeCommand(RiscvProbeCommand::ClearTrigger)
                                   .u8(trigger.index)
                                   .send(*m_channel, kClearFailed);
        // Triggers cleared so far are already marked free and this one keeps its address, so a
        // repeated call resumes here.
        if (status != 0)
            return status;
        trigger.address = RiscvTrigger::kFree;
    }
    return held ? 0 : kClearFailed;
}

bool RiscV_Triggers::hasBreakpoint(uint64_t address) const
{
    if (address == RiscvTrigger::kFree)
        return false;
    for (const RiscvTrigger &trigger : m_triggers) {
        if (trigger.address == address)
            return true;
    }
    return false;
}
