#pragma once

#include "arm/target/armtargetdescription.h"
#include "target/targetaccess.h"

#include <QSharedPointer>
#include <memory>

class Coresight;
class TargetOptionsConnectionArm;

// The connection and debug operations of an ARM Cortex-M part, forwarded to its CoreSight driver
// with the ARM connection options. The programming operations are those of the ARM programming
// class every vendor family derives from; this class leaves them abstract.
//
// The MCU's description (cores, identity, firmware acceleration) is read from the MCU information
// loaded when the object is made, and shared with the driver for the object's whole life.
class BRISKTAP_CORE_EXPORT TargetAccessARM : public TargetAccess
{
    Q_OBJECT
public:
    ~TargetAccessARM() override;

    int setCommunication(Communication *communication) override;
    // Kept only when they are the ARM connection options; any other set reads as none.
    void setConnectionOptions(TargetOptionsConnection *options) override;
    void setMemorySelection(TargetMemorySelection *selection) override;

    // "Protocol", "Connection" and "Halt on Connect" set up the driver; mode 1 and 2 always halt
    // the core, and mode 2 (debugging) then resets it with "Reset Type" and halts it again. The
    // probe firmware version is not used on ARM.
    int connectTarget(int connectMode, QVersionNumber firmwareVersion) override;
    int setClock() override;
    int disconnectTarget() override;
    int lockTargetInterface(bool lock) override;
    void selectCore(uint8_t core) override;

    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind) override;
    int readCoreRegister(uint32_t reg, uint32_t *value) override;
    // Registers 0 to 24 one by one, or all in one probe command with firmware acceleration.
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    int writeCoreRegister(uint32_t reg, uint32_t value) override;
    int setBreakpoint(uint32_t address, uint8_t a, uint8_t b, uint8_t type) override;
    // Whatever the type: a hardware breakpoint at the address is cleared first.
    int clearBreakpoint(uint32_t address, uint8_t type) override;
    int clearAllBreakpoints() override;
    int resetTarget(bool halt) override;
    int halt() override;
    // Always 0: a failed read of the core's state reads as running.
    int isHalted(bool *halted) override;
    int run() override;
    int step(uint8_t steps) override;
    // ARM parts have no debug id of this kind: 251, the id untouched.
    int getDebugId(uint16_t *id) override;
    void setPeripheralFreeze(bool freeze) override;
    int getSwoData(uint8_t *buffer, uint16_t *count) override;
    int enableSwo(uint32_t baudRate) override;

    Coresight &coresight() const { return *m_coresight; }
    QSharedPointer<ArmTargetDescription> description() const { return m_description; }

protected:
    // The description of the MCU information loaded now, and a driver over it.
    TargetAccessARM();

    // A connection option's value; `fallback` when no ARM options were handed over.
    int optionValue(int option, int fallback) const;

    QSharedPointer<ArmTargetDescription> m_description;
    std::unique_ptr<Coresight> m_coresight;
    TargetOptionsConnectionArm *m_connectionOptions = nullptr;
};
