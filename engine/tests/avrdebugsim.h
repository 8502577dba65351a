#pragma once

// What the on-chip debug tests share: the NOP program they run on the simulated part, its flash
// words, the wait for a stop, and the shape of the transfers on the wire.

#include "avr/debug/debuginterfaceavr.h"
#include "avrsimbench.h"

#include <QByteArray>
#include <QList>
#include <QtTest>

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

// On a stopped core running the NOP program, with software breakpoint addresses given from
// `flash` on: a hardware breakpoint stops the program at its word; a software one puts BREAK in
// flash, stops there, and the resume runs the saved word once instead; a PC written while
// stopped reads back and a step and a run go on from there; clear-all and the disconnect take
// every BREAK out of flash.
inline void breakpointsStopTheProgram(AvrSimBench &bench, DebugInterfaceAvr &debug, uint32_t flash)
{
    uint32_t pc = 0;
    QCOMPARE(debug.writeCoreRegister(0, 0), 0);
    QCOMPARE(debug.setHardwareBreakpoint(10), 0);
    QCOMPARE(debug.run(), 0);
    QVERIFY(waitHalted(debug));
    QCOMPARE(debug.readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 10u);
    QCOMPARE(debug.clearHardwareBreakpoint(10), 0);

    // Software breakpoint at word 8; a second one there touches nothing.
    QCOMPARE(debug.setSoftwareBreakpoint(flash + 16), 0);
    QCOMPARE(flashWord(bench, 8), kBreak);
    bench.avr->withChip([](SimAvrChip &c) { c.clearNvmLog(); });
    QCOMPARE(debug.setSoftwareBreakpoint(flash + 16), 1);
    QVERIFY(bench.avr->withChip([](SimAvrChip &c) { return c.nvmLog(); }).isEmpty());
    QCOMPARE(debug.run(), 0);
    QVERIFY(waitHalted(debug));
    QCOMPARE(debug.readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 16u);
    QCOMPARE(debug.run(), 0);
    bool halted = true;
    debug.isHalted(&halted);
    QVERIFY(!halted);
    QCOMPARE(bench.avr->withChip([](SimAvrChip &c) { return c.core().log(); }),
             QStringList{"executed in place of BREAK 0x0000"});
    QCOMPARE(debug.halt(), 0);
    QCOMPARE(debug.clearSoftwareBreakpoint(flash + 16), 0);
    QCOMPARE(flashWord(bench, 8), kNop);
    QCOMPARE(debug.clearSoftwareBreakpoint(flash + 16), 1);

    // A PC written while stopped reads back; a step goes on from there, and so does a run,
    // which passes by a breakpoint behind it.
    QCOMPARE(debug.writeCoreRegister(0, 40), 0);
    QCOMPARE(debug.readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 40u);
    QCOMPARE(debug.step(), 0);
    QVERIFY(waitHalted(debug));
    QCOMPARE(debug.readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 42u);
    QCOMPARE(debug.setHardwareBreakpoint(30), 0);
    QCOMPARE(debug.run(), 0);
    QVERIFY(!waitHalted(debug));
    QCOMPARE(debug.halt(), 0);
    QCOMPARE(debug.readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, uint32_t(2 * (kProgramWords - 1)));

    // Clear-all takes BREAKs out of flash, and answers 0 with nothing left; the disconnect
    // takes out what is still there.
    QCOMPARE(debug.setSoftwareBreakpoint(flash + 20), 0);
    QCOMPARE(flashWord(bench, 10), kBreak);
    QCOMPARE(debug.clearAllBreakpoints(), 0);
    QCOMPARE(flashWord(bench, 10), kNop);
    QCOMPARE(debug.clearAllBreakpoints(), 0);
    QCOMPARE(debug.setSoftwareBreakpoint(flash + 20), 0);
    QCOMPARE(debug.placedSoftwareBreakpoints(), QList<uint32_t>{flash + 20});
    QCOMPARE(debug.disconnectDebug(), 0);
    QCOMPARE(flashWord(bench, 10), kNop);
    QVERIFY(debug.placedSoftwareBreakpoints().isEmpty());
}

} // namespace AvrDebugSim
