#pragma once

#include <QtGlobal>

class SimAvrChip;

// The debugWIRE line of a simulated AVR part (probe port 11), as far as programming needs it: a
// break or the line-control step, either of which stops the core and puts the line into command
// mode, and the command byte 0x06
// that disables debugWIRE until the next power-off. Only a part in debugWIRE mode listens.
// Not thread-safe: its owner serialises the calls.
class SimAvrDebugWireFront
{
public:
    explicit SimAvrDebugWireFront(SimAvrChip &chip);

    // Request 13 on the line: 0 a break, 2 the line-control step.
    void lineControl(quint32 value);
    // A byte sent on the line.
    void send(quint8 byte);
    // The port closed: the line forgets its command mode.
    void release();

private:
    SimAvrChip &m_chip;
    bool m_commandMode = false;
};
