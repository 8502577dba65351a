#pragma once

#include "pic/debug/debuginterfacepic.h"

#include <QString>
#include <memory>

class DebugCommand;
class HardwareBreakpointHandler;
class PicDeviceInfo;
class PicRegisters;
class SoftwareBreakpointHandler;

// The debugger of PIC10/12/16/18, PIC24 and dsPIC parts that run the byte-command debug
// executive: the executive's command set chosen by the MCU name (PIC12/PIC16: Debug16F, else
// Debug18FK), the register model (PIC24/PIC30/PIC33: Pic16Registers, else Pic8Registers), and a
// hardware and a software breakpoint handler (type 5 is a software breakpoint).
//
// After the target stopped on a software breakpoint its PC has already moved past the breakpoint
// instruction: the first halt check moves it back (by 2 / program-memory word width) and writes
// it to the executive. Run and step first write the pending software breakpoints; when that
// fails they send nothing and answer 1, as the target would run without the breakpoints set.
// Debug reads of program flash show the program's own words where software breakpoints lie.
// Debug writes of program flash go through whole erase rows (read, merge, erase, write), as the
// executive's flash write does not erase. Without a debug connection nothing reaches the
// executive: the operations answer 1 (the part may be in program mode, where these bytes would be
// programming commands).
class BRISKTAP_CORE_EXPORT DebugInterfacePic8 : public DebugInterfacePic
{
public:
    static constexpr uint8_t kFreezeBitPosition = 6;
    static constexpr uint8_t kSoftwareBreakpoint = 5;

    DebugInterfacePic8(const QString &mcuName, PicDeviceInfo *deviceInfo);
    ~DebugInterfacePic8() override;

    int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) override;
    int writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                    uint8_t kind) override;
    int readCoreRegister(uint8_t number, uint32_t *value) override;
    int readAllCoreRegisters(QList<uint32_t> &values) override;
    // Through the register description's number, as far as the register model writes it: the
    // PC everywhere but on the mailbox executive, the saved registers of the 16-bit cores.
    int writeCoreRegister(uint8_t number, uint32_t value) override;
    int setBreakpoint(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) override;
    int clearBreakpoint(uint32_t address, uint8_t type) override;
    int clearAllBreakpoints() override;
    int run() override;
    int step() override;
    int connectDebug() override;
    int disconnectDebug() override;
    // A pulse of the reset line: the part restarts into its debug executive, which holds the
    // core at its reset address. The breakpoints stay: they lie in program memory and in the
    // executive's RAM, which the reset keeps.
    int resetStopped() override;
    int halt() override;
    int isHalted(uint8_t *halted) override;
    void setProtocol(Qforgedap *protocol) override;
    uint16_t getDebugId() override;
    void setPeripheralFreeze(uint8_t freeze) override;

    DebugCommand *command() const { return m_command.get(); }
    PicRegisters *registers() const { return m_registers.get(); }
    bool isConnected() const { return m_connected; }
    uint8_t runFlags() const { return m_runFlags; }

private:
    void refreshRegisterState();
    bool softwareBreakpointAt(uint32_t address) const;
    int writeFlash(uint32_t address, const uint8_t *data, uint32_t length);

    Qforgedap *m_protocol = nullptr;
    PicDeviceInfo *m_deviceInfo;
    bool m_stepped = false;
    uint8_t m_executiveMajor = 0;
    uint8_t m_executiveMinor = 0;
    std::unique_ptr<DebugCommand> m_command;
    bool m_connected = false;
    uint8_t m_runFlags = 1 << kFreezeBitPosition;
    uint32_t m_programCounter = 0;
    bool m_registerStateValid = false;
    std::unique_ptr<HardwareBreakpointHandler> m_hardwareBreakpoints;
    std::unique_ptr<SoftwareBreakpointHandler> m_softwareBreakpoints;
    std::unique_ptr<PicRegisters> m_registers;
    bool m_halted = false;
};
