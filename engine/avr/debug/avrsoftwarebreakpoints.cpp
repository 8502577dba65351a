/*
 * Plants BREAK words in flash and puts the replaced words back, doing each rewrite through the
 * patch function the back end supplied. Setting and restoring mirror each other: the patch hands
 * over the old word, and the list gains or loses its entry only when the patch returns 0.
 */
#include "avr/debug/avrsoftwarebreakpoints.h"

#include "base/firstfailure.h"

const AvrSoftwareBreakpoint *AvrSoftwareBreakpoints::find(uint32_t address) const
{
    for (const AvrSoftwareBreakpoint &b : m_list) {
        if (b.address == address)
            return &b;
    }
    return nullptr;
}

int AvrSoftwareBreakpoints::set(uint32_t address)
{
    if (find(address))
        return 1;
    AvrSoftwareBreakpoint breakpoint;
    breakpoint.address = address;
    const int status = m_patch(address, [&](uint16_t old) {
        breakpoint.savedInstruction = old;
        return AvrSoftwareBreakpoint::kBreakInstruction;
    });
    if (status == 0)
        m_list.append(breakpoint);
    return status;
}

int AvrSoftwareBreakpoints::restore(int index)
{
    const AvrSoftwareBreakpoint breakpoint = m_list.at(index);
    const int status
            = m_patch(breakpoint.address, [&](uint16_t) { return breakpoint.savedInstruction; });
    if (status == 0)
        m_list.removeAt(index);
    return status;
}

int AvrSoftwareBreakpoints::clear(uint32_t address)
{
    for (int i = 0; i < m_list.size(); ++i) {
        if (m_list.at(i).address == address)
            return restore(i);
    }
    return 1;
}

void AvrSoftwareBreakpoints::showSavedWords(const QList<AvrSoftwareBreakpoint> &list,
                                            uint64_t start, uint8_t *buffer, uint32_t length,
                                            const ByteOf &byteOf)
{
    // Flash words are little-endian: the low byte lies at the word's byte address.
    const uint64_t end = start + length;
    for (const AvrSoftwareBreakpoint &b : list) {
        const uint64_t at = byteOf(b.address);
        for (uint64_t i = 0; i < 2; ++i) {
            // Each byte is tested alone, so a word may straddle the edge: with start 0x101 and a
            // word at 0x100, only its high byte lands, in buffer[0].
            if (at + i >= start && at + i < end)
                buffer[at + i - start] = uint8_t(b.savedInstruction >> (8 * i));
        }
    }
}

int AvrSoftwareBreakpoints::clearAll()
{
    int status = 0;
    // Going down from the end keeps the remaining indexes right when restore removes an entry; one
    // that fails stays, and the loop carries on.
    for (int i = int(m_list.size()) - 1; i >= 0; --i)
        status = firstFailure(status, restore(i));
    return status;
}
