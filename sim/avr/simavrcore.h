#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <array>
#include <optional>

class SimAvrMemory;

// The CPU of a simulated AVR part as its on-chip debug units see it: the program counter (a word
// address), SP, SREG and r0..r31, run or stopped, and why it stopped. The debug fronts share it.
//
// It understands NOP, RJMP, LDI and BREAK; every other word, 0xFFFF included, runs as a one-word
// no-op. While running it executes bounded bursts (advance), which the part runs once per probe
// exchange. It stops on BREAK with the PC at the BREAK's word and the break flag set, on a
// comparator match before the matched word executes, and on a halt request.
class SimAvrCore
{
public:
    enum class StopReason { None, Halt, Break, Comparator, Step, Reset };

    static constexpr quint16 kBreak = 0x9598;
    static constexpr int kBurst = 10000;
    static constexpr int kComparators = 2;

    explicit SimAvrCore(const SimAvrMemory &flash);

    // Reset: PC 0, registers cleared, running.
    void reset();
    void halt();
    // Resumes from a stop: runs, or (step) executes one instruction and stops again. A word
    // given first is executed in place of the word at the PC (the instruction a BREAK replaced).
    void resume(bool step, std::optional<quint16> firstWord = std::nullopt);
    // Runs up to `budget` instructions while the core runs.
    void advance(int budget = kBurst);

    bool isHalted() const { return m_halted; }
    StopReason stopReason() const { return m_reason; }
    bool breakFlag() const { return m_reason == StopReason::Break; }
    quint32 pc() const { return m_pc; }
    void setPc(quint32 word) { m_pc = word % wordCount(); }
    quint8 reg(int r) const { return m_regs.at(size_t(r & 31)); }
    void setReg(int r, quint8 value) { m_regs[size_t(r & 31)] = value; }
    quint16 sp() const { return m_sp; }
    void setSp(quint16 sp) { m_sp = sp; }
    quint8 sreg() const { return m_sreg; }
    void setSreg(quint8 sreg) { m_sreg = sreg; }

    // Comparator i stops the core before the word at this byte address; nullopt switches it off.
    void setComparator(int i, std::optional<quint32> byteAddress);
    std::optional<quint32> comparator(int i) const { return m_comparators.at(size_t(i)); }

    // What the core did that a test may check: "executed in place of BREAK 0x....".
    QStringList log() const { return m_log; }
    quint16 wordAt(quint32 word) const;

private:
    quint32 wordCount() const;
    void execute(quint16 word);
    bool matchesComparator() const;

    const SimAvrMemory &m_flash;
    quint32 m_pc = 0;
    std::array<quint8, 32> m_regs{};
    quint16 m_sp = 0;
    quint8 m_sreg = 0;
    bool m_halted = false;
    StopReason m_reason = StopReason::None;
    // The first instruction after a resume runs even on a comparator's word.
    bool m_leaving = false;
    std::array<std::optional<quint32>, kComparators> m_comparators{};
    QStringList m_log;
};
