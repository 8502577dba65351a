#pragma once

#include "arm/target/armtargetdescription.h"
#include "base/brisktapcore_global.h"
#include "arm/dap/coresightcore.h"
#include "arm/dap/coresightdwt.h"
#include "arm/dap/dapaccess.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <cstdint>
#include <functional>
#include <memory>

class Communication;
class DapException;

// The ARM Cortex-M debug driver: connects through the debug access port, powers the debug
// domain up, prepares each core, and offers byte-exact memory access, core registers, halt, run,
// step, reset with or without halting on the reset vector, breakpoints and watchpoints of the
// current core, and the probe's SWO commands. Every operation returns a status (0 success) and
// leaves it in getStatus(); errors of the layers below never leave it as exceptions.
//
// Used by one thread at a time under the engine's target mutex.
class BRISKTAP_CORE_EXPORT Coresight
{
public:
    static constexpr uint32_t kAircr = 0xE000ED0C;
    static constexpr uint32_t kDfsr = 0xE000ED30;
    static constexpr uint32_t kDhcsr = 0xE000EDF0;
    static constexpr uint32_t kDcrsr = 0xE000EDF4;
    static constexpr uint32_t kDcrdr = 0xE000EDF8;
    static constexpr uint32_t kDemcr = 0xE000EDFC;

    static constexpr uint32_t kDhcsrRun = 0xA05F0001;
    static constexpr uint32_t kDhcsrHalt = 0xA05F0003;
    static constexpr uint32_t kDhcsrStep = 0xA05F0005;
    static constexpr uint32_t kDhcsrHaltMasked = 0xA05F000B;
    static constexpr uint32_t kDhcsrStepMasked = 0xA05F000D;
    // DHCSR C_HALT | C_STEP: the core sets C_HALT on every entry to debug state.
    static constexpr uint32_t kHaltedBits = 6;
    static constexpr uint32_t kCMaskInts = 1u << 3;
    static constexpr uint32_t kSRegRdy = 1u << 16;
    // DCRSR REGWnR.
    static constexpr uint32_t kRegisterWrite = 1u << 16;
    // DFSR HALTED, BKPT, DWTTRAP (write one to clear).
    static constexpr uint32_t kDebugCauses = 7;
    static constexpr uint32_t kAircrSysResetReq = 0x05FA0004;
    static constexpr uint32_t kAircrVectReset = 0x05FA0001;

    // Reset types.
    static constexpr uint32_t kResetHardware = 0;
    static constexpr uint32_t kResetSystem = 1;
    static constexpr uint32_t kResetCore = 2;

    // Core registers by DCRSR number, and the Thumb state bit of xPSR.
    static constexpr int kRegisterSp = 13;
    static constexpr int kRegisterPc = 15;
    static constexpr int kRegisterXpsr = 16;
    static constexpr uint32_t kXpsrThumb = 1u << 24;

    // CONTROL, FAULTMASK, BASEPRI and PRIMASK are bytes 3..0 of this register.
    static constexpr int kSpecialRegister = 20;

    static constexpr uint32_t kInitialClockHz = 500000;
    static constexpr uint32_t kClockAfterDisconnectHz = 1000000;
    static constexpr int kPowerUpPollLimit = 200;
    // DHCSR reads a step may take to halt again, and a register transfer to complete.
    static constexpr int kStepPollLimit = 100;
    static constexpr int kRegisterPollLimit = 100;
    static constexpr int kResetPollLimit = 7;
    static constexpr int kResetPollIntervalMs = 1;

    // SWO bytes one read delivers at most.
    static constexpr int kSwoBlock = 1020;

    explicit Coresight(const QSharedPointer<ArmTargetDescription> &description);
    virtual ~Coresight();
    Coresight(const Coresight &) = delete;
    Coresight &operator=(const Coresight &) = delete;

    // Set-up before connect.
    void setPort(uint32_t port) { m_port = port; }
    void setConnectUnderReset(bool underReset) { m_connectUnderReset = underReset; }
    void setHaltOnConnect(bool halt);
    int setClock(uint32_t hertz);
    void setIrLengths(const QByteArray &lengths) { m_dap.setIrLengths(lengths); }
    void setCommunication(Communication *transport) { m_dap.setCommunication(transport); }
    void setPeripheralFreeze(bool freeze) { m_peripheralFreeze = freeze; }

    virtual int connect();
    virtual int disconnect();
    bool isConnected() const { return m_connected; }

    int selectCore(int index);
    void selectAp(uint8_t ap) { m_dap.selectAp(ap); }
    int currentCore() const { return m_currentCore; }
    CoresightCore *core(int index) const;
    int coreCount() const { return int(m_cores.size()); }

    bool readMemory(uint32_t address, uint32_t length, uint8_t *buffer);
    int readMemoryStatus(uint32_t address, uint32_t length, uint8_t *buffer);
    uint32_t readMemoryValue(uint32_t address, uint32_t bits, DapAccessMode mode);
    bool writeMemory(uint32_t address, uint32_t length, const uint8_t *data);
    int writeMemoryStatus(uint32_t address, uint32_t length, const uint8_t *data);
    bool writeMemoryValue(uint32_t address, uint32_t value, uint8_t bits);
    bool writeBlock32(uint32_t address, uint32_t words, const uint32_t *buffer);

    // Register numbers are DCRSR REGSEL numbers; -4..-1 are the bytes of register 20
    // (CONTROL, FAULTMASK, BASEPRI, PRIMASK). Result: the status; `value` changes only on 0.
    int readCoreRegister(int reg, uint32_t &value);
    int writeCoreRegisterStatus(int reg, uint32_t value);
    // The probe's own read of the whole register set (with firmware acceleration).
    int readAllCoreRegistersFast(QList<uint32_t> &values);

    int halt();
    bool isHalted();
    // As isHalted, with the access's status: a lost probe is told apart from a running core.
    int readHaltState(bool &halted);
    int run();
    // Result: 254 when the core does not halt again within the poll limit.
    int step(bool maskInterrupts);
    int resetTarget(uint32_t type, bool halt);
    int clearDebugCause();

    // Breakpoints of the current core: 94 when the set fails, 95 when a clear fails.
    int setBreakpoint(uint32_t address, uint8_t type);
    int clearBreakpoint(uint32_t address);
    int clearAllBreakpoints();
    // Data watchpoints of the current core: 94 and 95 as for breakpoints.
    int setWatchpoint(uint32_t address, uint32_t length, CoresightDwt::Access access);
    int clearWatchpoint(uint32_t address);

    int lockTargetInterface(uint8_t lock);
    int swoEnable(uint32_t baud);
    // Copies the trace bytes that arrived (at most 1020) into `buffer`; `count` is their
    // number. Result: the probe's status (253: its trace buffer overflowed, the data is still
    // delivered), 1 for a reply that is not one.
    int swoRead(uint8_t *buffer, uint16_t &count);
    // One request and its reply. Result: the exchange's status.
    int rawCommand(const uint8_t *request, uint8_t *reply, uint16_t requestLength,
                   uint16_t replyLength);

    int getStatus() const { return m_status; }
    DapAccess &dap() { return m_dap; }

    // Connects the probe's port and powers the debug port up, without preparing the cores.
    int connectDap(bool underReset);

protected:
    int powerUpDebugPort(bool powerUp, bool initCores);
    int reinitialize(bool releaseReset);
    virtual void afterConnect() { }
    void handleException(const DapException &e);

private:
    // The operation on the current core: 0 when it is true, else `failure`.
    int onCurrentCore(const std::function<bool(CoresightCore &)> &operation, int failure);
    int connectCores(bool releaseReset);
    void releaseResetAfterFailure();
    int memoryStatus(int dapStatus) const;
    int readPiece(uint32_t address, uint32_t bits, uint8_t *buffer);
    int writePiece(uint32_t address, uint32_t bits, const uint8_t *data);
    int readCoreRegisterRaw(uint32_t regsel, uint32_t &value);
    int writeCoreRegisterRaw(uint32_t regsel, uint32_t value);
    int waitRegisterReady();
    int stepInner(bool maskInterrupts);
    int doReset();
    int readDhcsr(uint32_t &value);

    QSharedPointer<ArmTargetDescription> m_description;
    DapAccess m_dap;
    QList<std::shared_ptr<CoresightCore>> m_cores;
    int m_currentCore = 0;
    uint32_t m_tarBoundary = CoresightCore::kTarBoundary;
    uint32_t m_resetType = kResetHardware;
    bool m_haltAfterReset = true;
    bool m_connected = false;
    bool m_peripheralFreeze = false;
    bool m_firmwareAcceleration = true;
    uint32_t m_clock = kInitialClockHz;
    int m_status = 0;
    uint32_t m_port = 1;
    bool m_haltOnConnect = true;
    bool m_connectUnderReset = false;
};
