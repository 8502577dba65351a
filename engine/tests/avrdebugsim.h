#pragma once

// What the on-chip debug tests share: the NOP program they run on the simulated part, its flash
// words, the wait for a stop, and the shape of the transfers on the wire.

#include "avr/debuginterfaceavr.h"
#include "avrsimbench.h"

#include <QByteArray>
#include <QList>

namespace AvrDebugSim {

constexpr quint16 kNop = 0x0000;
constexpr quint16 kBreak = 0x9598;
constexpr quint16 kLoop = 0xCFFF; // RJMP to itself
constexpr int kProgramWords = 64;

// NOPs with a loop in the last word.
inline QByteArray program()
{
    QByteArray bytes(kProgramWords * 2, char(0));
    bytes[kProgramWords * 2 - 2] = char(kLoop & 0xFF);
    bytes[kProgramWords * 2 - 1] = char(kLoop >> 8);
    return bytes;
}

inline quint16 flashWord(AvrSimBench &bench, quint32 word)
{
    const QByteArray bytes = bench.memory(SimAvrChip::Memory::Flash, word * 2, 2);
    return quint16(quint8(bytes.at(0)) | quint8(bytes.at(1)) << 8);
}

// Every status read is one probe exchange, in which the simulated core runs a burst.
inline bool waitHalted(DebugInterfaceAvr &debug)
{
    bool halted = false;
    for (int i = 0; i < 20 && !halted; ++i)
        debug.isHalted(&halted);
    return halted;
}

// Receives (request 2) of each transfer that holds the instruction.
inline QList<int> receivesWith(AvrSimBench &bench, quint8 instruction)
{
    QList<int> counts;
    for (const auto &units : bench.avr->transfers()) {
        bool holds = false;
        int receives = 0;
        for (const auto &unit : units) {
            holds = holds || (unit.request == 8 && unit.argument == instruction);
            receives += unit.request == 2 ? 1 : 0;
        }
        if (holds)
            counts << receives;
    }
    return counts;
}

} // namespace AvrDebugSim
