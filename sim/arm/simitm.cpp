/*
 * Turns writes to the stimulus ports into trace packets and queues them in m_swo until takeSwo()
 * removes them from the front. The control registers set by write() gate both the port writes and
 * the ready bit that read() reports, so tracing has to be enabled before a port write leaves a
 * packet.
 */
#include "simitm.h"

bool SimItm::handles(quint32 address) const
{
    return address >= kBase && address < kBase + 0x1000;
}

quint32 SimItm::read(quint32 address, bool trcena) const
{
    switch (address) {
    case kTer:
        return m_ter;
    case kTpr:
        return m_tpr;
    case kTcr:
        return m_tcr;
    case kLsr:
        // Lock mechanism present (bit 0), locked (bit 1).
        return 1u | (m_unlocked ? 0u : 2u);
    default:
        break;
    }
    if (address < kBase + 32 * 4) {
        // A stimulus port reads FIFOREADY (bit 0) while it can take a write.
        const int port = int((address - kBase) / 4);
        return (trcena && (m_tcr & 1) && (m_ter >> port & 1)) ? 1u : 0u;
    }
    return 0;
}

void SimItm::write(quint32 address, int size, quint32 value, bool fromCpu, bool trcena)
{
    if (address == kLar) {
        // A value other than the key locks the registers again.
        m_unlocked = value == kUnlockKey;
        return;
    }
    if (address == kTer || address == kTpr || address == kTcr) {
        if (fromCpu && !m_unlocked)
            return;
        (address == kTer ? m_ter : address == kTpr ? m_tpr : m_tcr) = value;
        return;
    }
    if (address >= kBase + 32 * 4)
        return;
    const int port = int((address - kBase) / 4);
    // ITMENA is TCR bit 0; the whole unit needs DEMCR.TRCENA.
    if (!trcena || !(m_tcr & 1) || !(m_ter >> port & 1))
        return;
    const int sizeCode = size == 1 ? 1 : size == 2 ? 2 : 3;
    QByteArray packet;
    // A 2-byte write of 0x1234 to port 1 queues 0x0A, 0x34, 0x12: the header, then the data with
    // its low byte first.
    packet.append(char((port << 3) | sizeCode));
    for (int i = 0; i < size; ++i)
        packet.append(char(value >> (8 * i)));
    // A packet that does not fit is dropped whole, so the queue holds no partial packet.
    if (m_swo.size() + packet.size() > kSwoCapacity) {
        m_overflow = true;
        return;
    }
    m_swo.append(packet);
}

void SimItm::reset()
{
    // The queue and its overflow flag are left alone, so trace from before the reset can still be
    // taken.
    m_ter = m_tpr = m_tcr = 0;
    m_unlocked = false;
}

QByteArray SimItm::takeSwo(int max, bool *overflow)
{
    const QByteArray out = m_swo.left(max);
    m_swo.remove(0, out.size());
    if (overflow)
        *overflow = m_overflow;
    m_overflow = false;
    return out;
}

void SimItm::clearSwo()
{
    m_swo.clear();
    m_overflow = false;
}
