#pragma once

#include <QtGlobal>

class SimAvrChip;

// The serial programming interface of a simulated AVR part (probe port 8): four-byte
// instructions clocked in while the part is held in reset, as the chip maker's serial
// programming instruction set describes them. An instruction arrives as its first byte and the
// other three in the low three bytes of a value; the answer is the four bytes the part shifts
// out (byte 1 the echo of the second instruction byte, byte 2 the data of a read).
//
// Programming enable is echoed only by a powered part that is not in debugWIRE mode (and not
// while the echo is injected away); every other instruction needs a programming enable first.
// Not thread-safe: its owner serialises the calls.
class SimAvrIspFront
{
public:
    explicit SimAvrIspFront(SimAvrChip &chip);

    // The probe port opened (the target is held in reset from now on) or closed (released; the
    // part leaves programming mode).
    void connect();
    void release();
    bool holdsReset() const { return m_holdingReset; }
    // Drops programming mode when the part lost its power.
    void followPower();

    // One instruction: its first byte and bytes 2-4 (value bits 0-23). Returns the four answer
    // bytes, answer byte 0 in bits 0-7.
    quint32 instruction(quint8 first, quint32 value);

    // The programming-enable echo never comes, as on a part whose lines are not wired.
    void setEchoMissing(bool missing) { m_echoMissing = missing; }
    bool isProgramming() const { return m_programming; }
    quint8 extendedAddress() const { return m_extendedAddress; }

private:
    quint8 execute(quint8 first, quint8 second, quint8 third, quint8 fourth);

    SimAvrChip &m_chip;
    bool m_holdingReset = false;
    bool m_programming = false;
    bool m_echoMissing = false;
    quint8 m_extendedAddress = 0;
};
