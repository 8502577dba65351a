#pragma once

#include <QByteArray>
#include <QtGlobal>

// Instrumentation Trace Macrocell: stimulus ports at 0xE0000000 + 4n, TER 0xE0000E00,
// TPR 0xE0000E40, TCR 0xE0000E80, LAR 0xE0000FB0, LSR 0xE0000FB4. A stimulus write becomes an
// ITM software packet on the SWO output: header (n << 3) | 1, 2 or 3, then 1, 2 or 4 bytes.
class SimItm
{
public:
    static constexpr quint32 kBase = 0xE0000000;
    static constexpr quint32 kTer = 0xE0000E00;
    static constexpr quint32 kTpr = 0xE0000E40;
    static constexpr quint32 kTcr = 0xE0000E80;
    static constexpr quint32 kLar = 0xE0000FB0;
    static constexpr quint32 kLsr = 0xE0000FB4;
    static constexpr quint32 kUnlockKey = 0xC5ACCE55;
    // Trace bytes the probe keeps before it reports an overflow.
    static constexpr int kSwoCapacity = 8192;

    bool handles(quint32 address) const;
    quint32 read(quint32 address, bool trcena) const;
    // fromCpu: software writes to TER, TPR and TCR need the LAR unlock; the debugger's do not.
    void write(quint32 address, int size, quint32 value, bool fromCpu, bool trcena);
    void reset();

    // Trace bytes not yet taken, at most max; overflow tells whether bytes were dropped since
    // the last take.
    QByteArray takeSwo(int max, bool *overflow);
    void clearSwo();
    int pendingSwo() const { return int(m_swo.size()); }

private:
    quint32 m_ter = 0;
    quint32 m_tpr = 0;
    quint32 m_tcr = 0;
    bool m_unlocked = false;
    QByteArray m_swo;
    bool m_overflow = false;
};
