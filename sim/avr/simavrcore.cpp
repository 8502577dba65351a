/*
 * Runs a small AVR instruction subset out of flash and records why the core stopped. resume leaves
 * a stop, advance runs a burst, and execute moves the PC for each word. A stop leaves the PC on a
 * word not yet executed, so a BREAK still in flash stops the next resume again unless a
 * replacement word is given.
 */
#include "simavrcore.h"

#include "simavrmemory.h"

namespace {
constexpr quint16 kRjmpMask = 0xF000;
constexpr quint16 kRjmp = 0xC000;
constexpr quint16 kLdiMask = 0xF000;
constexpr quint16 kLdi = 0xE000;
} // namespace

SimAvrCore::SimAvrCore(const SimAvrMemory &flash)
    : m_flash(flash)
{ }

void SimAvrCore::reset()
{
    m_pc = 0;
    m_regs.fill(0);
    m_sreg = 0;
    m_halted = false;
    m_reason = StopReason::None;
    m_leaving = false;
}

void SimAvrCore::halt()
{
    if (m_halted)
        return;
    m_halted = true;
    m_reason = StopReason::Halt;
}

void SimAvrCore::resume(bool step, std::optional<quint16> firstWord)
{
    if (!m_halted)
        return;
    m_halted = false;
    m_reason = StopReason::None;
    m_leaving = true;
    if (firstWord) {
        m_log << QStringLiteral("executed in place of BREAK 0x%1")
                         .arg(*firstWord, 4, 16, QLatin1Char('0'));
        execute(*firstWord);
        // Cleared because the replacement word was the first instruction: a comparator on the
        // following word must match in the next advance.
        m_leaving = false;
        if (step) {
            m_halted = true;
            m_reason = StopReason::Step;
        }
        return;
    }
    if (step) {
        // One instruction, or a stop on the BREAK at the PC.
        advance(1);
        // advance may already have stopped on a BREAK, and that reason must survive.
        if (!m_halted) {
            m_halted = true;
            m_reason = StopReason::Step;
        }
    }
}

void SimAvrCore::advance(int budget)
{
    for (int i = 0; i < budget && !m_halted; ++i) {
        if (!m_leaving && matchesComparator()) {
            m_halted = true;
            m_reason = StopReason::Comparator;
            return;
        }
        m_leaving = false;
        const quint16 word = wordAt(m_pc);
        if (word == kBreak) {
            m_halted = true;
            m_reason = StopReason::Break;
            return;
        }
        execute(word);
    }
}

void SimAvrCore::setComparator(int i, std::optional<quint32> byteAddress)
{
    if (i >= 0 && i < kComparators)
        m_comparators[size_t(i)] = byteAddress;
}

quint16 SimAvrCore::wordAt(quint32 word) const
{
    const quint32 at = (word % wordCount()) * 2;
    return quint16(m_flash.read(at) | m_flash.read(at + 1) << 8);
}

quint32 SimAvrCore::wordCount() const
{
    // At least 1, because the PC arithmetic takes remainders by it.
    return qMax<quint32>(1, m_flash.size() / 2);
}

void SimAvrCore::execute(quint16 word)
{
    if ((word & kRjmpMask) == kRjmp) {
        // A 12-bit signed word offset from the next word.
        int offset = word & 0x0FFF;
        if (offset & 0x0800)
            offset -= 0x1000;
        // The second modulo keeps a backward jump inside flash: from PC 0 with offset -2 in 16384
        // words, -1 becomes 16383.
        const qint64 words = wordCount();
        m_pc = quint32(((qint64(m_pc) + 1 + offset) % words + words) % words);
        return;
    }
    // 0xE5A3 loads 0x53 into r26: the register field counts from r16.
    if ((word & kLdiMask) == kLdi)
        m_regs[size_t(16 + ((word >> 4) & 0x0F))] = quint8(((word >> 4) & 0xF0) | (word & 0x0F));
    m_pc = (m_pc + 1) % wordCount();
}

bool SimAvrCore::matchesComparator() const
{
    for (const auto &c : m_comparators) {
        // Halving makes byte addresses 0x100 and 0x101 both match word 0x80.
        if (c && *c / 2 == m_pc)
            return true;
    }
    return false;
}
