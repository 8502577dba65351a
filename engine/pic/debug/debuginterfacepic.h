#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <cstdint>

class Qforgedap;

// The debugger of a PIC target: memory and register access, breakpoints and run control while
// the target runs under the debugger. The PIC target access object owns one and forwards its
// debug operations to it unchanged.
//
// Debug memory kinds (the memory argument): 0 data memory, 1 EEPROM, 2 program flash,
// 3 debug-executive RAM, 4 peripheral, 5 coprocessor, 6 system, 7 cache.
// Statuses are the engine's codes (0 success).
class BRISKTAP_CORE_EXPORT DebugInterfacePic
{
public:
    virtual ~DebugInterfacePic() = default;

    virtual int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) = 0;
    virtual int writeMemory(uint32_t address, const uint8_t *data, uint32_t length,
                            uint8_t kind) = 0;
    virtual int readCoreRegister(uint8_t number, uint32_t *value) = 0;
    virtual int readAllCoreRegisters(QList<uint32_t> &values) = 0;
    // Core registers are not written on these targets: 251.
    virtual int writeCoreRegister(uint8_t number, uint32_t value) = 0;
    // The two middle bytes go to the breakpoint handler unchanged.
    virtual int setBreakpoint(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) = 0;
    virtual int clearBreakpoint(uint32_t address, uint8_t type) = 0;
    virtual int clearAllBreakpoints() = 0;
    virtual int run() = 0;
    virtual int step() = 0;
    virtual int connectDebug() = 0;
    virtual int disconnectDebug() = 0;
    // Resets the part while the debug connection stays open and leaves the core stopped at its
    // reset address, with no register value from before the reset kept.
    virtual int resetStopped() = 0;
    virtual int halt() = 0;
    virtual int isHalted(uint8_t *halted) = 0;
    // The probe channel; set before any other call, not owned.
    virtual void setProtocol(Qforgedap *protocol) = 0;
    virtual uint16_t getDebugId() = 0;
    // 1 freezes the peripherals while the target is halted, 0 lets them run.
    virtual void setPeripheralFreeze(uint8_t freeze) = 0;
};
