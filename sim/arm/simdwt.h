#pragma once

#include <QList>
#include <QtGlobal>

// Data Watchpoint and Trace unit registers: DWT_CTRL at 0xE0001000 with NUMCOMP [31:28],
// DWT_CYCCNT at 0xE0001004, and COMPn, MASKn, FUNCTIONn at 0xE0001020/24/28 + 16n. The
// comparators hold their values; no watchpoint fires.
class SimDwt
{
public:
    static constexpr quint32 kBase = 0xE0001000;
    static constexpr quint32 kCtrl = 0xE0001000;
    static constexpr quint32 kCyccnt = 0xE0001004;
    static constexpr quint32 kComp0 = 0xE0001020;

    explicit SimDwt(int comparators);

    bool handles(quint32 address) const;
    quint32 read(quint32 address) const;
    void write(quint32 address, quint32 value);
    // Counts retired instructions into DWT_CYCCNT while CYCCNTENA (DWT_CTRL bit 0) is set.
    void retire(quint64 instructions);

private:
    int m_comparators;
    quint32 m_ctrl = 0;
    quint32 m_cyccnt = 0;
    QList<quint32> m_registers;
};
