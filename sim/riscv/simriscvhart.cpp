/*
 * Simulates one RV32 hart on the Unicorn emulator and adds the debug mode around it. Code runs
 * only inside execute(), reached from advance() for free running and from resume() or step() for
 * single steps. Before each instruction a hook decides whether to stop and leaves the reason in
 * m_stop; execute() turns that into debug entry or a stuck hart. While halted, m_dpc holds the
 * resume address, and it is copied to the emulator's PC when the hart leaves debug mode.
 */
#include "simriscvhart.h"

#include "simbus.h"

#include <unicorn/unicorn.h>

namespace {

// A run address the emulator never reaches: instruction addresses are even.
constexpr uint64_t kNoUntil = 0xFFFFFFFF;

// ebreak and its compressed form c.ebreak.
constexpr quint32 kEbreak = 0x00100073;
constexpr quint32 kCEbreak = 0x9002;

// dcsr bits the debugger may write: ebreakm, ebreaks, ebreaku, stepie, stopcount, stoptime, step.
constexpr quint32 kDcsrWritable
        = (1u << 15) | (1u << 13) | (1u << 12) | (1u << 11) | (1u << 10) | (1u << 9) | (1u << 2);

// Machine CSRs the emulator keeps, by CSR number.
struct MachineCsr
{
    quint32 number;
    int reg;
};
constexpr MachineCsr kMachineCsrs[] = {
        {0x300, UC_RISCV_REG_MSTATUS}, {0x301, UC_RISCV_REG_MISA},   {0x305, UC_RISCV_REG_MTVEC},
        {0x341, UC_RISCV_REG_MEPC},    {0x342, UC_RISCV_REG_MCAUSE}, {0x343, UC_RISCV_REG_MTVAL},
};
constexpr quint32 kCsrMhartid = 0xF14;

} // namespace

SimRiscvHart::SimRiscvHart(const SimRiscvPartDescription &part, SimBus &bus)
    : m_part(part)
    , m_bus(bus)
    , m_emulatorBus(bus, [this] { m_stop = Stop::Fault; })
    , m_triggers(size_t(part.triggerCount))
{
    for (Trigger &t : m_triggers)
        t.tdata1 = freeTriggerValue();
    uc_engine *uc = nullptr;
    const uc_err err = uc_open(UC_ARCH_RISCV, UC_MODE_RISCV32, &uc);
    if (err != UC_ERR_OK) {
        m_error = QString::fromLatin1(uc_strerror(err));
        return;
    }
    m_uc = uc;
    if (!m_emulatorBus.map(uc, &m_error)) {
        uc_close(uc);
        m_uc = nullptr;
        return;
    }
    // Both hooks are registered with begin 1 and end 0; a begin above the end makes Unicorn call
    // them for all addresses.
    uc_hook hook = 0;
    // Every instruction passes the code hook: ebreak, trigger matches and the probe's private
    // halt stop the hart before the instruction executes.
    uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&SimRiscvHart::onCode), this, 1,
                0);
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&SimRiscvHart::onInterrupt), this,
                1, 0);
    // Power-on: the hart comes out of reset and runs.
    resetCore();
}

SimRiscvHart::~SimRiscvHart()
{
    if (m_uc)
        uc_close(m_uc);
}

void SimRiscvHart::onInterrupt(uc_struct *uc, uint32_t, void *user)
{
    // Any exception (illegal instruction, ecall, misaligned access): this hart has no trap
    // handling, so it stops fetching.
    static_cast<SimRiscvHart *>(user)->m_stop = Stop::Fault;
    uc_emu_stop(uc);
}

void SimRiscvHart::onCode(uc_struct *uc, uint64_t address, uint32_t size, void *user)
{
    auto *hart = static_cast<SimRiscvHart *>(user);
    const quint32 pc = quint32(address);
    Stop stop = Stop::None;
    // The first match decides the reported cause: the private halt hides a trigger at the same
    // address, which then gets no hit bit, and a trigger on an ebreak is reported as a trigger.
    if (hart->m_privateHaltArmed && pc == hart->m_privateHaltAddress)
        stop = Stop::PrivateHalt;
    else if (hart->triggerMatches(pc))
        stop = Stop::Trigger;
    else if (hart->isEbreak(pc, size))
        // Without dcsr.ebreakm an ebreak would trap, which this hart cannot.
        stop = (hart->m_dcsrControl & kDcsrEbreakm) ? Stop::Ebreak : Stop::Fault;
    if (stop != Stop::None) {
        hart->m_stop = stop;
        uc_emu_stop(uc);
    }
}

// Compares the bytes in memory, lowest first: 02 90 gives 0x9002, and 73 00 10 00 gives
// 0x00100073. An address the bus has no memory for counts as no ebreak.
bool SimRiscvHart::isEbreak(quint32 pc, uint32_t size)
{
    const SimBus::Memory *m = m_bus.memoryAt(pc, size);
    if (!m)
        return false;
    const quint8 *p = m->data + (pc - m->base);
    if (size == 2)
        return quint32(p[0] | p[1] << 8) == kCEbreak;
    return size == 4
            && (quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24)
            == kEbreak;
}

bool SimRiscvHart::triggerMatches(quint32 pc)
{
    if (m_part.triggerType != 2)
        return false;
    // An execute address match (match 0: equal) in machine mode whose action is entering debug
    // mode.
    constexpr quint32 kMask
            = kMcontrolActionMask | kMcontrolMatchMask | kMcontrolExecute | kMcontrolM;
    constexpr quint32 kArmed = kMcontrolActionDebug | kMcontrolExecute | kMcontrolM;
    for (Trigger &t : m_triggers) {
        // Bits outside the mask, such as hit or user mode, do not affect the match. The lowest
        // matching index wins and is the only one marked as hit.
        if ((t.tdata1 & kMask) == kArmed && t.tdata2 == pc) {
            t.tdata1 |= kMcontrolHit;
            return true;
        }
    }
    return false;
}

quint32 SimRiscvHart::freeTriggerValue() const
{
    return quint32(m_part.triggerType) << kTdata1TypeShift;
}

quint32 SimRiscvHart::reg(int id) const
{
    uint32_t value = 0;
    uc_reg_read(m_uc, id, &value);
    return value;
}

void SimRiscvHart::setReg(int id, quint32 value)
{
    uint32_t v = value;
    uc_reg_write(m_uc, id, &v);
}

bool SimRiscvHart::execute(int instructions, bool stepping)
{
    if (!m_uc || instructions <= 0)
        return false;
    m_emulatorBus.flushTranslations();
    m_stop = Stop::None;
    const quint32 pc = reg(UC_RISCV_REG_PC);
    // The end address is unreachable, so the run ends by its instruction count, a hook or an
    // error.
    const uc_err err = uc_emu_start(m_uc, pc, kNoUntil, 0, size_t(instructions));
    const Stop stop = m_stop;
    m_stop = Stop::None;
    const quint32 now = reg(UC_RISCV_REG_PC);
    // A run cut short by a stop or an error adds nothing to the count, even for the instructions
    // it completed.
    if (stop == Stop::None && err == UC_ERR_OK)
        m_retired += quint64(instructions);
    switch (stop) {
    case Stop::PrivateHalt:
        // The probe's own halt, as if it had asked for one.
        enterDebug(Cause::HaltRequest, now);
        return true;
    case Stop::Trigger:
        enterDebug(Cause::Trigger, now);
        return true;
    case Stop::Ebreak:
        enterDebug(Cause::Ebreak, now);
        return true;
    // The hart is not put in debug mode here. It stays stuck, and advance() skips it, until
    // enterDebug() or resetCore() clears the flag.
    case Stop::Fault:
        m_stuck = true;
        return false;
    case Stop::None:
        break;
    }
    if (err != UC_ERR_OK) {
        m_stuck = true;
        return false;
    }
    // Reached only when the single instruction completed. A step that starts on a trigger or an
    // enabled ebreak returned above with that cause, its instruction not executed.
    if (stepping)
        enterDebug(Cause::Step, now);
    return true;
}

void SimRiscvHart::advance(int instructions)
{
    if (isRunning() && !m_stuck)
        execute(instructions, false);
}

// The common way into debug mode. It disarms the private halt whatever the cause, so an algorithm
// stopped early by a trigger and then resumed will no longer halt at its return address.
void SimRiscvHart::enterDebug(Cause cause, quint32 pc)
{
    m_halted = true;
    m_stuck = false;
    m_dpc = pc;
    m_cause = cause;
    m_privateHaltArmed = false;
}

// Repeating a halt request on a halted hart changes nothing, which preserves the cause and address
// of the first stop.
void SimRiscvHart::halt(Cause cause)
{
    if (!isRunning())
        return;
    enterDebug(cause, reg(UC_RISCV_REG_PC));
}

bool SimRiscvHart::resume()
{
    if (!m_halted)
        return false;
    setReg(UC_RISCV_REG_PC, m_dpc);
    m_halted = false;
    if (m_dcsrControl & kDcsrStep)
        execute(1, true);
    return true;
}

bool SimRiscvHart::step()
{
    if (!m_halted)
        return false;
    setReg(UC_RISCV_REG_PC, m_dpc);
    m_halted = false;
    execute(1, true);
    return true;
}

// Restores the registers and debug state but leaves the triggers and tselect as they are, so
// breakpoints set before a reset still match after it. The loop relies on Unicorn numbering x1 to
// x31 consecutively; x0 is left out because it is hardwired to zero.
void SimRiscvHart::resetCore()
{
    for (int r = UC_RISCV_REG_X1; r <= UC_RISCV_REG_X31; ++r)
        setReg(r, 0);
    setReg(UC_RISCV_REG_PC, m_part.resetVector);
    m_dpc = m_part.resetVector;
    m_dcsrControl = m_part.ebreakmAtReset ? kDcsrEbreakm : 0;
    m_cause = Cause::None;
    m_halted = false;
    m_stuck = false;
    m_privateHaltArmed = false;
}

// Both asserting and releasing reset the core. The halt cause counts only on release and must be
// applied after resetCore(), which clears the halted state; the hart then sits at the reset vector
// with nothing executed.
void SimRiscvHart::setReset(bool asserted, Cause haltCause)
{
    if (!m_uc)
        return;
    resetCore();
    m_resetHeld = asserted;
    if (!asserted && haltCause != Cause::None)
        enterDebug(haltCause, m_part.resetVector);
}

quint32 SimRiscvHart::dcsr() const
{
    return kDcsrDebugVersion | m_dcsrControl | quint32(m_cause) << kDcsrCauseShift
            | kDcsrPrvMachine;
}

// Returns false for an unknown number, which the debug module reports as an exception. Trigger
// registers read 0 when tselect has no trigger behind it, as on a part with none.
bool SimRiscvHart::readRegister(quint32 number, quint32 &value)
{
    if (!m_uc)
        return false;
    if (number >= kRegGprBase && number < kRegGprBase + kGprCount) {
        value = number == kRegGprBase ? 0 : reg(UC_RISCV_REG_X0 + int(number - kRegGprBase));
        return true;
    }
    const Trigger *selected = m_tselect < m_triggers.size() ? &m_triggers[m_tselect] : nullptr;
    switch (number) {
    case kRegDpc:
        value = m_dpc;
        return true;
    case kRegDcsr:
        value = dcsr();
        return true;
    case kRegTselect:
        value = m_tselect;
        return true;
    case kRegTdata1:
        value = selected ? selected->tdata1 : 0;
        return true;
    case kRegTdata2:
        value = selected ? selected->tdata2 : 0;
        return true;
    case kRegTinfo:
        // One bit per supported type; 1 alone means no trigger exists at this index.
        value = selected ? 1u << m_part.triggerType : 1u;
        return true;
    case kCsrMhartid:
        value = 0;
        return true;
    default:
        break;
    }
    for (const MachineCsr &csr : kMachineCsrs) {
        if (csr.number == number) {
            value = reg(csr.reg);
            return true;
        }
    }
    return false;
}

bool SimRiscvHart::writeRegister(quint32 number, quint32 value)
{
    if (!m_uc)
        return false;
    if (number >= kRegGprBase && number < kRegGprBase + kGprCount) {
        if (number != kRegGprBase)
            setReg(UC_RISCV_REG_X0 + int(number - kRegGprBase), value);
        return true;
    }
    Trigger *selected = m_tselect < m_triggers.size() ? &m_triggers[m_tselect] : nullptr;
    switch (number) {
    case kRegDpc:
        // Instruction addresses are even, so bit 0 is dropped: 0x101 is stored as 0x100.
        m_dpc = value & ~1u;
        return true;
    case kRegDcsr:
        m_dcsrControl = value & kDcsrWritable;
        return true;
    case kRegTselect:
        // WARL: an index without a trigger is not taken, so the read back differs.
        if (value < m_triggers.size())
            m_tselect = value;
        return true;
    case kRegTdata1:
        // The type field is fixed by the part.
        if (selected)
            selected->tdata1 = freeTriggerValue() | (value & ((1u << kTdata1TypeShift) - 1));
        return true;
    case kRegTdata2:
        if (selected)
            selected->tdata2 = value;
        return true;
    // These have fixed values: a write is accepted and dropped, so the debugger sees no error.
    case kRegTinfo:
    case kCsrMhartid:
        return true;
    default:
        break;
    }
    for (const MachineCsr &csr : kMachineCsrs) {
        if (csr.number == number) {
            setReg(csr.reg, value);
            return true;
        }
    }
    return false;
}

// Prepares a call to code in target memory; the instructions themselves run in later advance()
// calls. When the code returns to ra, the private halt stops the hart before the instruction there
// executes, reported as a halt request. The hart must be halted, and each call needs arming anew.
bool SimRiscvHart::startAlgorithm(quint32 entry, quint32 sp, quint32 gp, quint32 ra)
{
    if (!m_halted)
        return false;
    setReg(UC_RISCV_REG_X1, ra);
    setReg(UC_RISCV_REG_X2, sp);
    setReg(UC_RISCV_REG_X3, gp);
    m_dpc = entry & ~1u;
    m_privateHaltAddress = ra & ~1u;
    m_privateHaltArmed = true;
    m_halted = false;
    setReg(UC_RISCV_REG_PC, m_dpc);
    return true;
}

bool SimRiscvHart::setExecuteTrigger(int index, quint32 address)
{
    if (index < 0 || index >= triggerCount() || m_part.triggerType != 2)
        return false;
    m_tselect = quint32(index);
    Trigger &t = m_triggers[size_t(index)];
    t.tdata2 = address;
    // Includes every bit triggerMatches() requires. Writing the whole value also clears a hit bit
    // left by an earlier match.
    t.tdata1 = freeTriggerValue() | kMcontrolDmode | kMcontrolActionDebug | kMcontrolM | kMcontrolU
            | kMcontrolExecute;
    return true;
}

// A trigger counts as used when any of its execute, store or load bits is set, although
// triggerMatches() acts on execute alone.
bool SimRiscvHart::triggerInUse(int index) const
{
    return index >= 0 && index < triggerCount()
            && (m_triggers[size_t(index)].tdata1
                & (kMcontrolExecute | kMcontrolStore | kMcontrolLoad));
}

// Returns false for a free trigger as well as for a bad index, and moves tselect only on success.
bool SimRiscvHart::clearTrigger(int index)
{
    if (!triggerInUse(index))
        return false;
    m_tselect = quint32(index);
    m_triggers[size_t(index)] = Trigger{freeTriggerValue(), 0};
    return true;
}
