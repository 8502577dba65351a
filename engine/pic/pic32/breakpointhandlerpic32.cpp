/*
 * Keeps a table of hardware breakpoint slots and mirrors it into debug registers through EJTAG
 * access. The constructor sizes the table from the part, set and clear change one slot, and rearm
 * writes the armed ones again. A slot's state is 0 when free and 1 when armed, and it follows the
 * status of the last register write. The EjtagAccess pointer is kept, so it must outlive the
 * handler.
 */
#include "pic/pic32/breakpointhandlerpic32.h"

#include "pic/pic32/ejtagaccess.h"
#include "base/statustable.h"

#include <QtEndian>

namespace {

// Offsets of a slot's registers from its IBA.
constexpr uint32_t kIba = 0x00;
constexpr uint32_t kIbm = 0x08;
constexpr uint32_t kIbasid = 0x10;
constexpr uint32_t kIbc = 0x18;
constexpr uint32_t kIbpc = 0x28;
// Every address bit compared but the two of the byte inside the instruction word.
constexpr uint32_t kWordMask = 3;
constexpr uint32_t kEnabled = 1;

} // namespace

BreakpointHandlerPic32::BreakpointHandlerPic32(EjtagAccess *ejtag)
    : BreakpointHandler(nullptr, nullptr)
    , m_ejtag(ejtag)
{
    uint8_t bytes[4] = {};
    if (m_ejtag->readWords(kIbs, bytes, sizeof bytes, 0) != 0)
        return;
    // The count sits in bits 24 to 27: 0x06000000 gives 6 slots, and 15 is the most it can give.
    const uint32_t count = (qFromLittleEndian<quint32>(bytes) >> 24) & 0xF;
    for (uint32_t i = 0; i < count; ++i) {
        BreakpointEntry entry;
        // Slot 2, for example, lies at 0xFF301100 + 0x200 = 0xFF301300.
        entry.registerAddress = kFirstSlot + kSlotStride * i;
        entry.index = i;
        m_slots.append(entry);
    }
}

int BreakpointHandlerPic32::writeRegister(const BreakpointEntry &entry, uint32_t offset,
                                          uint32_t value, bool execute)
{
    return m_ejtag->writeWord(entry.registerAddress + offset, &value, 4, 0, execute);
}

int BreakpointHandlerPic32::set(uint32_t address, uint8_t data, uint8_t passCount, uint8_t type)
{
    BreakpointEntry *slot = nullptr;
    for (BreakpointEntry &entry : m_slots) {
        // Addresses are not compared, so setting the same address twice takes two slots.
        if (entry.state == 0) {
            slot = &entry;
            break;
        }
    }
    if (!slot)
        return Status::Failed;
    // The entry is filled before the write because writeSlot takes the address and pass count from
    // it. Type and data are only stored.
    slot->state = 1;
    slot->address = address;
    slot->type = type;
    slot->data = data;
    slot->passCount = passCount;
    const int status = writeSlot(*slot);
    if (status != 0)
        slot->state = 0;
    return status;
}

int BreakpointHandlerPic32::writeSlot(const BreakpointEntry &entry)
{
    writeRegister(entry, kIba, entry.address, false);
    writeRegister(entry, kIbm, kWordMask, false);
    writeRegister(entry, kIbasid, 0, false);
    writeRegister(entry, kIbc, kEnabled, false);
    // Only this last write, the one with execute set, decides the status returned.
    return writeRegister(entry, kIbpc, entry.passCount, true);
}

int BreakpointHandlerPic32::rearm()
{
    int status = Status::Success;
    for (const BreakpointEntry &entry : std::as_const(m_slots)) {
        // After a failure the remaining slots are skipped but stay marked as armed.
        if (entry.state == 1 && status == Status::Success)
            status = writeSlot(entry);
    }
    return status;
}

int BreakpointHandlerPic32::clear(uint32_t address)
{
    BreakpointEntry *entry = find(address);
    if (!entry)
        return Status::Failed;
    writeRegister(*entry, kIba, 0, false);
    writeRegister(*entry, kIbm, 0, false);
    writeRegister(*entry, kIbasid, 0, false);
    const int status = writeRegister(*entry, kIbc, 0, true);
    // On failure the slot stays armed, so rearm would still write it. IBPC is left as it was; the
    // next set overwrites it.
    if (status == 0)
        entry->state = 0;
    return status;
}

uint32_t BreakpointHandlerPic32::getType(uint32_t address)
{
    const BreakpointEntry *entry = find(address);
    // This is the state, not the type given to set. A freed slot has state 0 and so reads like an
    // unknown address.
    return entry ? entry->state : 0;
}
