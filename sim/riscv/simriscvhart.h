#pragma once

#include "simriscvpartdescription.h"
#include "simunicornbus.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

struct uc_struct;
class SimBus;

// One RV32 hart: the instruction set runs on the Unicorn CPU emulator; what the emulator lacks
// of RISC-V External Debug Support is kept here: debug mode, dpc, dcsr and the trigger module
// (tselect, tdata1, tdata2). ebreak and trigger matches are caught by a code hook before the
// instruction executes. The hart never runs on its own: advance() executes a fixed number of
// instructions while it runs, so every run is reproducible.
class SimRiscvHart
{
public:
    // dcsr.cause values (RISC-V External Debug Support 0.13).
    enum class Cause : quint32 {
        None = 0,
        Ebreak = 1,
        Trigger = 2,
        HaltRequest = 3,
        Step = 4,
        ResetHaltRequest = 5,
    };

    // Abstract register numbers.
    static constexpr quint32 kRegTselect = 0x7A0;
    static constexpr quint32 kRegTdata1 = 0x7A1;
    static constexpr quint32 kRegTdata2 = 0x7A2;
    static constexpr quint32 kRegTinfo = 0x7A4;
    static constexpr quint32 kRegDcsr = 0x7B0;
    static constexpr quint32 kRegDpc = 0x7B1;
    static constexpr quint32 kRegGprBase = 0x1000;
    static constexpr quint32 kGprCount = 32;

    // dcsr fields.
    static constexpr quint32 kDcsrDebugVersion = 4u << 28; // external debug support present
    static constexpr quint32 kDcsrEbreakm = 1u << 15;
    static constexpr quint32 kDcsrStep = 1u << 2;
    static constexpr quint32 kDcsrPrvMachine = 3u;
    static constexpr int kDcsrCauseShift = 6;

    // mcontrol (tdata1 of a type 2 trigger) fields.
    static constexpr int kTdata1TypeShift = 28;
    static constexpr quint32 kMcontrolDmode = 1u << 27;
    static constexpr quint32 kMcontrolHit = 1u << 20;
    static constexpr quint32 kMcontrolActionDebug = 1u << 12;
    static constexpr quint32 kMcontrolActionMask = 0xFu << 12;
    static constexpr quint32 kMcontrolMatchMask = 0xFu << 7;
    static constexpr quint32 kMcontrolM = 1u << 6;
    static constexpr quint32 kMcontrolU = 1u << 3;
    static constexpr quint32 kMcontrolExecute = 1u << 2;
    static constexpr quint32 kMcontrolStore = 1u << 1;
    static constexpr quint32 kMcontrolLoad = 1u << 0;

    SimRiscvHart(const SimRiscvPartDescription &part, SimBus &bus);
    ~SimRiscvHart();
    SimRiscvHart(const SimRiscvHart &) = delete;
    SimRiscvHart &operator=(const SimRiscvHart &) = delete;

    bool isValid() const { return m_uc != nullptr; }
    QString errorString() const { return m_error; }

    // Runs up to instructions instructions while the hart is running.
    void advance(int instructions);

    bool isHalted() const { return m_halted; }
    bool isHeldInReset() const { return m_resetHeld; }
    bool isRunning() const { return !m_halted && !m_resetHeld; }
    // A running hart that stopped fetching after an exception (this hart has no trap handling):
    // it shows as running and halts at the faulting instruction on request.
    bool isStuck() const { return m_stuck; }

    // Debug mode: a running hart enters it with the cause, dpc at the next instruction.
    void halt(Cause cause);
    // Leaves debug mode at dpc; with dcsr.step set it executes one instruction and halts again.
    bool resume();
    // Executes exactly one instruction from dpc and halts again (cause 4, or the cause of what
    // stopped it before the instruction: a trigger or an ebreak).
    bool step();

    // Reset: asserted holds the hart; released starts it at its reset vector, or halts it there
    // with haltCause when that is not Cause::None. dpc, dcsr and the registers reset; the
    // trigger module is kept.
    void setReset(bool asserted, Cause haltCause = Cause::None);

    // Registers by abstract number (GPRs 0x1000-0x101F, the debug and trigger CSRs, a few
    // machine CSRs). False for a register this hart does not have.
    bool readRegister(quint32 number, quint32 &value);
    bool writeRegister(quint32 number, quint32 value);

    // The probe's algorithm start: x1 = ra, x2 = sp, x3 = gp, dpc = entry, a probe-private halt
    // armed at ra (no trigger is used), and the hart resumed. False unless halted.
    bool startAlgorithm(quint32 entry, quint32 sp, quint32 gp, quint32 ra);

    // Triggers. An execute breakpoint in trigger index: action debug mode, machine and user
    // mode, match on equal address. False when the index or its type does not allow it.
    int triggerCount() const { return int(m_triggers.size()); }
    bool setExecuteTrigger(int index, quint32 address);
    // Frees the trigger; false when the index is out of range or the trigger is not in use.
    bool clearTrigger(int index);
    bool triggerInUse(int index) const;

    quint32 dpc() const { return m_dpc; }
    quint32 dcsr() const;
    quint64 instructionsRetired() const { return m_retired; }

private:
    struct Trigger
    {
        quint32 tdata1 = 0;
        quint32 tdata2 = 0;
    };
    enum class Stop { None, PrivateHalt, Trigger, Ebreak, Fault };

    bool execute(int instructions, bool stepping);
    void enterDebug(Cause cause, quint32 pc);
    void resetCore();
    bool triggerMatches(quint32 pc);
    bool isEbreak(quint32 pc, uint32_t size);
    quint32 freeTriggerValue() const;

    quint32 reg(int id) const;
    void setReg(int id, quint32 value);

    static void onCode(uc_struct *uc, uint64_t address, uint32_t size, void *user);
    static void onInterrupt(uc_struct *uc, uint32_t intno, void *user);

    SimRiscvPartDescription m_part;
    SimBus &m_bus;
    uc_struct *m_uc = nullptr;
    QString m_error;
    SimUnicornBus m_emulatorBus;

    bool m_halted = false;
    bool m_resetHeld = false;
    bool m_stuck = false;
    quint64 m_retired = 0;

    quint32 m_dpc = 0;
    quint32 m_dcsrControl = 0; // the writable dcsr bits
    Cause m_cause = Cause::None;

    quint32 m_tselect = 0;
    std::vector<Trigger> m_triggers;

    bool m_privateHaltArmed = false;
    quint32 m_privateHaltAddress = 0;

    Stop m_stop = Stop::None;
};
