#pragma once

#include "simavrdebugexecutor.h"

#include <QList>
#include <QtGlobal>

class SimAvrChip;

// The debugWIRE line of a simulated AVR part (probe port 11). Only a part in debugWIRE mode
// listens. A break (line control 0) stops the core; it and the line-control step (2) put the line
// into command mode, as does a core that stops by itself. In command mode the bytes sent are
// commands:
//   06 debugWIRE off until the next power-off; 07 reset, the core stays stopped at PC 0;
//   D0 hh ll the PC (word), also the start of a transfer; D1 hh ll the break register, also the
//   end value of a transfer; D2 hh ll the instruction register; F0 answers the PC word + 1, high
//   byte first; C2 mm the transfer mode and 20 its start: 00 read data memory at Z (D1 / 2
//   bytes), 01 read registers D0..D1-1, 02 read flash at Z (D1 / 2 bytes), 04 write data memory
//   at Z ((D1 - 1) / 2 bytes follow), 05 write registers D0..D1-1 (their bytes follow);
//   23 executes the instruction register; 30 / 31 run / step, 32 / 33 the same executing the
//   instruction register first (33 with an SPM there performs the SPM and stays stopped);
//   40 / 41 run without / with the break register as a breakpoint, 59 step context, 44 and 46
//   recorded.
// `in rX, DWDR` takes the next byte sent; `out DWDR, rX` gives an answer byte. The status query
// (request 35) answers 1 while the core is stopped.
// Not thread-safe: its owner serialises the calls.
class SimAvrDebugWireFront
{
public:
    explicit SimAvrDebugWireFront(SimAvrChip &chip);

    // One extended-transfer unit on the line; the answer of a unit that returns data.
    quint8 unit(quint8 request, quint32 value);
    // Request 13 on the line: 0 a break, 2 the line-control step, 3 after a resume.
    void lineControl(quint32 value);
    // A byte sent on the line.
    void send(quint8 byte);
    // One byte received from the line: the oldest answer, 0xFF when there is none.
    quint8 receive();
    // The port closed: the line forgets its command mode.
    void release();

    quint16 breakRegister() const { return m_break; }
    quint16 instructionRegister() const { return m_instruction; }
    SimAvrDebugExecutor &executor() { return m_executor; }

private:
    bool listening() const;
    void command(quint8 byte);
    void operands(quint8 command, quint16 value);
    void startTransfer();
    void resume(bool step, bool instructionFirst);
    void collectDebugData();

    SimAvrChip &m_chip;
    SimAvrDebugExecutor m_executor;
    bool m_commandMode = false;
    // A command waiting for its operand bytes.
    quint8 m_command = 0;
    int m_operandsLeft = 0;
    quint16 m_operand = 0;
    quint16 m_start = 0;
    quint16 m_break = 0;
    quint16 m_instruction = 0;
    quint8 m_mode = 0;
    bool m_useBreak = false;
    // Bytes of a write transfer still to come, and where the next goes.
    int m_writeLeft = 0;
    bool m_writeRegisters = false;
    quint32 m_writeAt = 0;
    QList<quint8> m_answers;
};
