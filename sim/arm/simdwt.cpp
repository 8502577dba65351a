/*
 * Models the data watchpoint and cycle counter registers as a flat word array, four words per
 * comparator, beside separate control and counter words. Register writes arm the comparators, and
 * each reported data access is tested against them, latching a match bit in the function word that
 * the next read of that word clears. The counter moves only when retired instructions are
 * reported.
 */
#include "simdwt.h"

SimDwt::SimDwt(int comparators)
    : m_comparators(comparators)
    , m_registers(comparators * 4, 0)
{ }

// The end is exclusive and follows the comparator count: with 4 comparators it is 0xE0001060.
bool SimDwt::handles(quint32 address) const
{
    return address >= kBase && address < kComp0 + 16u * quint32(m_comparators);
}

namespace {

// FUNCTION: the match kind in bits 3:0, MATCHED (read-only, cleared by the read) in bit 24.
constexpr quint32 kFunctionMask = 0xF;
// These three kinds are consecutive, which watchesData() relies on for its range test.
constexpr quint32 kFunctionRead = 5;
constexpr quint32 kFunctionWrite = 6;
constexpr quint32 kFunctionReadWrite = 7;
constexpr quint32 kMatched = 1u << 24;
constexpr int kFunctionWord = 2;
constexpr int kMaskWord = 1;

} // namespace

quint32 SimDwt::read(quint32 address)
{
    if (address == kCtrl)
        return (quint32(m_comparators) << 28) | (m_ctrl & 0x0FFFFFFF);
    if (address == kCyccnt)
        return m_cyccnt;
    if (address >= kComp0) {
        const int index = int((address - kComp0) / 4);
        // The copy is taken before MATCHED is cleared, so the reader sees the match once. An index
        // past the array yields 0.
        const quint32 value = m_registers.value(index);
        if (index % 4 == kFunctionWord && index < m_registers.size())
            m_registers[index] &= ~kMatched;
        return value;
    }
    return 0;
}

void SimDwt::write(quint32 address, quint32 value)
{
    if (address == kCtrl) {
        m_ctrl = value & 0x0FFFFFFF;
        return;
    }
    if (address == kCyccnt) {
        m_cyccnt = value;
        return;
    }
    const int index = int((address - kComp0) / 4);
    // The fourth word of each 16-byte comparator record is reserved.
    if (address >= kComp0 && index < m_registers.size() && index % 4 != 3)
        m_registers[index] = index % 4 == kFunctionWord ? (value & ~kMatched) : value;
}

bool SimDwt::watchesData() const
{
    for (int n = 0; n < m_comparators; ++n) {
        const quint32 function = m_registers.at(4 * n + kFunctionWord) & kFunctionMask;
        if (function >= kFunctionRead && function <= kFunctionReadWrite)
            return true;
    }
    return false;
}

bool SimDwt::dataAccess(quint32 address, int size, bool write)
{
    bool hit = false;
    // The loop goes on after a hit so that every matching comparator gets its own MATCHED bit.
    for (int n = 0; n < m_comparators; ++n) {
        quint32 &function = m_registers[4 * n + kFunctionWord];
        const quint32 kind = function & kFunctionMask;
        const bool wanted = kind == kFunctionReadWrite || (write && kind == kFunctionWrite)
                || (!write && kind == kFunctionRead);
        if (!wanted)
            continue;
        const quint32 maskBits = qMin<quint32>(m_registers.at(4 * n + kMaskWord) & 0x1F, 31);
        const quint32 ignore = (1u << maskBits) - 1;
        const quint32 compare = m_registers.at(4 * n) & ~ignore;
        // Any byte of the access inside the watched range matches.
        for (int i = 0; i < size; ++i) {
            // With COMP 0x20000004 and MASK 2, a halfword at 0x20000003 matches through its second
            // byte.
            if (((address + quint32(i)) & ~ignore) == compare) {
                function |= kMatched;
                hit = true;
                break;
            }
        }
    }
    return hit;
}

void SimDwt::retire(quint64 instructions)
{
    // The count wraps modulo 2^32.
    if (m_ctrl & 1)
        m_cyccnt += quint32(instructions);
}
