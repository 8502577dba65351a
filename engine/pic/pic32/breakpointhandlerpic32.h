#pragma once

#include "pic/debug/breakpointhandler.h"

class EjtagAccess;

// The instruction breakpoints of a PIC32's EJTAG debug unit, written into its drseg registers
// through processor access. The slot count comes from the IBS register when the handler is made;
// a failed read leaves no slots.
class BRISKTAP_CORE_EXPORT BreakpointHandlerPic32 : public BreakpointHandler
{
public:
    static constexpr uint32_t kIbs = 0xFF301000;
    static constexpr uint32_t kFirstSlot = 0xFF301100;
    static constexpr uint32_t kSlotStride = 0x100;

    explicit BreakpointHandlerPic32(EjtagAccess *ejtag);

    // Arms the first free slot (IBA, IBM 3, IBASID 0, IBC 1, IBPC); 1 when none is free. A slot
    // whose register writes fail is freed again.
    int set(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type) override;
    // Zeroes the slot's IBA, IBM, IBASID and IBC; 1 (nothing written) when no slot holds the
    // address.
    int clear(uint32_t address) override;
    // The state of the slot holding the address (1 armed); 0 when none.
    uint32_t getType(uint32_t address) override;
    // Writes every armed slot's registers again, as a reset of the part clears them; the first
    // failed write's status.
    int rearm();

private:
    int writeSlot(const BreakpointEntry &entry);
    int writeRegister(const BreakpointEntry &entry, uint32_t offset, uint32_t value,
                      bool execute);

    EjtagAccess *m_ejtag;
};
