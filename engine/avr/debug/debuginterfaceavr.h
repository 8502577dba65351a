#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <QString>
#include <cstdint>

class TargetProtocol;

// The memory a debug read or write address refers to.
enum DebugMemoryKind : uint8_t {
    DebugMemoryData = 0, // data space (SRAM and I/O)
    DebugMemoryEeprom = 1,
    DebugMemoryProgram = 2, // flash
    DebugMemoryDebugUnit = 3, // the debug unit's own addresses, used unchanged
};

// One hardware comparator of a debug back end.
struct AvrHardwareBreakpointSlot
{
    uint32_t comparatorId = 0; // back-end specific (UPDI: the comparator's register pair)
    uint32_t inUse = 0;
    uint32_t address = 0; // 0 while free
    uint32_t index = 0;
};

// One breakpoint written into program memory: the word the BREAK instruction replaced.
struct AvrSoftwareBreakpoint
{
    static constexpr uint16_t kBreakInstruction = 0x9598;
    uint32_t address = 0; // in the back end's own form
    uint16_t savedInstruction = 0;
};

// The on-chip debug back end of an AVR target (UPDI, PDI, debugWIRE or JTAG). The target hands
// every debug operation to it; each returns 0 or a status, except isHalted's result (always 0),
// setProtocol, getDebugId and reservedOperation. A back end returns 1 for a failure of its own
// (not halted where it must be, no such breakpoint, no free comparator, a poll that ran out), else
// the bitwise OR of its probe transfers' statuses.
class BRISKTAP_CORE_EXPORT DebugInterfaceAvr
{
public:
    virtual ~DebugInterfaceAvr() = default;

    virtual int readMemory(uint32_t address, uint8_t *buffer, uint32_t length, uint8_t kind) = 0;
    virtual int writeMemory(uint32_t address, const uint8_t *data, uint32_t length, uint8_t kind)
            = 0;
    virtual int readCoreRegister(uint32_t regNo, uint32_t *value) = 0;
    virtual int readAllCoreRegisters(QList<uint32_t> &values) = 0;
    virtual int writeCoreRegister(uint32_t regNo, uint32_t value) = 0;
    virtual int setHardwareBreakpoint(uint32_t address) = 0;
    virtual int setSoftwareBreakpoint(uint32_t address) = 0;
    virtual int clearHardwareBreakpoint(uint32_t address) = 0;
    virtual int clearSoftwareBreakpoint(uint32_t address) = 0;
    virtual int clearAllBreakpoints() = 0;
    virtual int run() = 0;
    virtual int step() = 0;
    virtual int connectDebug() = 0;
    virtual int disconnectDebug() = 0;
    virtual int halt() = 0;
    virtual int isHalted(bool *halted) = 0;
    virtual void setProtocol(TargetProtocol *protocol) = 0;
    virtual uint16_t getDebugId() = 0;
    virtual void reservedOperation() { }

    // The software breakpoints still in program memory, at the addresses they were set with; the
    // target names them when it cannot take them out before it goes.
    virtual QList<uint32_t> placedSoftwareBreakpoints() const { return {}; }

    // Lays the words the software breakpoints replaced over what readMemory answered for the
    // same address, length and kind, so that the reader sees the program's own words. readMemory
    // itself answers the flash as it is: the page rewrites need the BREAKs kept.
    virtual void showSavedWords(uint32_t address, uint8_t *buffer, uint32_t length,
                                uint8_t kind) const
    {
        Q_UNUSED(address);
        Q_UNUSED(buffer);
        Q_UNUSED(length);
        Q_UNUSED(kind);
    }

    // Resets the part through the open debug unit and leaves the core stopped at its reset
    // address, with no register value from before the reset kept.
    virtual int resetStopped() = 0;
};
