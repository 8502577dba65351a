#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class Qforgedap;
class RiscV_Dtm;
class RiscV_Registers;
class RiscV_Triggers;

// The debug module of a single-hart RV32 part (RISC-V External Debug Support 0.13; a 0.11
// module is driven the same way): connect, run control, memory through access-memory abstract
// commands, registers, trigger breakpoints and the start of a RAM algorithm. Hart 0 only.
//
// Probe command errors (DapException) are not caught here: they reach the caller. A connect
// under reset releases the reset line on every way out, exceptions included.
class BRISKTAP_CORE_EXPORT RiscV_DebugModule
{
public:
    // Debug-module registers (DMI addresses).
    enum Register : uint32_t {
        Data0 = 0x04,
        Data1 = 0x05,
        DmControl = 0x10,
        DmStatus = 0x11,
        AbstractCs = 0x16,
        Command = 0x17,
        AbstractAuto = 0x18,
        Sbcs = 0x38,
        HaltSum0 = 0x40,
    };

    // dmcontrol.
    static constexpr uint32_t kHaltReq = 1u << 31;
    static constexpr uint32_t kResumeReq = 1u << 30;
    static constexpr uint32_t kHaSel = 1u << 26;
    static constexpr int kHartSelLoShift = 16;
    static constexpr int kHartSelHiShift = 6;
    static constexpr uint32_t kHartSelField = 0x3FF;
    static constexpr uint32_t kSetResetHaltReq = 1u << 3;
    static constexpr uint32_t kClrResetHaltReq = 1u << 2;
    static constexpr uint32_t kDmActive = 1u << 0;
    // The bits the hart count keeps of dmcontrol: all but hasel, hartsello and hartselhi.
    static constexpr uint32_t kKeepWithoutHartSel = 0xFC00003F;

    // dmstatus.
    static constexpr uint32_t kVersionMask = 0xF;
    static constexpr uint32_t kAllHalted = 1u << 9;
    static constexpr uint32_t kAnyNonexistent = 1u << 14;

    // Access-memory command: cmdtype 2, aamsize in bits 22:20, postincrement, write.
    static constexpr uint32_t kAccessMemory = 0x02000000;
    static constexpr int kAamSizeShift = 20;
    static constexpr uint32_t kAamPostIncrement = 0x00080000;
    static constexpr uint32_t kAamWrite = 0x00010000;

    // Element sizes of memory accesses.
    enum SizeCode : uint8_t {
        SizeByte = 0,
        SizeHalfWord = 1,
        SizeWord = 2,
    };

    // Breakpoint types of the target interface; both use the trigger module.
    static constexpr uint8_t kBreakpointHardware = 0;
    static constexpr uint8_t kBreakpointSoftware = 5;

    // Statuses when the probe does not answer its own commands.
    static constexpr uint8_t kNoReplyStartAlgorithm = 1;
    static constexpr uint8_t kNoReplyRunControl = 98;
    // Time the hart gets after the reset line is released.
    static constexpr int kResetReleasePauseMs = 10;

    // Reads or writes count elements of one size from address on, data holding them in order.
    using ElementOperation
            = std::function<int(uint32_t address, uint32_t count, uint8_t sizeCode, uint8_t *data)>;

    explicit RiscV_DebugModule(Qforgedap *channel);
    ~RiscV_DebugModule();
    RiscV_DebugModule(const RiscV_DebugModule &) = delete;
    RiscV_DebugModule &operator=(const RiscV_DebugModule &) = delete;

    int initialize(bool underReset, bool haltAfterConnect);
    int checkVersion();
    int disconnect();

    int halt();
    int isHalted(bool &halted);
    int resetTarget(bool halt);
    // Resumes; from a breakpoint it first steps off it with the trigger lifted.
    int run();
    int step(uint8_t argument);

    int readMemory(uint32_t address, uint32_t length, uint8_t *data);
    int writeMemory(uint32_t address, uint32_t length, const uint8_t *data);
    // Cuts the range into naturally aligned pieces for the operation, and checks the abstract
    // command's outcome after each piece.
    int accessMemory(uint32_t address, uint32_t length, uint8_t *data,
                     const ElementOperation &operation);
    int readMemoryAbstract(uint32_t address, uint32_t count, uint8_t sizeCode, uint8_t *data);
    int writeMemoryAbstract(uint32_t address, uint32_t count, uint8_t sizeCode, uint8_t *data);

    int readRegister(uint16_t number, uint32_t &value);
    int writeRegister(uint32_t number, uint32_t value);
    int readAllRegisters(QList<uint32_t> &values);

    // Types 0 (hardware) and 5 (software) go to the trigger module; any other gives 94.
    int setBreakpoint(uint32_t address, uint8_t familyValue1, uint8_t familyValue2, uint8_t type);
    int clearBreakpoint(uint32_t address, uint8_t type);

    // Starts a RAM algorithm at entry with sp, gp and the return address set. Result: the
    // probe's status.
    int startAlgorithm(uint32_t entry, uint32_t stackPointer, uint32_t globalPointer,
                       uint32_t returnAddress);

    RiscV_Dtm &dtm() { return *m_dtm; }
    RiscV_Registers &registers() { return *m_registers; }
    RiscV_Triggers &triggers() { return *m_triggers; }
    uint32_t harts() const { return m_harts; }
    uint32_t dmControl() const { return m_dmcontrol; }
    uint32_t sbcs() const { return m_sbcs; }

private:
    // Steps 3 to 6 of the connect: transport, sbcs, version, hart count.
    int setUpTransport();
    int countHarts();
    int selectHart(bool haltAfterConnect);
    // One step with the breakpoint at dpc lifted for it; without `always` only from a
    // breakpoint.
    int stepPastBreakpoint(uint8_t argument, bool always);
    int runControl(uint8_t operation, uint8_t argument);
    int writeDmControl(uint32_t value);
    void logMemoryNotes(const QString &signature) const;

    Qforgedap *m_channel;
    std::unique_ptr<RiscV_Dtm> m_dtm;
    std::unique_ptr<RiscV_Registers> m_registers;
    std::unique_ptr<RiscV_Triggers> m_triggers;
    uint32_t m_dmstatus = 0;
    uint32_t m_dmcontrol = 0;
    uint32_t m_sbcs = 0;
    uint32_t m_harts = 0;
    uint32_t m_currentHart = 0;
};
