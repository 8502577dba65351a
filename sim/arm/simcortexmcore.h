#pragma once

#include "simbusdevice.h"
#include "simdwt.h"
#include "simfpb.h"
#include "simitm.h"
#include "simpartdescription.h"
#include "simunicornbus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct uc_struct;
class SimBus;
class SimRegisterBlock;

// One Cortex-M core: the instruction set runs on the Unicorn CPU emulator, everything the
// debugger sees of the core lives here on the private peripheral bus (0xE0000000-0xE00FFFFF):
// the system control space (CPUID, AIRCR, DFSR, DHCSR, DCRSR/DCRDR, DEMCR, CPACR), the FPB, the
// DWT and the ITM. The core never runs on its own: advance() executes a fixed number of
// instructions while it is running, so every run is reproducible.
class SimCortexMCore : public SimBusDevice
{
public:
    static constexpr quint32 kPpbBase = 0xE0000000;
    static constexpr quint32 kPpbSize = 0x00100000;

    static constexpr quint32 kCpuid = 0xE000ED00;
    static constexpr quint32 kAircr = 0xE000ED0C;
    static constexpr quint32 kCpacr = 0xE000ED88;
    static constexpr quint32 kDfsr = 0xE000ED30;
    static constexpr quint32 kDhcsr = 0xE000EDF0;
    static constexpr quint32 kDcrsr = 0xE000EDF4;
    static constexpr quint32 kDcrdr = 0xE000EDF8;
    static constexpr quint32 kDemcr = 0xE000EDFC;
    static constexpr quint32 kMvfr0 = 0xE000EF40;
    static constexpr quint32 kMvfr1 = 0xE000EF44;

    // DHCSR control bits and status bits.
    static constexpr quint32 kDebugKey = 0xA05F0000;
    static constexpr quint32 kCDebugEn = 1u << 0;
    static constexpr quint32 kCHalt = 1u << 1;
    static constexpr quint32 kCStep = 1u << 2;
    static constexpr quint32 kCMaskInts = 1u << 3;
    static constexpr quint32 kSRegRdy = 1u << 16;
    static constexpr quint32 kSHalt = 1u << 17;
    static constexpr quint32 kSLockup = 1u << 19;
    static constexpr quint32 kSRetireSt = 1u << 24;
    static constexpr quint32 kSResetSt = 1u << 25;
    // DFSR bits.
    static constexpr quint32 kDfsrHalted = 1u << 0;
    static constexpr quint32 kDfsrBkpt = 1u << 1;
    static constexpr quint32 kDfsrDwtTrap = 1u << 2;
    static constexpr quint32 kDfsrVcatch = 1u << 3;
    // DEMCR bits.
    static constexpr quint32 kVcCoreReset = 1u << 0;
    static constexpr quint32 kVcHardErr = 1u << 10;
    static constexpr quint32 kTrcEna = 1u << 24;
    // AIRCR.
    static constexpr quint32 kAircrKey = 0x05FA0000;
    static constexpr quint32 kSysResetReq = 1u << 2;
    static constexpr quint32 kVectReset = 1u << 0;

    // Registers itself on the bus as the private peripheral bus and maps the bus into the
    // emulator; ppbRegisters answers PPB addresses of the part's own registers (may be null).
    SimCortexMCore(const SimPartDescription &part, SimBus &bus, SimRegisterBlock *ppbRegisters);
    ~SimCortexMCore() override;
    SimCortexMCore(const SimCortexMCore &) = delete;
    SimCortexMCore &operator=(const SimCortexMCore &) = delete;

    bool isValid() const { return m_uc != nullptr; }
    QString errorString() const { return m_error; }

    bool read(quint32 address, int size, quint32 &value, SimBusMaster master) override;
    bool write(quint32 address, int size, quint32 value, SimBusMaster master) override;

    // Runs up to instructions instructions while the core is running.
    void advance(int instructions);

    bool isHalted() const { return m_halted; }
    bool isLockedUp() const { return m_lockup; }
    bool isHeldInReset() const { return m_resetHeld; }
    bool isRunning() const { return !m_halted && !m_lockup && !m_resetHeld; }
    quint64 instructionsRetired() const { return m_retired; }

    // nRST: asserted holds the core and its peripherals in reset; releasing it starts the core
    // from the reset vector (or halts there when the reset vector catch is set).
    void setResetLine(bool asserted);
    // Called on a system reset (SYSRESETREQ or the reset line) so that the target resets its
    // peripherals before the core fetches its reset vector.
    void setSystemResetHandler(std::function<void()> handler);

    // Core registers by DCRSR REGSEL number, for the probe's register commands. Only while
    // halted; false otherwise.
    bool readCoreRegister(quint32 regsel, quint32 &value);
    bool writeCoreRegister(quint32 regsel, quint32 value);

    // Starts a RAM flash algorithm the way the probe does for its run command: Thumb state,
    // PC = entry, SP = sp, LR = ret | 1, and a probe-private halt when PC reaches ret (no FPB
    // comparator is used). False when the core is not halted.
    bool startAlgorithm(quint32 entry, quint32 sp, quint32 ret);

    // DHCSR reads after a DCRSR write that still show S_REGRDY clear (1 by default, so that a
    // host which does not poll reads a stale DCRDR).
    void setRegisterReadyPolls(int polls) { m_registerReadyPolls = qMax(0, polls); }

    // A core without a DWT (or whose DWT does not answer): its registers are bus errors.
    void setDwtPresent(bool present) { m_dwtPresent = present; }

    SimItm &itm() { return m_itm; }
    quint32 dfsr() const { return m_dfsr; }
    quint32 demcr() const { return m_demcr; }

private:
    void updateCodeHook();
    void execute(int instructions, bool stepping);
    void enterDebug(quint32 dfsrBits);
    void fault();
    void resume();
    void systemReset();
    void coreReset(bool fromSystemReset);
    void startFromResetVector();

    quint32 readDhcsr();
    void writeDhcsr(quint32 value);
    void writeAircr(quint32 value);
    bool readPpb(quint32 address, int size, quint32 &value, SimBusMaster master);
    bool writePpb(quint32 address, int size, quint32 value, SimBusMaster master);

    quint32 reg(int id) const;
    void setReg(int id, quint32 value);
    bool thumbState() const;

    static void onInterrupt(uc_struct *uc, uint32_t intno, void *user);
    static void onCode(uc_struct *uc, uint64_t address, uint32_t size, void *user);
    static void onDataAccess(uc_struct *uc, int type, uint64_t address, int size, int64_t value,
                             void *user);
    bool watchpointsArmed() const;
    void updateDataHook();

    SimPartDescription m_part;
    SimBus &m_bus;
    SimRegisterBlock *m_ppbRegisters;
    uc_struct *m_uc = nullptr;
    QString m_error;
    SimUnicornBus m_emulatorBus;
    size_t m_codeHook = 0;
    bool m_codeHookInstalled = false;
    size_t m_dataHook = 0;
    bool m_dataHookInstalled = false;
    // A data watchpoint matched during the current run: the core halts before the next
    // instruction, with the access done, as a watchpoint debug event does.
    bool m_watchpointHit = false;
    std::function<void()> m_systemResetHandler;

    SimFpb m_fpb;
    SimDwt m_dwt;
    bool m_dwtPresent = true;
    SimItm m_itm;

    // Run state.
    bool m_halted = false;
    bool m_lockup = false;
    bool m_resetHeld = false;
    quint64 m_retired = 0;

    // Debug registers (debug reset domain: they survive a system reset).
    quint32 m_control = 0; // DHCSR control bits
    bool m_retiredSinceRead = false;
    bool m_resetSinceRead = false;
    quint32 m_dfsr = 0;
    quint32 m_demcr = 0;
    quint32 m_dcrdr = 0;
    int m_registerReadyPolls = 1;
    int m_registerPollsLeft = 0;
    bool m_registerReadPending = false;
    quint32 m_pendingDcrdr = 0;
    // System registers.
    quint32 m_cpacr = 0;
    quint32 m_prigroup = 0;
    quint32 m_vtor = 0;

    // Probe-private algorithm halt.
    bool m_privateHaltArmed = false;
    quint32 m_privateHaltAddress = 0;

    // Why the last emulator run stopped.
    enum class Stop { None, Breakpoint, Bkpt, Fault, SystemReset, CoreReset, Watchpoint };
    Stop m_stop = Stop::None;
};
