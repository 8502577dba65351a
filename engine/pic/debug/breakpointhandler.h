#pragma once

#include "base/brisktapcore_global.h"

#include <QList>
#include <cstdint>
#include <memory>

class DebugCommand;
class PicCommandSet;
class PicDeviceInfo;

// One hardware breakpoint slot: where its registers lie, whether it is armed, and what it was
// armed with. The address stays after a clear-all frees the slot.
struct BreakpointEntry
{
    uint32_t registerAddress = 0;
    uint32_t state = 0; // 0 free, 1 armed
    uint8_t type = 0;
    uint32_t address = 0;
    uint32_t passCount = 0;
    uint32_t data = 0;
    uint32_t index = 0;
};

// The breakpoints of one PIC debug connection. Keeps the hardware slots and, given a device
// record, the device's breakpoint description file (read through PicCommandSet).
//
// Lookups by address prefer an armed slot: a freed slot keeps its old address and must not hide
// an armed one.
class BRISKTAP_CORE_EXPORT BreakpointHandler
{
public:
    BreakpointHandler(PicDeviceInfo *device, DebugCommand *command);
    virtual ~BreakpointHandler();
    BreakpointHandler(const BreakpointHandler &) = delete;
    BreakpointHandler &operator=(const BreakpointHandler &) = delete;

    virtual int set(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) = 0;
    virtual int clear(uint32_t address) = 0;
    // Clears each slot's address in turn; 101 when there are no slots.
    virtual int clearAll();
    virtual uint32_t getType(uint32_t address) = 0;
    virtual BreakpointEntry *find(uint32_t address);

    int freeCount() const;
    const QList<BreakpointEntry> &slotList() const { return m_slots; }

protected:
    PicDeviceInfo *m_device;
    DebugCommand *m_command;
    QList<BreakpointEntry> m_slots;
    std::unique_ptr<PicCommandSet> m_description;
};
