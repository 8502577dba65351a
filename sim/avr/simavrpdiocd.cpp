/*
 * Presents a small bank of byte registers, held in m_registers, through which a debugger drives
 * the SimAvrCore. Stores to the PC and the comparators reach the core at once, while the other
 * bytes just wait there. A run request through storeControl() makes resume() read the waiting
 * resume control and first word. Until setActive(true), load() and store() refuse every address,
 * and the control registers read 0 and ignore stores.
 */
#include "simavrpdiocd.h"

#include "simavrcore.h"

namespace {
constexpr quint32 kOff = 0xFFFFFFFF;
constexpr quint8 kExecuteFirst = 0x01;
constexpr quint8 kStep = 0x04;
constexpr int kRegisterFile = 32;

bool inRange(quint32 address, quint32 base, quint32 size)
{
    return address >= base && address - base < size;
}
} // namespace

SimAvrPdiOcd::SimAvrPdiOcd(SimAvrCore &core)
    : m_core(core)
{
    clearRegisters();
}

void SimAvrPdiOcd::clearRegisters()
{
    m_registers.fill(0);
    // All bits set is the off value; a zeroed comparator would instead stand for word address 0.
    for (int i = 0; i < SimAvrCore::kComparators; ++i)
        m_registers.replace(int(kComparators) + 4 * i, 4, QByteArray(4, char(0xFF)));
    m_commits = 0;
}

// Closing the unit switches its comparators off; the core's other debug fronts keep theirs.
void SimAvrPdiOcd::setActive(bool active)
{
    const bool closing = m_active && !active;
    m_active = active;
    if (!closing)
        return;
    clearRegisters();
    updateComparators();
}

quint32 SimAvrPdiOcd::field(quint32 address, int bytes) const
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= quint32(quint8(m_registers.at(int(address) + i))) << (8 * i);
    return value;
}

quint8 SimAvrPdiOcd::loadControl(quint8 reg) const
{
    if (reg == kOcdStatus && m_active)
        return m_core.isHalted() ? kStopped : 0;
    return 0;
}

void SimAvrPdiOcd::storeControl(quint8 reg, quint8 value)
{
    if (reg != kOcdControl || !m_active)
        return;
    if (value == kStop)
        m_core.halt();
    else if (value == kRun)
        resume();
}

// Run and step leave the stop; the register-file read answers while the core stays stopped.
void SimAvrPdiOcd::resume()
{
    if (!m_core.isHalted())
        return;
    const quint8 control = quint8(m_registers.at(int(kResumeControl)));
    // Compared as a whole before the bit tests: 0x11 also has bit 0 set, so it would otherwise run
    // the core.
    if (control == kRegisterFileRead) {
        quint8 value = 0;
        if (m_pcWritten < kRegisterFile)
            value = m_core.reg(int(m_pcWritten));
        else if (m_pcWritten == kStatusRegisterAddress)
            value = m_core.sreg();
        m_registers[int(kRegisterResult)] = char(value);
        return;
    }
    std::optional<quint16> first;
    if (control & kExecuteFirst)
        first = quint16(field(kFirstWord, 2));
    m_core.resume(control & kStep, first);
}

bool SimAvrPdiOcd::load(quint32 address, quint8 &value) const
{
    if (!m_active || address >= kEnd)
        return false;
    // With the core's PC at 0x01FF the four bytes read 00 02 00 00.
    if (inRange(address, kProgramCounter, 4))
        value = quint8((m_core.pc() + 1) >> (8 * (address - kProgramCounter)));
    else
        value = quint8(m_registers.at(int(address)));
    return true;
}

bool SimAvrPdiOcd::store(quint32 address, quint8 value)
{
    if (!m_active || address >= kEnd)
        return false;
    if (inRange(address, kProgramCounter, 4)) {
        // The bytes of one write go in lowest first; the first starts from the PC as it is.
        const int shift = int(address - kProgramCounter) * 8;
        if (shift == 0)
            m_pcWritten = m_core.pc();
        // From PC 0x0100, writing 1F 00 00 00 gives 0x011F after the first byte and 0x001F after
        // the second; the core receives each intermediate value.
        m_pcWritten = (m_pcWritten & ~(0xFFu << shift)) | (quint32(value) << shift);
        m_core.setPc(m_pcWritten);
        return true;
    }
    m_registers[int(address)] = char(value);
    if (address == kCommit)
        ++m_commits;
    if (inRange(address, kComparators, 8))
        updateComparators();
    return true;
}

void SimAvrPdiOcd::updateComparators()
{
    for (int i = 0; i < SimAvrCore::kComparators; ++i) {
        const quint32 word = comparator(i);
        // Word addresses become byte addresses here, so 0x0100 is set as 0x0200.
        m_core.setComparator(i, word == kOff ? std::nullopt : std::optional<quint32>(word * 2));
    }
}
