#pragma once

#include "simpartbus.h"
#include "simpartdescription.h"

#include <QString>

#include <memory>

class SimArmDebugPort;
class SimCortexMCore;
class SimMemAp;
class SimStmLxFlashInterface;
class SimKinetisMdmAp;
class SimPsocSrom;

// One simulated ARM Cortex-M part built from its description: the bus with RAM, flash and its
// controller and the part's registers, one core, and the debug port with MEM-AP 0 in front of
// the bus. The probe drives it through the debug port, the reset line and advance().
class SimArmTarget
{
public:
    // Instructions the core executes per probe packet while it runs.
    static constexpr int kDefaultInstructionsPerPacket = 20000;

    explicit SimArmTarget(const SimPartDescription &part);
    ~SimArmTarget();
    SimArmTarget(const SimArmTarget &) = delete;
    SimArmTarget &operator=(const SimArmTarget &) = delete;

    bool isValid() const;
    QString errorString() const;

    const SimPartDescription &part() const { return m_part; }
    SimBus &bus() { return m_memory->bus(); }
    SimCortexMCore &core() { return *m_core; }
    SimArmDebugPort &debugPort() { return *m_debugPort; }
    SimMemAp &memAp() { return *m_memAp; }
    SimFlashController &flashController() { return m_memory->flashController(); }
    // The STM32L0/L1-like flash interface, or null when the part has none.
    SimStmLxFlashInterface *stmFlashInterface() { return m_memory->stmFlashInterface(); }

    // The PSoC 4-like system ROM, or null when the part has none.
    SimPsocSrom *psocSrom() { return m_memory->psocSrom(); }

    // The Kinetis-like MDM-AP, or null when the part has none.
    SimKinetisMdmAp *mdmAp() { return m_mdmAp.get(); }
    // Kinetis-like parts: sets the flash configuration byte FSEC (flash offset 0x40C) and takes
    // its security and mass erase enable as a reset does. SEC 10b is unsecured, MEEN 10b
    // disables the mass erase.
    void setKinetisFsec(quint8 fsec);
    bool isSecured() const { return m_secured; }

    // The target's nRST line.
    void setResetLine(bool asserted);
    bool resetLine() const { return m_resetAsserted; }

    // Lets a running core execute its share of instructions for one handled packet.
    void advance();
    void setInstructionsPerPacket(int count) { m_instructionsPerPacket = count; }
    int instructionsPerPacket() const { return m_instructionsPerPacket; }

    // Flash contents, for tests.
    QByteArray flashContents() const { return m_memory->flashContents(); }

private:
    SimPartDescription m_part;
    std::unique_ptr<SimPartBus> m_memory;
    std::unique_ptr<SimCortexMCore> m_core;
    std::unique_ptr<SimMemAp> m_memAp;
    std::unique_ptr<SimArmDebugPort> m_debugPort;
    bool m_resetAsserted = false;
    std::unique_ptr<SimKinetisMdmAp> m_mdmAp;
    bool m_mdmHold = false;
    bool m_secured = false;
    bool m_massEraseEnabled = true;
    void latchSecurity();
    int m_instructionsPerPacket = kDefaultInstructionsPerPacket;
};
