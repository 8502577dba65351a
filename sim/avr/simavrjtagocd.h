#pragma once

#include "simavrdebugexecutor.h"

#include <QtGlobal>

#include <array>
#include <optional>

class SimAvrChip;

// The on-chip debug unit of a simulated AVR part behind its JTAG port, available while OCDEN
// and JTAGEN (high fuse bits 7 and 6) are programmed:
//   instruction 0x8 stops the core; 0x9 lets it run, or steps one instruction while break
//   control (register 8) has 0x2000 set, or then first performs an SPM executed before;
//   0xA in a configuration with f = 1 executes the upper 16 bits of the data register, whatever
//   length the configuration gives it (32 in the instruction configuration, 21 when the
//   debugger runs instructions and register accesses under one); in the word configuration
//   (f = 0) it captures the flash word at the word address shifted before, in the upper 16
//   bits, and the PC word + 1 in the lower;
//   0xB is the 21-bit register access: bit 20 write, bits 19-16 register, 15-0 data. A read
//   makes the next capture answer the register in its low 16 bits.
// Registers: 0 and 1 the comparators (word addresses), enabled by 0x0800 and 0x0400 of register
// 8; 2 and 3 recorded; 0xC OCDR, answered in capture byte 1, which a read takes out; 0xD the
// status: 0x000C stopped, 0x0000 running, 0x0010 OCDR full, 0x00FF while the unit is not
// available. Break control bit 0x0004 newly set makes the next executed word the one the core
// executes in place of the word at the PC when it runs or steps next.
// Releasing AVR_RESET after the debugger has used the unit leaves the core stopped at PC 0.
// Not thread-safe: its owner serialises the calls.
class SimAvrJtagOcd
{
public:
    static constexpr quint8 kBreak = 0x8;
    static constexpr quint8 kRun = 0x9;
    static constexpr quint8 kExecute = 0xA;
    static constexpr quint8 kRegisterAccess = 0xB;

    explicit SimAvrJtagOcd(SimAvrChip &chip);

    bool available() const;
    // The shift engine's configuration: the data register's length in bits, and e and f, which
    // select the mode of 0xA.
    void configure(quint8 dataLength, quint8 e, quint8 f);
    // An instruction loaded into the TAP.
    void instruction(quint8 ir);
    // A data-register shift under 0xA or 0xB; returns the capture.
    quint32 shift(quint8 ir, quint32 value);
    void resetReleased();
    void release();

    quint16 reg(int r) const { return m_registers.at(size_t(r & 0xF)); }
    // Status reads after an OUT to OCDR before the byte is in OCDR and the status shows it full
    // (0, as the part has it: at once), for the tests of a debugger that must wait for it.
    void setOcdrDelay(int statusReads) { m_ocdrDelay = statusReads; }
    SimAvrDebugExecutor &executor() { return m_executor; }

private:
    quint16 status() const;
    quint32 registerAccess(quint32 value);
    void fillOcdr();
    void writeRegister(int r, quint16 value);

    SimAvrChip &m_chip;
    SimAvrDebugExecutor m_executor;
    std::array<quint16, 16> m_registers{};
    bool m_executeMode = false;
    quint8 m_dataLength = 32;
    std::optional<int> m_readRegister;
    quint16 m_wordAddress = 0;
    bool m_ocdrFull = false;
    int m_ocdrDelay = 0;
    // The byte an OUT to OCDR gave, while the delay keeps it out of OCDR.
    std::optional<quint8> m_lateOcdr;
    int m_ocdrLateFor = 0;
    bool m_used = false;
    bool m_resumeWordNext = false;
    std::optional<quint16> m_resumeWord;
};
