#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <deque>

// The serial wire / JTAG port of an SWJ-DP as the probe's SWJ sequences drive it, bit by bit
// (least significant bit of each byte first; a sequence is clocked on SWDIO/TMS). The port powers
// up in JTAG. At least 50 ones followed by the 16-bit select sequence 0xE79E switch it to SWD,
// followed by 0xE73C back to JTAG. On SWD the debug port answers only after a line reset that
// follows the switch (at least 50 ones, then an idle zero); on JTAG only after a TAP reset (at
// least 5 ones) since JTAG was entered.
class SimSwjLine
{
public:
    enum class Protocol { Jtag, Swd };

    static constexpr quint16 kJtagToSwd = 0xE79E;
    static constexpr quint16 kSwdToJtag = 0xE73C;
    static constexpr int kLineResetOnes = 50;
    static constexpr int kTapResetOnes = 5;

    void clock(const QByteArray &bytes, int bits);

    Protocol protocol() const { return m_protocol; }
    // True when the debug port answers transfers in this protocol.
    bool isReady(Protocol protocol) const { return m_protocol == protocol && m_ready; }

private:
    void clockBit(bool bit);
    bool endsWith(quint16 pattern) const;

    Protocol m_protocol = Protocol::Jtag;
    bool m_ready = false;
    int m_ones = 0;
    // The latest bits, oldest first: enough for a select sequence and the ones before it.
    std::deque<bool> m_recent;
};
