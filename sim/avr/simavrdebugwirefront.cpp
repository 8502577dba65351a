/*
 * Plays the part's end of the debugWIRE line: bytes from the host become actions on the core, and
 * answers queue in m_answers until receive() takes them. send() gives a byte its meaning from
 * pending state, and only a byte that nothing waits for reaches command(). Some commands just load
 * the start, break, instruction and mode registers; a later transfer, execute or resume command
 * then uses what they hold.
 */
#include "simavrdebugwirefront.h"

#include "simavrchip.h"

namespace {
enum Request : quint8 {
    Receive = 2,
    SendByte = 4,
    LineControl = 13,
    Status = 35,
};
constexpr quint32 kBreak = 0;
constexpr quint32 kLineControlStep = 2;

enum Command : quint8 {
    Disable = 0x06,
    Reset = 0x07,
    Start = 0x20,
    Execute = 0x23,
    Run = 0x30,
    Step = 0x31,
    RunInstruction = 0x32,
    StepInstruction = 0x33,
    RunContext = 0x40,
    RunContextBreak = 0x41,
    StepContext = 0x59,
    Mode = 0xC2,
    SetPc = 0xD0,
    SetBreak = 0xD1,
    SetInstruction = 0xD2,
    ReadPc = 0xF0,
};
enum TransferMode : quint8 {
    ReadData = 0x00,
    ReadRegisters = 0x01,
    ReadFlash = 0x02,
    WriteData = 0x04,
    WriteRegisters = 0x05,
};
constexpr quint16 kSpm = 0x95E8;
} // namespace

SimAvrDebugWireFront::SimAvrDebugWireFront(SimAvrChip &chip)
    : m_chip(chip)
    , m_executor(chip, SimAvrDebugExecutor::IoMap())
{ }

bool SimAvrDebugWireFront::listening() const
{
    return m_chip.isPowered() && m_chip.debugWireActive();
}

quint8 SimAvrDebugWireFront::unit(quint8 request, quint32 value)
{
    switch (request) {
    case LineControl:
        lineControl(value);
        return 0;
    case SendByte:
        send(quint8(value));
        return 0;
    case Receive:
        return receive();
    case Status:
        return listening() && m_chip.core().isHalted() ? 1 : 0;
    default:
        return 0;
    }
}

void SimAvrDebugWireFront::lineControl(quint32 value)
{
    if (!listening())
        return;
    // Both stop the core and leave the line in command mode.
    if (value == kBreak || value == kLineControlStep) {
        m_chip.core().halt();
        m_commandMode = true;
    }
}

quint8 SimAvrDebugWireFront::receive()
{
    return m_answers.isEmpty() ? 0xFF : m_answers.takeFirst();
}

void SimAvrDebugWireFront::release()
{
    m_commandMode = false;
    m_operandsLeft = 0;
    m_writeLeft = 0;
    m_answers.clear();
}

void SimAvrDebugWireFront::send(quint8 byte)
{
    if (!listening() || !(m_commandMode || m_chip.core().isHalted()))
        return;
    m_commandMode = true;
    // The order of these checks decides what a byte means: 0x30 is data while the executor waits
    // for a byte or a write transfer is open, an operand after 0xD1, and the run command
    // otherwise.
    if (m_executor.awaitsDebugData()) {
        m_executor.debugDataIn(byte);
        return;
    }
    if (m_writeLeft > 0) {
        if (m_writeRegisters)
            m_chip.core().setReg(int(m_writeAt), byte);
        else
            m_executor.store(m_writeAt, byte);
        ++m_writeAt;
        --m_writeLeft;
        return;
    }
    if (m_operandsLeft > 0) {
        // High byte first: 0x01 then 0x2C gives 0x012C. command() zeroes m_operand beforehand, so
        // the single operand of 0xC2 arrives in the low byte.
        m_operand = quint16(m_operand << 8 | byte);
        if (--m_operandsLeft == 0)
            operands(m_command, m_operand);
        return;
    }
    command(byte);
}

void SimAvrDebugWireFront::command(quint8 byte)
{
    switch (byte) {
    case Disable:
        m_chip.disableDebugWire();
        return;
    case Reset:
        m_chip.core().reset();
        m_chip.core().halt();
        return;
    case Start:
        startTransfer();
        return;
    case Execute:
        m_executor.execute(m_instruction);
        collectDebugData();
        return;
    case Run:
    case RunInstruction:
        resume(false, byte == RunInstruction);
        return;
    case Step:
    case StepInstruction:
        resume(true, byte == StepInstruction);
        return;
    case RunContext:
    case RunContextBreak:
        m_useBreak = byte == RunContextBreak;
        return;
    case StepContext:
        m_useBreak = false;
        return;
    case ReadPc: {
        // PC 0x01FF is answered as 02 00.
        const quint16 raw = quint16(m_chip.core().pc() + 1);
        m_answers << quint8(raw >> 8) << quint8(raw);
        return;
    }
    case Mode:
        m_command = byte;
        m_operand = 0;
        m_operandsLeft = 1;
        return;
    case SetPc:
    case SetBreak:
    case SetInstruction:
        m_command = byte;
        m_operand = 0;
        m_operandsLeft = 2;
        return;
    default:
        // 0x44, 0x46 and the rest: recorded in the transfer log only.
        return;
    }
}

void SimAvrDebugWireFront::operands(quint8 command, quint16 value)
{
    switch (command) {
    case Mode:
        m_mode = quint8(value);
        break;
    case SetPc:
        // One command serves two uses, so setting the start of a transfer also moves the core's
        // PC; a host has to set the PC again before it resumes.
        m_start = value;
        m_chip.core().setPc(value);
        break;
    case SetBreak:
        m_break = value;
        break;
    case SetInstruction:
        m_instruction = value;
        break;
    default:
        break;
    }
}

void SimAvrDebugWireFront::startTransfer()
{
    SimAvrCore &core = m_chip.core();
    const quint32 z = quint32(core.reg(30) | core.reg(31) << 8);
    switch (m_mode) {
    case ReadRegisters:
        // The end is exclusive and capped at 32: start 0 with break 32 answers all registers,
        // start 30 with break 40 answers r30 and r31.
        for (quint32 r = m_start; r < m_break && r < 32; ++r)
            m_answers << core.reg(int(r));
        break;
    case WriteRegisters:
        m_writeRegisters = true;
        m_writeAt = m_start;
        m_writeLeft = m_break > m_start ? m_break - m_start : 0;
        break;
    case ReadData:
        // The break register holds twice the byte count here, so 0x0100 gives 128 bytes.
        for (quint32 i = 0; i < m_break / 2u; ++i)
            m_answers << m_executor.load(z + i);
        break;
    case WriteData:
        m_writeRegisters = false;
        m_writeAt = z;
        // Twice the count plus one: 0x0101 lets 128 bytes follow, 3 lets one, and 2 or less none.
        m_writeLeft = m_break > 0 ? (m_break - 1) / 2 : 0;
        break;
    case ReadFlash: {
        const SimAvrMemory &flash = m_chip.memory(SimAvrChip::Memory::Flash);
        for (quint32 i = 0; i < m_break / 2u; ++i)
            m_answers << flash.read(z + i);
        break;
    }
    default:
        break;
    }
}

void SimAvrDebugWireFront::resume(bool step, bool instructionFirst)
{
    SimAvrCore &core = m_chip.core();
    if (!core.isHalted())
        return;
    // Returns with the comparator and m_commandMode untouched, so the host can go on sending
    // commands.
    if (instructionFirst && step && m_instruction == kSpm) {
        m_executor.execute(m_instruction);
        return;
    }
    // The break register counts words and the comparator takes bytes: 0x0100 becomes 0x0200. A
    // step, or a run without the breakpoint, passes no address, so that one set for an earlier run
    // does not stay armed.
    core.setComparator(
            0, m_useBreak && !step ? std::optional<quint32>(quint32(m_break) * 2) : std::nullopt);
    if (instructionFirst)
        core.resume(step, m_instruction);
    else
        core.resume(step);
    // After a run the line leaves command mode, and send() drops bytes until the core halts or a
    // break arrives; a step keeps it.
    m_commandMode = step;
}

void SimAvrDebugWireFront::collectDebugData()
{
    m_answers.append(m_executor.takeDebugData());
}
