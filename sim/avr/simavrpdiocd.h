#pragma once

#include <QByteArray>
#include <QtGlobal>

class SimAvrCore;

// The on-chip debug unit of a simulated PDI part, there once its key is accepted: the OCD status
// and control registers of the PDI control space, and its registers at the bottom of the PDI
// address space:
//   0x00 the next PC of a step (recorded), 0x04 the PC (a read gives the PC word + 1, a write
//   sets the PC word), 0x08 the word executed first on resume, 0x0A the resume control (0 run,
//   1 run executing 0x08 first, 4 step, 5 step executing 0x08 first, 0x11 register-file read),
//   0x0C the register-file read's result, 0x20 and 0x24 the comparators (word addresses,
//   0xFFFFFFFF off), 0x28 the comparator control and 0x48 the commit (both recorded).
// A register-file read reads the register whose address the PC register holds (0-31 r0..r31,
// 0x5F SREG) into 0x0C; the core stays stopped.
class SimAvrPdiOcd
{
public:
    static constexpr quint8 kOcdStatus = 0x03;
    static constexpr quint8 kOcdControl = 0x04;
    static constexpr quint8 kStopped = 0x04;
    static constexpr quint8 kRun = 0x01;
    static constexpr quint8 kStop = 0x02;
    static constexpr quint32 kNextPc = 0x00;
    static constexpr quint32 kProgramCounter = 0x04;
    static constexpr quint32 kFirstWord = 0x08;
    static constexpr quint32 kResumeControl = 0x0A;
    static constexpr quint32 kRegisterResult = 0x0C;
    static constexpr quint32 kComparators = 0x20;
    static constexpr quint32 kComparatorControl = 0x28;
    static constexpr quint32 kCommit = 0x48;
    static constexpr quint32 kEnd = 0x4C;
    static constexpr quint8 kRegisterFileRead = 0x11;
    static constexpr quint8 kStatusRegisterAddress = 0x5F;

    explicit SimAvrPdiOcd(SimAvrCore &core);

    bool isActive() const { return m_active; }
    void setActive(bool active);

    quint8 loadControl(quint8 reg) const;
    void storeControl(quint8 reg, quint8 value);
    // Addresses below kEnd while the unit is active; false for any other.
    bool load(quint32 address, quint8 &value) const;
    bool store(quint32 address, quint8 value);

    quint32 comparator(int i) const { return field(kComparators + 4 * quint32(i), 4); }
    quint32 comparatorControl() const { return field(kComparatorControl, 4); }
    quint32 nextPc() const { return field(kNextPc, 4); }
    // Stores to the commit register so far.
    int commits() const { return m_commits; }

private:
    void clearRegisters();
    quint32 field(quint32 address, int bytes) const;
    void updateComparators();
    void resume();

    SimAvrCore &m_core;
    bool m_active = false;
    QByteArray m_registers = QByteArray(int(kEnd), char(0));
    quint32 m_pcWritten = 0;
    int m_commits = 0;
};
