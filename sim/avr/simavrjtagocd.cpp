/*
 * Answers debug instructions and data shifts of a simulated JTAG port by driving the chip's core
 * and a debug executor. Instructions halt or resume the core directly. Register and flash-word
 * shifts work as a pipeline: a shift returns what an earlier one asked for, then records its own
 * request. Comparator and step settings wait in the register array until the next run instruction
 * reads them.
 */
#include "simavrjtagocd.h"

#include "simavrchip.h"

namespace {
constexpr int kHighFuse = 1;
constexpr quint8 kOcden = 0x80;
constexpr quint8 kJtagen = 0x40;

constexpr int kComparator0 = 0;
constexpr int kComparator1 = 1;
constexpr int kBreakControl = 8;
constexpr int kOcdr = 0xC;
constexpr int kStatus = 0xD;

constexpr quint16 kEnable0 = 0x0800;
constexpr quint16 kEnable1 = 0x0400;
constexpr quint16 kSingleStep = 0x2000;
constexpr quint16 kResumeWordNext = 0x0004;

constexpr quint16 kStopped = 0x000C;
constexpr quint16 kOcdrFull = 0x0010;
constexpr quint16 kUnavailable = 0x00FF;
constexpr quint32 kWrite = 1u << 20;
constexpr quint8 kInstructionBits = 16;

// The JTAG fixture's EEPROM registers.
SimAvrDebugExecutor::IoMap jtagIo()
{
    SimAvrDebugExecutor::IoMap io;
    io.eecr = 0x1C;
    io.eedr = 0x1D;
    io.eearl = 0x1E;
    io.eearh = 0x1F;
    return io;
}
} // namespace

SimAvrJtagOcd::SimAvrJtagOcd(SimAvrChip &chip)
    : m_chip(chip)
    , m_executor(chip, jtagIo())
{ }

bool SimAvrJtagOcd::available() const
{
    // A programmed fuse bit is 0, so both must be clear: a high fuse of 0x3F makes the unit
    // available, 0x7F does not.
    const QByteArray fuses = m_chip.fuses();
    return m_chip.isPowered() && fuses.size() > kHighFuse
            && (quint8(fuses.at(kHighFuse)) & (kOcden | kJtagen)) == 0;
}

void SimAvrJtagOcd::configure(quint8 dataLength, quint8 e, quint8 f)
{
    Q_UNUSED(e);
    m_dataLength = dataLength;
    m_executeMode = f != 0;
}

quint16 SimAvrJtagOcd::status() const
{
    if (!available())
        return kUnavailable;
    // Bit 15 is the one stored bit; the others are computed at the read, so a halted core with
    // OCDR full gives 0x001C.
    return quint16((m_chip.core().isHalted() ? kStopped : 0) | (m_ocdrFull ? kOcdrFull : 0)
                   | (m_registers.at(kStatus) & 0x8000));
}

void SimAvrJtagOcd::instruction(quint8 ir)
{
    if (!available())
        return;
    SimAvrCore &core = m_chip.core();
    if (ir == kBreak) {
        core.halt();
        return;
    }
    if (ir != kRun || !core.isHalted())
        return;
    const bool step = m_registers.at(kBreakControl) & kSingleStep;
    // A pending SPM takes the place of the step: the core is not resumed, and a waiting resume
    // word stays for the next run.
    if (step && m_executor.spmPending()) {
        m_executor.performSpm();
        return;
    }
    const quint16 control = m_registers.at(kBreakControl);
    // The registers hold word addresses and are doubled to byte addresses: 0x0100 becomes 0x0200.
    // A cleared enable bit removes the comparator.
    core.setComparator(
            0, control & kEnable0 ? std::optional<quint32>(m_registers.at(0) * 2u) : std::nullopt);
    core.setComparator(
            1, control & kEnable1 ? std::optional<quint32>(m_registers.at(1) * 2u) : std::nullopt);
    // Taken out before resuming, so the word replaces a single instruction and later runs start
    // without one.
    const std::optional<quint16> first = m_resumeWord;
    m_resumeWord.reset();
    core.resume(step, first);
}

quint32 SimAvrJtagOcd::shift(quint8 ir, quint32 value)
{
    if (ir == kRegisterAccess)
        return registerAccess(value);
    if (!available())
        return 0xFFFFFFFF;
    SimAvrCore &core = m_chip.core();
    if (!core.isHalted())
        return 0;
    // A data length of 32 shifts by 16 and one of 21 by 5; lengths of 16 or less use the value
    // unshifted.
    if (m_executeMode) {
        // The instruction is what was shifted in last: the data register's upper 16 bits.
        const quint16 word = quint16(
                value >> (m_dataLength > kInstructionBits ? m_dataLength - kInstructionBits : 0));
        if (m_resumeWordNext) {
            m_resumeWordNext = false;
            m_resumeWord = word;
        } else {
            m_executor.execute(word, true);
            for (quint8 byte : m_executor.takeDebugData()) {
                // fillOcdr() dereferences m_lateOcdr, so it must be set first. With a delay,
                // status reads in registerAccess() count down to the fill instead.
                m_lateOcdr = byte;
                m_ocdrLateFor = m_ocdrDelay;
                if (m_ocdrLateFor == 0)
                    fillOcdr();
            }
        }
        return 0;
    }
    // Captured before the address is replaced, so the answer belongs to the address of the
    // previous shift.
    const quint32 capture = quint32(core.wordAt(m_wordAddress)) << 16 | ((core.pc() + 1) & 0xFFFF);
    m_wordAddress = quint16(value);
    return capture;
}

quint32 SimAvrJtagOcd::registerAccess(quint32 value)
{
    quint32 capture = 0;
    if (m_readRegister) {
        const int r = *m_readRegister;
        if (r == kStatus) {
            capture = status();
            // The status was captured before this fill: with a delay of 1 the first read still
            // shows OCDR empty and the second shows it full.
            if (m_lateOcdr && --m_ocdrLateFor <= 0)
                fillOcdr();
        } else if (r == kOcdr) {
            capture = quint32(m_registers.at(kOcdr) & 0xFF) << 8;
            m_ocdrFull = false;
        } else {
            capture = m_registers.at(size_t(r));
        }
        m_readRegister.reset();
    }
    const int r = int((value >> 16) & 0xF);
    // Without the unit only the status register answers (0xFF); writes go nowhere.
    if (!available() && r != kStatus)
        return capture;
    if (value & kWrite)
        writeRegister(r, quint16(value));
    else
        m_readRegister = r;
    return capture;
}

void SimAvrJtagOcd::fillOcdr()
{
    m_registers[kOcdr] = *m_lateOcdr;
    m_lateOcdr.reset();
    m_ocdrFull = true;
}

void SimAvrJtagOcd::writeRegister(int r, quint16 value)
{
    m_used = true;
    // Only a 0 to 1 change of the bit arms this, so the old value must be compared before it is
    // overwritten below.
    if (r == kBreakControl && (value & kResumeWordNext)
        && !(m_registers.at(kBreakControl) & kResumeWordNext))
        m_resumeWordNext = true;
    if (r == kStatus)
        value = quint16(value & 0x8000);
    m_registers[size_t(r)] = value;
}

void SimAvrJtagOcd::resetReleased()
{
    // Register writes since the last release() count as use; halts and register reads do not.
    SimAvrCore &core = m_chip.core();
    core.reset();
    if (available() && m_used)
        core.halt();
}

void SimAvrJtagOcd::release()
{
    m_used = false;
    m_readRegister.reset();
    m_resumeWordNext = false;
    m_resumeWord.reset();
}
