/*
 * Serves a part's listed registers from a hash keyed by word address. Narrow accesses are shifted
 * and masked within the word.
 */
#include "simregisterblock.h"

#include <algorithm>

SimRegisterBlock::SimRegisterBlock(const QList<SimPartDescription::Register> &registers)
{
    // Addresses must be word aligned, as lookups clear the low two bits; a repeated address keeps
    // its last entry.
    for (const SimPartDescription::Register &r : registers)
        m_registers.insert(r.address, {r.value, r.writable});
}

bool SimRegisterBlock::contains(quint32 address) const
{
    return m_registers.contains(address & ~3u);
}

bool SimRegisterBlock::read(quint32 address, int size, quint32 &value, SimBusMaster)
{
    const quint32 word = m_registers.value(address & ~3u).value;
    // A byte read at offset 2 of 0x11223344 shifts by 16 and gives 0x22.
    const int shift = int(address & 3) * 8;
    const quint32 mask = size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1);
    value = (word >> shift) & mask;
    return true;
}

bool SimRegisterBlock::write(quint32 address, int size, quint32 value, SimBusMaster)
{
    auto it = m_registers.find(address & ~3u);
    if (it == m_registers.end() || !it->writable)
        return true;
    const int shift = int(address & 3) * 8;
    const quint32 mask = (size == 4 ? 0xFFFFFFFFu : ((1u << (size * 8)) - 1)) << shift;
    // Only the addressed bytes change.
    it->value = (it->value & ~mask) | ((value << shift) & mask);
    return true;
}

QList<quint32> SimRegisterBlock::pages() const
{
    QList<quint32> result;
    for (auto it = m_registers.cbegin(); it != m_registers.cend(); ++it) {
        const quint32 page = it.key() & ~0x3FFu;
        if (!result.contains(page))
            result.append(page);
    }
    // The hash has no defined order, so sorting keeps the result stable.
    std::sort(result.begin(), result.end());
    return result;
}
