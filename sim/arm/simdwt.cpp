#include "simdwt.h"

SimDwt::SimDwt(int comparators)
    : m_comparators(comparators)
    , m_registers(comparators * 4, 0)
{ }

bool SimDwt::handles(quint32 address) const
{
    return address >= kBase && address < kComp0 + 16u * quint32(m_comparators);
}

quint32 SimDwt::read(quint32 address) const
{
    if (address == kCtrl)
        return (quint32(m_comparators) << 28) | (m_ctrl & 0x0FFFFFFF);
    if (address == kCyccnt)
        return m_cyccnt;
    if (address >= kComp0)
        return m_registers.value(int((address - kComp0) / 4));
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
        m_registers[index] = value;
}

void SimDwt::retire(quint64 instructions)
{
    if (m_ctrl & 1)
        m_cyccnt += quint32(instructions);
}
