#pragma once

#include <QList>
#include <QtGlobal>

// Flash Patch and Breakpoint unit: FP_CTRL at 0xE0002000, FP_REMAP at 0xE0002004, FP_COMPn at
// 0xE0002008 + 4n. Revision 1 compares code-region word addresses with a REPLACE field for the
// halfword; revision 2 compares the instruction address directly.
class SimFpb
{
public:
    static constexpr quint32 kBase = 0xE0002000;
    static constexpr quint32 kCtrl = 0xE0002000;
    static constexpr quint32 kRemap = 0xE0002004;
    static constexpr quint32 kComp0 = 0xE0002008;

    SimFpb(int revision, int codeComparators, int literalComparators);

    bool handles(quint32 address) const;
    quint32 read(quint32 address) const;
    void write(quint32 address, quint32 value);

    bool isArmed() const;
    // True when an enabled comparator matches the instruction at pc.
    bool matches(quint32 pc) const;

private:
    int m_revision;
    int m_codeComparators;
    int m_literalComparators;
    bool m_enabled = false;
    QList<quint32> m_comparators;
};
