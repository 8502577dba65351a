#pragma once

#include "simpartbus.h"
#include "simriscvpartdescription.h"

#include <QString>

#include <memory>

class SimRiscvDebugModule;
class SimRiscvDtm;
class SimRiscvHart;

// One simulated RISC-V part built from its description: the bus with RAM, flash behind the same
// flash controller as the Cortex-M parts and the identity registers, one RV32 hart, its debug
// module and the JTAG debug transport in front of it. The probe drives it through the DTM, the
// reset line and advance().
class SimRiscvTarget
{
public:
    // Instructions the hart executes per probe packet while it runs.
    static constexpr int kDefaultInstructionsPerPacket = 20000;

    explicit SimRiscvTarget(const SimRiscvPartDescription &part);
    ~SimRiscvTarget();
    SimRiscvTarget(const SimRiscvTarget &) = delete;
    SimRiscvTarget &operator=(const SimRiscvTarget &) = delete;

    bool isValid() const;
    QString errorString() const;

    const SimRiscvPartDescription &part() const { return m_part; }
    SimBus &bus() { return m_memory->bus(); }
    SimRiscvHart &hart() { return *m_hart; }
    SimRiscvDebugModule &debugModule() { return *m_debugModule; }
    SimRiscvDtm &dtm() { return *m_dtm; }
    SimFlashController &flashController() { return m_memory->flashController(); }

    // The part's nRST line: it resets the hart and the flash controller, not the debug module.
    void setResetLine(bool asserted);
    bool resetLine() const { return m_resetAsserted; }

    // Lets a running hart execute its share of instructions for one handled packet.
    void advance();
    void setInstructionsPerPacket(int count) { m_instructionsPerPacket = count; }
    int instructionsPerPacket() const { return m_instructionsPerPacket; }

    // Flash contents, for tests.
    QByteArray flashContents() const { return m_memory->flashContents(); }

private:
    SimRiscvPartDescription m_part;
    std::unique_ptr<SimPartBus> m_memory;
    std::unique_ptr<SimRiscvHart> m_hart;
    std::unique_ptr<SimRiscvDebugModule> m_debugModule;
    std::unique_ptr<SimRiscvDtm> m_dtm;
    bool m_resetAsserted = false;
    int m_instructionsPerPacket = kDefaultInstructionsPerPacket;
};
