#include "simcortexmcore.h"

#include "simbus.h"
#include "simregisterblock.h"
#include "simromtable.h"

#include <unicorn/unicorn.h>

namespace {

// Exception numbers Unicorn reports through its interrupt hook (QEMU's EXCP_* values).
constexpr uint32_t kExceptionBkpt = 7;

// A run address the emulator never reaches: Thumb code addresses are even.
constexpr uint64_t kNoUntil = 0xFFFFFFFF;

// xPSR.T, the Thumb state bit.
constexpr quint32 kXpsrThumb = 1u << 24;

// DCRSR REGSEL numbers.
constexpr quint32 kRegSp = 13;
constexpr quint32 kRegLr = 14;
constexpr quint32 kRegPc = 15;
constexpr quint32 kRegXpsr = 16;
constexpr quint32 kRegMsp = 17;
constexpr quint32 kRegPsp = 18;
constexpr quint32 kRegSpecial = 20;
constexpr quint32 kDcrsrWrite = 1u << 16;

constexpr quint32 kVtor = 0xE000ED08;

int cpuModel(const QString &name)
{
    if (name == QLatin1String("cortex-m0"))
        return UC_CPU_ARM_CORTEX_M0;
    if (name == QLatin1String("cortex-m3"))
        return UC_CPU_ARM_CORTEX_M3;
    if (name == QLatin1String("cortex-m7"))
        return UC_CPU_ARM_CORTEX_M7;
    if (name == QLatin1String("cortex-m33"))
        return UC_CPU_ARM_CORTEX_M33;
    return UC_CPU_ARM_CORTEX_M4;
}

} // namespace

SimCortexMCore::SimCortexMCore(const SimPartDescription &part, SimBus &bus,
                               SimRegisterBlock *ppbRegisters)
    : m_part(part)
    , m_bus(bus)
    , m_ppbRegisters(ppbRegisters)
    , m_emulatorBus(bus, [this] { m_stop = Stop::Fault; })
    , m_fpb(part.fpbRevision, part.fpbCodeComparators, part.fpbLiteralComparators)
    , m_dwt(part.dwtComparators)
    , m_vtor(part.vectorTable)
{
    m_bus.addDevice(kPpbBase, kPpbSize, this);
    uc_engine *uc = nullptr;
    uc_err err = uc_open(UC_ARCH_ARM, uc_mode(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    if (err != UC_ERR_OK) {
        m_error = QString::fromLatin1(uc_strerror(err));
        return;
    }
    m_uc = uc;
    err = uc_ctl_set_cpu_model(uc, cpuModel(part.cpuModel));
    if (err != UC_ERR_OK || !m_emulatorBus.map(uc, &m_error)) {
        if (m_error.isEmpty())
            m_error = QString::fromLatin1(uc_strerror(err));
        uc_close(uc);
        m_uc = nullptr;
        return;
    }
    uc_hook hook = 0;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void *>(&SimCortexMCore::onInterrupt),
                this, 1, 0);
    // Power-on: the core comes out of reset and runs.
    coreReset(true);
    startFromResetVector();
}

SimCortexMCore::~SimCortexMCore()
{
    if (m_uc)
        uc_close(m_uc);
}

void SimCortexMCore::onInterrupt(uc_struct *uc, uint32_t intno, void *user)
{
    auto *core = static_cast<SimCortexMCore *>(user);
    // Unicorn leaves PC on the BKPT instruction itself, which is where a halted core shows it.
    core->m_stop = intno == kExceptionBkpt ? Stop::Bkpt : Stop::Fault;
    uc_emu_stop(uc);
}

void SimCortexMCore::onCode(uc_struct *uc, uint64_t address, uint32_t, void *user)
{
    auto *core = static_cast<SimCortexMCore *>(user);
    const quint32 pc = quint32(address);
    if (core->m_watchpointHit) {
        core->m_stop = Stop::Watchpoint;
        uc_emu_stop(uc);
        return;
    }
    // Both halt before the instruction executes.
    if ((core->m_privateHaltArmed && pc == core->m_privateHaltAddress)
        || ((core->m_control & kCDebugEn) && core->m_fpb.matches(pc))) {
        core->m_stop = Stop::Breakpoint;
        uc_emu_stop(uc);
    }
}

bool SimCortexMCore::watchpointsArmed() const
{
    // DWT comparators work only with trace enabled; a debug event needs halting debug.
    return (m_control & kCDebugEn) && (m_demcr & kTrcEna) && m_dwt.watchesData();
}

void SimCortexMCore::onDataAccess(uc_struct *, int type, uint64_t address, int size, int64_t,
                                  void *user)
{
    auto *core = static_cast<SimCortexMCore *>(user);
    if (core->m_dwt.dataAccess(quint32(address), size, type == UC_MEM_WRITE))
        core->m_watchpointHit = true;
}

void SimCortexMCore::updateDataHook()
{
    const bool needed = watchpointsArmed();
    if (needed == m_dataHookInstalled)
        return;
    if (needed) {
        uc_hook hook = 0;
        uc_hook_add(m_uc, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                    reinterpret_cast<void *>(&SimCortexMCore::onDataAccess), this, 1, 0);
        m_dataHook = hook;
    } else {
        uc_hook_del(m_uc, m_dataHook);
    }
    m_dataHookInstalled = needed;
    m_emulatorBus.markStale();
}

void SimCortexMCore::updateCodeHook()
{
    const bool needed = m_privateHaltArmed || ((m_control & kCDebugEn) && m_fpb.isArmed())
            || watchpointsArmed();
    if (needed == m_codeHookInstalled)
        return;
    if (needed) {
        uc_hook hook = 0;
        uc_hook_add(m_uc, &hook, UC_HOOK_CODE, reinterpret_cast<void *>(&SimCortexMCore::onCode),
                    this, 1, 0);
        m_codeHook = hook;
    } else {
        uc_hook_del(m_uc, m_codeHook);
    }
    m_codeHookInstalled = needed;
    // Code hooks are compiled into translated blocks: drop the blocks translated without it
    // (or with it).
    m_emulatorBus.markStale();
}

quint32 SimCortexMCore::reg(int id) const
{
    uint32_t value = 0;
    uc_reg_read(m_uc, id, &value);
    return value;
}

void SimCortexMCore::setReg(int id, quint32 value)
{
    uint32_t v = value;
    uc_reg_write(m_uc, id, &v);
}

bool SimCortexMCore::thumbState() const
{
    return reg(UC_ARM_REG_XPSR) & kXpsrThumb;
}

void SimCortexMCore::execute(int instructions, bool stepping)
{
    if (!m_uc || instructions <= 0)
        return;
    updateCodeHook();
    updateDataHook();
    m_emulatorBus.flushTranslations();
    m_stop = Stop::None;
    m_watchpointHit = false;
    // Executing with EPSR.T clear is an INVSTATE UsageFault on M-profile.
    if (!thumbState()) {
        fault();
        return;
    }
    const quint32 pc = reg(UC_ARM_REG_PC);
    const uc_err err = uc_emu_start(m_uc, pc | 1, kNoUntil, 0, size_t(instructions));
    const quint64 retired = (m_stop == Stop::None && err == UC_ERR_OK) ? quint64(instructions) : 0;
    m_retired += retired;
    m_dwt.retire(retired);
    if (retired)
        m_retiredSinceRead = true;

    Stop stop = m_stop;
    m_stop = Stop::None;
    // A match by the last instruction of the run is taken before the next one.
    if (m_watchpointHit && (stop == Stop::None || stop == Stop::Watchpoint) && err == UC_ERR_OK)
        stop = Stop::Watchpoint;
    m_watchpointHit = false;
    if (stop == Stop::Watchpoint) {
        enterDebug(kDfsrDwtTrap);
        return;
    }
    if (stop == Stop::SystemReset) {
        systemReset();
        return;
    }
    if (stop == Stop::CoreReset) {
        coreReset(false);
        startFromResetVector();
        return;
    }
    if (stop == Stop::Breakpoint) {
        enterDebug(kDfsrBkpt);
        return;
    }
    if (stop == Stop::Bkpt) {
        // BKPT with halting debug disabled escalates to HardFault.
        if (m_control & kCDebugEn)
            enterDebug(kDfsrBkpt);
        else
            fault();
        return;
    }
    if (stop == Stop::Fault || err != UC_ERR_OK) {
        fault();
        return;
    }
    if (stepping)
        enterDebug(kDfsrHalted);
}

void SimCortexMCore::advance(int instructions)
{
    if (isRunning())
        execute(instructions, false);
}

void SimCortexMCore::enterDebug(quint32 dfsrBits)
{
    // The core sets C_HALT on every entry to debug state, whatever brought it there.
    m_halted = true;
    m_lockup = false;
    m_control |= kCHalt;
    m_dfsr |= dfsrBits;
    m_privateHaltArmed = false;
}

void SimCortexMCore::fault()
{
    // No exception model: a fault locks the core up, or halts it when the HardFault vector
    // catch is on, with PC left at the faulting instruction.
    if ((m_control & kCDebugEn) && (m_demcr & kVcHardErr)) {
        enterDebug(kDfsrVcatch);
        return;
    }
    m_lockup = true;
    m_privateHaltArmed = false;
}

void SimCortexMCore::resume()
{
    m_halted = false;
    if (m_control & kCStep)
        execute(1, true);
}

void SimCortexMCore::setSystemResetHandler(std::function<void()> handler)
{
    m_systemResetHandler = std::move(handler);
}

void SimCortexMCore::systemReset()
{
    if (m_systemResetHandler)
        m_systemResetHandler();
    coreReset(true);
    if (!m_resetHeld)
        startFromResetVector();
}

void SimCortexMCore::coreReset(bool fromSystemReset)
{
    for (int r = UC_ARM_REG_R0; r <= UC_ARM_REG_R12; ++r)
        setReg(r, 0);
    setReg(UC_ARM_REG_CONTROL, 0);
    setReg(UC_ARM_REG_PRIMASK, 0);
    if (!m_part.isArmV6M()) {
        setReg(UC_ARM_REG_BASEPRI, 0);
        setReg(UC_ARM_REG_FAULTMASK, 0);
    }
    setReg(UC_ARM_REG_PSP, 0);
    setReg(UC_ARM_REG_LR, 0xFFFFFFFF);
    if (fromSystemReset) {
        m_vtor = m_part.vectorTable;
        m_cpacr = 0;
        m_prigroup = 0;
    }
    m_halted = false;
    m_lockup = false;
    m_control &= ~kCHalt;
    m_privateHaltArmed = false;
    m_resetSinceRead = true;
}

void SimCortexMCore::startFromResetVector()
{
    quint32 sp = 0, pc = 0;
    if (!m_bus.read(m_vtor, 4, sp, SimBusMaster::Cpu)
        || !m_bus.read(m_vtor + 4, 4, pc, SimBusMaster::Cpu)) {
        m_lockup = true;
        return;
    }
    setReg(UC_ARM_REG_SP, sp & ~3u);
    setReg(UC_ARM_REG_MSP, sp & ~3u);
    // Writing PC with bit 0 sets EPSR.T from the vector's bit 0; the rest of xPSR resets to 0.
    setReg(UC_ARM_REG_PC, pc);
    setReg(UC_ARM_REG_XPSR, (pc & 1) ? kXpsrThumb : 0);
    if ((m_demcr & kVcCoreReset) && (m_control & kCDebugEn))
        enterDebug(kDfsrVcatch);
    else if ((m_control & (kCDebugEn | kCHalt)) == (kCDebugEn | kCHalt))
        // A halt request written while nRST held the core is taken before the first
        // instruction; otherwise DHCSR would show C_HALT on a running core.
        enterDebug(kDfsrHalted);
}

void SimCortexMCore::setResetLine(bool asserted)
{
    if (asserted == m_resetHeld)
        return;
    m_resetHeld = asserted;
    if (asserted) {
        if (m_systemResetHandler)
            m_systemResetHandler();
        coreReset(true);
        return;
    }
    startFromResetVector();
}

bool SimCortexMCore::readCoreRegister(quint32 regsel, quint32 &value)
{
    if (!m_halted || !m_uc)
        return false;
    if (regsel <= 12) {
        value = reg(UC_ARM_REG_R0 + int(regsel));
        return true;
    }
    switch (regsel) {
    case kRegSp:
        value = reg(UC_ARM_REG_SP);
        return true;
    case kRegLr:
        value = reg(UC_ARM_REG_LR);
        return true;
    case kRegPc:
        value = reg(UC_ARM_REG_PC) & ~1u;
        return true;
    case kRegXpsr:
        value = reg(UC_ARM_REG_XPSR);
        return true;
    case kRegMsp:
        value = reg(UC_ARM_REG_MSP);
        return true;
    case kRegPsp:
        value = reg(UC_ARM_REG_PSP);
        return true;
    case kRegSpecial: {
        // CONTROL [31:24], FAULTMASK [23:16], BASEPRI [15:8], PRIMASK [7:0].
        value = (reg(UC_ARM_REG_CONTROL) & 0xFF) << 24 | (reg(UC_ARM_REG_PRIMASK) & 0xFF);
        if (!m_part.isArmV6M())
            value |= (reg(UC_ARM_REG_FAULTMASK) & 0xFF) << 16
                    | (reg(UC_ARM_REG_BASEPRI) & 0xFF) << 8;
        return true;
    }
    default:
        // Reserved and floating-point selectors read 0.
        value = 0;
        return true;
    }
}

bool SimCortexMCore::writeCoreRegister(quint32 regsel, quint32 value)
{
    if (!m_halted || !m_uc)
        return false;
    if (regsel <= 12) {
        setReg(UC_ARM_REG_R0 + int(regsel), value);
        return true;
    }
    switch (regsel) {
    case kRegSp:
        setReg(UC_ARM_REG_SP, value & ~3u);
        return true;
    case kRegLr:
        setReg(UC_ARM_REG_LR, value);
        return true;
    case kRegPc: {
        // DebugReturnAddress: bit 0 is ignored; the Thumb state stays that of xPSR.T.
        const quint32 xpsr = reg(UC_ARM_REG_XPSR);
        setReg(UC_ARM_REG_PC, (value & ~1u) | ((xpsr & kXpsrThumb) ? 1 : 0));
        return true;
    }
    case kRegXpsr: {
        const quint32 pc = reg(UC_ARM_REG_PC);
        setReg(UC_ARM_REG_XPSR, value);
        // Keep the emulator's own Thumb flag in step with xPSR.T.
        setReg(UC_ARM_REG_PC, (pc & ~1u) | ((value & kXpsrThumb) ? 1 : 0));
        setReg(UC_ARM_REG_XPSR, value);
        return true;
    }
    case kRegMsp:
        setReg(UC_ARM_REG_MSP, value & ~3u);
        return true;
    case kRegPsp:
        setReg(UC_ARM_REG_PSP, value & ~3u);
        return true;
    case kRegSpecial:
        setReg(UC_ARM_REG_PRIMASK, value & 1);
        if (!m_part.isArmV6M()) {
            setReg(UC_ARM_REG_BASEPRI, (value >> 8) & 0xFF);
            setReg(UC_ARM_REG_FAULTMASK, (value >> 16) & 1);
        }
        setReg(UC_ARM_REG_CONTROL, (value >> 24) & 0x3);
        return true;
    default:
        return true;
    }
}

bool SimCortexMCore::startAlgorithm(quint32 entry, quint32 sp, quint32 ret)
{
    if (!m_halted)
        return false;
    writeCoreRegister(kRegXpsr, reg(UC_ARM_REG_XPSR) | kXpsrThumb);
    writeCoreRegister(kRegPc, entry);
    writeCoreRegister(kRegSp, sp);
    writeCoreRegister(kRegLr, ret | 1);
    m_privateHaltAddress = ret & ~1u;
    m_halted = false;
    m_control &= ~(kCHalt | kCStep);
    m_dfsr = 0;
    // Armed after the state change: enterDebug and resume clear it.
    m_privateHaltArmed = true;
    return true;
}

quint32 SimCortexMCore::readDhcsr()
{
    quint32 value = m_control;
    if (m_registerPollsLeft > 0) {
        --m_registerPollsLeft;
    } else if (m_halted) {
        // The register transfer has completed: its value is in DCRDR from now on.
        if (m_registerReadPending) {
            m_dcrdr = m_pendingDcrdr;
            m_registerReadPending = false;
        }
        value |= kSRegRdy;
    }
    if (m_halted)
        value |= kSHalt;
    if (m_lockup)
        value |= kSLockup;
    if (m_retiredSinceRead)
        value |= kSRetireSt;
    if (m_resetSinceRead)
        value |= kSResetSt;
    // S_RETIRE_ST and S_RESET_ST clear on read.
    m_retiredSinceRead = false;
    m_resetSinceRead = false;
    return value;
}

void SimCortexMCore::writeDhcsr(quint32 value)
{
    if ((value & 0xFFFF0000) != kDebugKey)
        return;
    // C_DEBUGEN, C_HALT, C_STEP, C_MASKINTS and C_SNAPSTALL are writable.
    const quint32 control = value & 0x2F;
    if (!(control & kCDebugEn)) {
        // Leaving halting debug resumes a halted core.
        m_control = 0;
        if (m_halted)
            resume();
        return;
    }
    m_control = control;
    if (control & kCHalt) {
        if (!m_halted && !m_resetHeld)
            enterDebug(kDfsrHalted);
        return;
    }
    if (m_halted)
        resume();
}

void SimCortexMCore::writeAircr(quint32 value)
{
    if ((value & 0xFFFF0000) != kAircrKey)
        return;
    if (!m_part.isArmV6M())
        m_prigroup = value & 0x700;
    if (value & kSysResetReq) {
        systemReset();
        return;
    }
    // VECTRESET is reserved on ARMv6-M.
    if ((value & kVectReset) && !m_part.isArmV6M()) {
        coreReset(false);
        if (!m_resetHeld)
            startFromResetVector();
    }
}

bool SimCortexMCore::read(quint32 address, int size, quint32 &value, SimBusMaster master)
{
    quint32 word = 0;
    if (!readPpb(address & ~3u, 4, word, master))
        return false;
    const int shift = int(address & 3) * 8;
    value = size == 4 ? word : (word >> shift) & ((1u << (size * 8)) - 1);
    return true;
}

bool SimCortexMCore::write(quint32 address, int size, quint32 value, SimBusMaster master)
{
    if (size == 4 || m_itm.handles(address))
        return writePpb(address, size, value, master);
    // Narrow writes to word registers merge into the current value.
    quint32 word = 0;
    readPpb(address & ~3u, 4, word, master);
    const int shift = int(address & 3) * 8;
    const quint32 mask = ((1u << (size * 8)) - 1) << shift;
    return writePpb(address & ~3u, 4, (word & ~mask) | ((value << shift) & mask), master);
}

bool SimCortexMCore::readPpb(quint32 address, int, quint32 &value, SimBusMaster)
{
    const bool trcena = m_demcr & kTrcEna;
    if (SimRomTable::read(address, value))
        return true;
    switch (address) {
    case kCpuid:
        value = m_part.cpuid;
        return true;
    case kMvfr0:
        // Single-precision FPv4-SP: 32 single registers, single precision, divide, square root;
        // no FPU reads 0.
        value = m_part.fpu ? 0x10110021 : 0;
        return true;
    case kMvfr1:
        // Flush-to-zero, default NaN, half-precision conversion and fused multiply-add.
        value = m_part.fpu ? 0x11000011 : 0;
        return true;
    case kVtor:
        value = m_vtor;
        return true;
    case kAircr:
        // VECTKEYSTAT reads 0xFA05.
        value = 0xFA050000 | m_prigroup;
        return true;
    case kCpacr:
        value = m_cpacr;
        return true;
    case kDfsr:
        value = m_dfsr;
        return true;
    case kDhcsr:
        value = readDhcsr();
        return true;
    case kDcrsr:
        value = 0;
        return true;
    case kDcrdr:
        value = m_dcrdr;
        return true;
    case kDemcr:
        value = m_demcr;
        return true;
    default:
        break;
    }
    if (m_fpb.handles(address)) {
        value = m_fpb.read(address);
        return true;
    }
    if (m_dwt.handles(address)) {
        value = m_dwtPresent ? m_dwt.read(address) : 0;
        return m_dwtPresent;
    }
    if (m_itm.handles(address)) {
        value = m_itm.read(address, trcena);
        return true;
    }
    if (m_ppbRegisters && m_ppbRegisters->contains(address))
        return m_ppbRegisters->read(address, 4, value, SimBusMaster::Debugger);
    // Other system control space registers (NVIC, SysTick, fault status) and the rest of the
    // PPB read as zero.
    value = 0;
    return true;
}

bool SimCortexMCore::writePpb(quint32 address, int size, quint32 value, SimBusMaster master)
{
    const bool fromCpu = master == SimBusMaster::Cpu;
    if (m_itm.handles(address)) {
        m_itm.write(address, size, value, fromCpu, m_demcr & kTrcEna);
        return true;
    }
    switch (address) {
    case kVtor:
        m_vtor = value & 0xFFFFFF80;
        return true;
    case kAircr:
        if (fromCpu) {
            // A reset from inside the emulator happens once the current run has stopped.
            if ((value & 0xFFFF0000) == kAircrKey && (value & kSysResetReq)) {
                m_stop = Stop::SystemReset;
                uc_emu_stop(m_uc);
                return true;
            }
            if ((value & 0xFFFF0000) == kAircrKey && (value & kVectReset) && !m_part.isArmV6M()) {
                m_stop = Stop::CoreReset;
                uc_emu_stop(m_uc);
                return true;
            }
        }
        writeAircr(value);
        return true;
    case kCpacr:
        // CP10 and CP11 access fields exist only with an FPU.
        m_cpacr = m_part.fpu ? (value & 0x00F00000) : 0;
        return true;
    case kDfsr:
        m_dfsr &= ~(value & 0x1F);
        return true;
    case kDhcsr:
        // Software cannot drive halting debug.
        if (!fromCpu)
            writeDhcsr(value);
        return true;
    case kDcrsr: {
        if (fromCpu || !m_halted)
            return true;
        const quint32 regsel = value & 0x7F;
        // S_REGRDY clears until the host has polled DHCSR the set number of times; a read's
        // value reaches DCRDR only then.
        m_registerPollsLeft = m_registerReadyPolls;
        m_registerReadPending = false;
        if (value & kDcrsrWrite) {
            writeCoreRegister(regsel, m_dcrdr);
        } else if (readCoreRegister(regsel, m_pendingDcrdr)) {
            m_registerReadPending = m_registerReadyPolls > 0;
            if (!m_registerReadPending)
                m_dcrdr = m_pendingDcrdr;
        }
        return true;
    }
    case kDcrdr:
        m_dcrdr = value;
        return true;
    case kDemcr:
        // VC_* [10:4] and [0], MON_* [19:16], TRCENA [24].
        m_demcr = value & 0x010F07F1;
        return true;
    default:
        break;
    }
    if (m_fpb.handles(address)) {
        m_fpb.write(address, value);
        return true;
    }
    if (m_dwt.handles(address)) {
        if (m_dwtPresent)
            m_dwt.write(address, value);
        return m_dwtPresent;
    }
    if (m_ppbRegisters && m_ppbRegisters->contains(address))
        return m_ppbRegisters->write(address, 4, value, master);
    return true;
}
