#pragma once

#include "simavrjtagocd.h"

#include <QtGlobal>

class SimAvrChip;

// The JTAG programming interface of a simulated AVR part (probe port 9): a TAP with a 4-bit
// instruction register and the published AVR JTAG programming instructions AVR_RESET (0xC, 1-bit
// data register: 1 holds the part in reset), PROG_ENABLE (0x4, 16 bits: 0xA370 enables) and
// PROG_COMMANDS (0x5, 15 bits: the programming command words). A command word captures its data
// in the low byte, or for a poll word bit 9 once the last operation has completed; an
// unpowered part captures all ones. Instructions 0x8-0xB go to the on-chip debug unit.
// Not thread-safe: its owner serialises the calls.
class SimAvrJtagFront
{
public:
    explicit SimAvrJtagFront(SimAvrChip &chip);

    // An instruction shifted in.
    void instruction(quint8 ir);
    // The shift engine's configuration (0x13): its data-register length and its last two bytes
    // e and f.
    void configure(quint8 dataLength, quint8 e, quint8 f) { m_ocd.configure(dataLength, e, f); }
    // A data-register shift of `value`; returns the capture.
    quint32 shiftData(quint32 value, bool captured);
    // The port closed: programming disabled, reset released.
    void release();

    bool isProgramming() const { return m_programming; }
    bool holdsReset() const { return m_reset; }
    // Poll words captured so far (chip erase, page and fuse writes).
    int polls() const { return m_polls; }
    SimAvrJtagOcd &ocd() { return m_ocd; }

private:
    quint32 command(quint16 word, bool captured);
    quint32 poll(bool captured);
    quint32 flashWordAddress() const;

    SimAvrChip &m_chip;
    quint8 m_instruction = 0;
    bool m_programming = false;
    bool m_reset = false;
    quint8 m_mode = 0;
    quint8 m_extended = 0;
    quint8 m_addressHigh = 0;
    quint8 m_addressLow = 0;
    quint8 m_dataLow = 0xFF;
    quint8 m_dataHigh = 0xFF;
    int m_polls = 0;
    SimAvrJtagOcd m_ocd;
};
