#pragma once

#include <QList>
#include <QtGlobal>

// Data Watchpoint and Trace unit registers: DWT_CTRL at 0xE0001000 with NUMCOMP [31:28],
// DWT_CYCCNT at 0xE0001004, and COMPn, MASKn, FUNCTIONn at 0xE0001020/24/28 + 16n. A comparator
// whose FUNCTION is a data address match (ARMv6-M/ARMv7-M encoding: 5 read, 6 write, 7 read or
// write) watches the addresses that equal COMP once the low MASK bits are ignored; a match sets
// FUNCTION.MATCHED (bit 24, cleared when FUNCTION is read) and asks the core to halt.
class SimDwt
{
public:
    static constexpr quint32 kBase = 0xE0001000;
    static constexpr quint32 kCtrl = 0xE0001000;
    static constexpr quint32 kCyccnt = 0xE0001004;
    static constexpr quint32 kComp0 = 0xE0001020;

    explicit SimDwt(int comparators);

    bool handles(quint32 address) const;
    quint32 read(quint32 address);
    void write(quint32 address, quint32 value);
    // Counts retired instructions into DWT_CYCCNT while CYCCNTENA (DWT_CTRL bit 0) is set.
    void retire(quint64 instructions);

    // True when a comparator watches data addresses.
    bool watchesData() const;
    // A data access of size bytes by the CPU; true when a watchpoint matches it.
    bool dataAccess(quint32 address, int size, bool write);

private:
    int m_comparators;
    quint32 m_ctrl = 0;
    quint32 m_cyccnt = 0;
    QList<quint32> m_registers;
};
