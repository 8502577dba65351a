/*
 * Follows the raw bit stream on the debug port pins to tell which protocol is selected and whether
 * it has been reset. Each bit enters a sliding history, which is compared with the two switch
 * sequences before the run of ones is counted.
 */
#include "simswjline.h"

namespace {
constexpr size_t kSelectBits = 16;
constexpr size_t kHistoryBits = kSelectBits + SimSwjLine::kLineResetOnes;
} // namespace

void SimSwjLine::clock(const QByteArray &bytes, int bits)
{
    // Bits leave each byte least significant first; the shorter of the count and the data ends the
    // loop.
    for (int i = 0; i < bits && i / 8 < bytes.size(); ++i)
        clockBit((quint8(bytes.at(i / 8)) >> (i % 8)) & 1);
}

bool SimSwjLine::endsWith(quint16 pattern) const
{
    if (m_recent.size() < kHistoryBits)
        return false;
    // The pattern's bits are sent least significant first, after at least 50 ones.
    const size_t patternStart = m_recent.size() - kSelectBits;
    for (size_t i = 0; i < kSelectBits; ++i) {
        if (m_recent[patternStart + i] != bool((pattern >> i) & 1))
            return false;
    }
    for (size_t i = patternStart - kLineResetOnes; i < patternStart; ++i) {
        if (!m_recent[i])
            return false;
    }
    return true;
}

void SimSwjLine::clockBit(bool bit)
{
    m_recent.push_back(bit);
    if (m_recent.size() > kHistoryBits)
        m_recent.pop_front();

    if (endsWith(kJtagToSwd)) {
        m_protocol = Protocol::Swd;
        // A switch alone is not enough: the new protocol needs its own reset, counted from zero.
        m_ready = false;
        m_ones = 0;
        return;
    }
    if (endsWith(kSwdToJtag)) {
        m_protocol = Protocol::Jtag;
        m_ready = false;
        m_ones = 0;
        return;
    }
    if (bit) {
        ++m_ones;
        if (m_protocol == Protocol::Jtag && m_ones >= kTapResetOnes)
            m_ready = true;
        return;
    }
    // SWD becomes ready on the zero after a long enough run, whereas JTAG needs only the ones.
    if (m_protocol == Protocol::Swd && m_ones >= kLineResetOnes)
        m_ready = true;
    m_ones = 0;
}
