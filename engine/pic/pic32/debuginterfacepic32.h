#pragma once

#include "pic/pic32/contexthandler.h"
#include "pic/debug/debuginterfacepic.h"

#include <QString>

#include <functional>
#include <memory>

class BreakpointHandlerPic32;
class EjtagAccess;
class PicDeviceInfo;
class Pic32Registers;

// The debugger of a PIC32: the MIPS32 core is stopped in EJTAG debug mode and everything else is
// done by feeding it instruction words through processor access and moving data through FASTDATA.
//
// The CPU context is read once on each entry to debug mode, before any memory access (those use
// t0, t1, t7 and at as scratch), and written back just before the core leaves it, so the program
// finds its registers as it left them. Register reads are answered from that copy, and register
// writes change it. Context words:
// 0 zero, 1 at, 2-31 the general registers, 32 Status, 33 LO, 34 HI, 35-49 HWREna, BadVAddr,
// Count, Compare, IntCtl, SRSCtl, SRSMap, Cause, EPC, PRId, EBase, Config0-3, 50 Debug, 51 CP0
// (23, 6), 52 DEPC (the resume address), 53 ErrorEPC, 54 DeSAVE; on PIC32MZ parts with an FPU
// then the 32 FPU registers (low, high word) and FIR, FCSR: 121 words in all, else 55.
class BRISKTAP_CORE_EXPORT DebugInterfacePic32 : public DebugInterfacePic
{
public:
    static constexpr int kContextWords = 55;
    static constexpr int kFpuContextWords = 121;
    static constexpr int kPcWord = 52;
    static constexpr int kDebugWord = 50;

    DebugInterfacePic32(const QString &mcuName, PicDeviceInfo *device, EjtagAccess *ejtag);
    ~DebugInterfacePic32() override;

    // 1 while the core runs. Kind 5 lays the saved registers over the buffer at their description
    // addresses; any other kind is a bus read.
    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    // 91 while the core runs, 1 for a range that touches program or boot flash (written only by
    // the programming operations). Partial words at either end are read, merged and written.
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                    uint8_t kind) override;
    // From the saved context; 92 when none can be saved.
    int readCoreRegister(uint8_t number, uint32_t *value) override;
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    // Into the saved context, which goes back to the core as it leaves debug mode; 93 for a word
    // that is never written back (zero, the CP0 words only read, the FPU's) or while it runs.
    int writeCoreRegister(uint8_t number, uint32_t value) override;
    int setBreakpoint(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) override;
    int clearBreakpoint(uint32_t address, uint8_t type) override;
    int clearAllBreakpoints() override;
    // Steps off an armed breakpoint at the resume address first; 98 when the DERET is not sent.
    int run() override;
    // One instruction with interrupts off (DCR IntE) and the breakpoint there lifted; 99.
    int step() override;
    int connectDebug() override;
    int disconnectDebug() override;
    // The part is reset into EJTAG debug mode through the entry the target gives: the core
    // stops at the reset vector. Its context is read afresh and the armed breakpoints are
    // written again; 50 when there is no entry or no debug connection.
    int resetStopped() override;
    // How the target brings the part into EJTAG debug mode through its reset.
    using DebugModeEntry = std::function<int()>;
    void setDebugModeEntry(DebugModeEntry entry) { m_debugModeEntry = std::move(entry); }
    // Up to 201 CONTROL reads with a break request; 96 without DM or with an error bit.
    int halt() override;
    // 97 when the CONTROL read fails.
    int isHalted(uint8_t *halted) override;
    void setProtocol(Qforgedap *protocol) override { m_protocol = protocol; }
    uint16_t getDebugId() override { return 0; }
    void setPeripheralFreeze(uint8_t) override {}

    QList<uint32_t> readCpuContext();
    // 92 when the context read is not complete.
    int saveContext();
    int restoreContext();

    bool hasFpuContext() const { return m_fpuContext; }
    uint32_t lastControl() const { return m_control; }
    BreakpointHandlerPic32 *breakpointHandler() const { return m_breakpoints.get(); }
    Pic32Registers *registers() const { return m_registers.get(); }
    const ContextHandler &context() const { return m_context; }

private:
    // Saves the context when none is stored; its status.
    int ensureContext();
    bool running();
    bool touchesFlash(uint32_t address, uint32_t length) const;
    void contextEntry();
    int stepOnce();

    Qforgedap *m_protocol = nullptr;
    PicDeviceInfo *m_device;
    EjtagAccess *m_ejtag;
    bool m_contextValid = false;
    bool m_fpuContext = false;
    uint32_t m_control = 0;
    ContextHandler m_context;
    std::unique_ptr<BreakpointHandlerPic32> m_breakpoints;
    std::unique_ptr<Pic32Registers> m_registers;
    DebugModeEntry m_debugModeEntry;
};
