/*
 * Keeps the unit's state as one enable flag and a list of raw comparator words. write() stores
 * them, read() composes the register view from them, and isArmed() and matches() decode the same
 * words when asked, so a register change takes effect at the next query. Code comparators sit at
 * the front of the list and literal ones behind them; the two queries look only at the code ones.
 */
#include "simfpb.h"

SimFpb::SimFpb(int revision, int codeComparators, int literalComparators)
    : m_revision(revision)
    , m_codeComparators(codeComparators)
    , m_literalComparators(literalComparators)
    , m_comparators(codeComparators + literalComparators, 0)
{ }

bool SimFpb::handles(quint32 address) const
{
    // The range ends after the last comparator: 6 code and 2 literal ones make 8 words, so
    // 0xE0002028 is the first address refused.
    return address >= kBase && address < kComp0 + 4u * quint32(m_comparators.size());
}

quint32 SimFpb::read(quint32 address) const
{
    if (address == kCtrl) {
        // REV [31:28] (0 for revision 1), NUM_CODE [14:12]:[7:4], NUM_LIT [11:8], ENABLE [0].
        const quint32 code = quint32(m_codeComparators);
        // NUM_CODE is split over two fields: 20 comparators (0x14) put 1 in [14:12] and 4 in
        // [7:4].
        return (quint32(m_revision - 1) << 28) | ((code >> 4) & 0x7) << 12
                | (quint32(m_literalComparators) & 0xF) << 8 | (code & 0xF) << 4
                | (m_enabled ? 1u : 0u);
    }
    if (address == kRemap)
        return 0;
    return m_comparators.value(int((address - kComp0) / 4));
}

void SimFpb::write(quint32 address, quint32 value)
{
    if (address == kCtrl) {
        // FP_CTRL.KEY (bit 1) must be set for the write to take effect.
        if (value & 2)
            m_enabled = value & 1;
        return;
    }
    const int index = int((address - kComp0) / 4);
    if (address >= kComp0 && index < m_comparators.size())
        m_comparators[index] = value;
}

bool SimFpb::isArmed() const
{
    if (!m_enabled)
        return false;
    for (int i = 0; i < m_codeComparators; ++i)
        if (m_comparators[i] & 1)
            return true;
    return false;
}

bool SimFpb::matches(quint32 pc) const
{
    if (!m_enabled)
        return false;
    for (int i = 0; i < m_codeComparators; ++i) {
        const quint32 comp = m_comparators[i];
        if (!(comp & 1))
            continue;
        if (m_revision == 2) {
            // Bit 0 is the enable flag in the comparator, not an address bit, so both sides drop
            // it.
            if ((comp & ~1u) == (pc & ~1u))
                return true;
            continue;
        }
        // Revision 1 covers the code region only; REPLACE [31:30]: 01 lower halfword,
        // 10 upper halfword, 11 both, 00 remap (no breakpoint).
        if (pc >= 0x20000000 || (comp & 0x1FFFFFFC) != (pc & 0x1FFFFFFC))
            continue;
        // Comparator 0x48000101 has REPLACE 1 and word address 0x08000100, so it matches pc
        // 0x08000100 but not 0x08000102.
        const quint32 replace = comp >> 30;
        const bool upper = pc & 2;
        if ((replace == 1 && !upper) || (replace == 2 && upper) || replace == 3)
            return true;
    }
    return false;
}
