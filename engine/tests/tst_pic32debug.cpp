// The PIC32 debugger against the simulated PIC32 over the network transport: the CPU context it
// saves on a halt is the core's, the program finds its registers intact after every debugger
// access, instruction breakpoints stop the running core where they were set, and bad input or a
// broken link is answered without losing anything.

#include "pic32simpart.h"

#include "pic/pic32/breakpointhandlerpic32.h"
#include "pic/pic32/debuginterfacepic32.h"
#include "pic/pic32/pic32registers.h"
#include "pic/pic32/targetaccesspic32.h"
#include "targetoptionsconnectionpic32.h"
#include "simfault.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr quint32 kLoopStart = 0x9D000000;
constexpr quint32 kRamWord = 0xA0000100;

// The CP0 words of the context that are only read: (context index, register, select).
constexpr struct
{
    int index;
    int reg;
    int select;
} kCp0Words[] = {
        {35, 7, 0},  {36, 8, 0},  {37, 9, 0},  {38, 11, 0}, {39, 12, 1}, {40, 12, 2},
        {41, 12, 3}, {42, 13, 0}, {43, 14, 0}, {44, 15, 0}, {45, 15, 1}, {46, 16, 0},
        {47, 16, 1}, {48, 16, 2}, {49, 16, 3}, {51, 23, 6}, {53, 30, 0},
};
constexpr quint32 kStatus = 0x10400003;

quint32 gprSeed(int i)
{
    return 0xC0DE0000u | quint32(i * 0x111);
}

// A PIC32 whose core runs its loop with every register seeded, and the debugger on it.
struct Fixture
{
    Pic32SimPart part;
    std::unique_ptr<DebugInterfacePic32> debug;
    QList<quint32> seeds; // the context words the seeds give, DEPC and Debug left 0

    bool start(const QString &mcu)
    {
        QString error;
        if (!part.start(mcu, 4, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (part.ejtag().connect(4) != 0)
            return false;
        part.ejtag().setResetLine(0);
        SimPic32EjtagPort &port = part.port();
        seeds = QList<quint32>(55, 0);
        for (int i = 1; i < 32; ++i) {
            port.setGpr(i, gprSeed(i));
            seeds[i] = gprSeed(i);
        }
        port.setCp0(12, 0, kStatus);
        seeds[32] = kStatus;
        port.setHiLo(0x4A4A0001, 0x10100002);
        seeds[33] = 0x10100002;
        seeds[34] = 0x4A4A0001;
        for (const auto &w : kCp0Words) {
            const quint32 value = 0x0C000000u | quint32(w.reg << 8) | quint32(w.select);
            port.setCp0(w.reg, w.select, value);
            seeds[w.index] = value;
        }
        seeds[54] = gprSeed(1);
        if (mcu.contains(QLatin1String("MZ"))) {
            for (int i = 0; i < 32; ++i) {
                const quint64 value = (quint64(0xF0000000u | quint32(i)) << 32) | (0x0F00u + i);
                port.setFpr(i, value);
                seeds << quint32(value) << quint32(value >> 32);
            }
            port.setFpuControl(0x00F30000, 0x01000000);
            seeds << 0x00F30000 << 0x01000000;
        }
        port.startRunning(kLoopStart);
        debug = std::make_unique<DebugInterfacePic32>(mcu, &part.device(), &part.ejtag());
        part.clearRecords();
        return true;
    }
    // The context words as the sim holds them now (DEPC and Debug from the core).
    QList<quint32> expected()
    {
        QList<quint32> words = seeds;
        words[50] = part.port().cp0(23, 0);
        words[52] = part.port().cp0(24, 0);
        return words;
    }
    bool waitHalted()
    {
        uint8_t halted = 0;
        for (int i = 0; i < 100 && !halted; ++i) {
            if (debug->isHalted(&halted) != 0)
                return false;
        }
        return halted != 0;
    }
    QList<quint32> programRegisters() const
    {
        QList<quint32> regs = seeds.mid(0, 32);
        regs[0] = 0;
        return regs;
    }
};

} // namespace

class TestPic32Debug : public QObject
{
    Q_OBJECT

private slots:
    // The register overlay takes its values from the context, only inside the range read; a
    // register past the context is left out.
    void registerOverlay()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("regs.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"registerSize": 4, "registers": [
            {"name": "pc", "regNo": 52, "addr": 208},
            {"name": "f31", "regNo": 120, "addr": 144},
            {"name": "sp", "regNo": 29, "addr": 126}]})");
        file.close();
        Pic32Registers registers(file.fileName());
        QList<uint32_t> context(55, 0);
        context[52] = 0x9D000100;
        context[29] = 0xA0001FF0;
        registers.setContext(context);
        QByteArray buffer(0x100, '\xEE');
        registers.updateFromMemory(0x80, reinterpret_cast<uint8_t *>(buffer.data()), 0x100);
        QByteArray expected(0x100, '\xEE');
        expected.replace(0x50, 4, QByteArray::fromHex("0001009d"));
        QCOMPARE(buffer, expected);
    }

    // A halt saves the core's whole context, word 52 the resume address, and leaves the core's
    // Status as it was (the FPU reads set CU1 for a moment).
    void context_data()
    {
        QTest::addColumn<QString>("mcu");
        QTest::addColumn<int>("words");
        QTest::newRow("no FPU") << QStringLiteral("PIC32MX5SIM") << 55;
        QTest::newRow("FPU") << QStringLiteral("PIC32MZ6EFSIM") << 121;
    }
    void context()
    {
        QFETCH(QString, mcu);
        QFETCH(int, words);
        Fixture f;
        QVERIFY(f.start(mcu));
        QCOMPARE(f.debug->halt(), 0);
        QVERIFY(f.part.port().inDebugMode());
        QList<uint32_t> context;
        QCOMPARE(f.debug->readAllCoreRegisters(context), 0);
        QCOMPARE(context.size(), words);
        QCOMPARE(context, f.expected());
        uint32_t pc = 0;
        QCOMPARE(f.debug->readCoreRegister(52, &pc), 0);
        QCOMPARE(pc, f.part.port().pc());
        QCOMPARE(f.part.port().cp0(12, 0), kStatus);
        QCOMPARE(f.part.errors(), QStringList());
    }

    // DM on the last of the 201 CONTROL reads counts; none in 201, or an error bit, is 96; a
    // context cut short is 92 and the connect fails with it.
    void halt_data()
    {
        QTest::addColumn<int>("breakDelay");
        QTest::addColumn<quint32>("forced");
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("status");
        QTest::newRow("DM on the 201st read") << 199 << 0u << -1 << 0;
        QTest::newRow("DM never seen") << 200 << 0u << -1 << 96;
        QTest::newRow("bit 13 set") << 0 << (1u << 13) << -1 << 96;
        QTest::newRow("context cut at 30 words") << 0 << 0u << 30 << 92;
    }
    void halt()
    {
        QFETCH(int, breakDelay);
        QFETCH(quint32, forced);
        QFETCH(int, cut);
        QFETCH(int, status);
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        f.part.port().setBreakDelay(breakDelay);
        f.part.port().forceControlBits(forced);
        if (cut >= 0)
            f.part.port().cutNextReply(cut);
        QCOMPARE(f.debug->connectDebug(), status);
        QCOMPARE(f.debug->breakpointHandler() != nullptr, status == 0);
        if (status != 0)
            QCOMPARE(f.debug->setBreakpoint(kLoopStart, 0, 0, 0), 94);
    }

    // The connect names the EJTAG version; a 6-byte write changes only those bytes; after reads
    // and writes the program resumes with the registers it had.
    void memoryKeepsRegisters()
    {
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        const QByteArray before = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        f.part.port().setMemory(0x100, before);
        QTest::ignoreMessage(QtDebugMsg, "EJTAG Version is 3.1");
        QCOMPARE(f.debug->connectDebug(), 0);
        QByteArray read(64, '\0');
        QCOMPARE(f.debug->readMemory(0xA0000100, reinterpret_cast<uint8_t *>(read.data()), 64, 0),
                 0);
        QCOMPARE(read.left(16), before);
        const QByteArray six = QByteArray::fromHex("a1a2a3a4a5a6");
        QCOMPARE(f.debug->writeMemory(0xA0000102, reinterpret_cast<const uint8_t *>(six.constData()),
                                      6, 0),
                 0);
        QByteArray after = before;
        after.replace(2, 6, six);
        QCOMPARE(f.part.port().memory(0x100, 16), after);
        QCOMPARE(f.debug->run(), 0);
        QCOMPARE(f.part.port().deretRegisters().last(), f.programRegisters());
        QCOMPARE(f.part.port().cp0(12, 0), kStatus);
        QCOMPARE(f.part.port().hi(), 0x4A4A0001u);
        QCOMPARE(f.part.port().lo(), 0x10100002u);
    }

    // A register written while the core is halted goes back with the context as it leaves debug
    // mode: a general register, LO, and DEPC (the step runs the instruction written there).
    // Zero, a CP0 word that is only read and a running core refuse with 93.
    void registerWrites()
    {
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        SimPic32EjtagPort &port = f.part.port();
        QCOMPARE(f.debug->connectDebug(), 0);
        const quint32 resume = kLoopStart + 0x10;
        QCOMPARE(f.debug->writeCoreRegister(5, 0x12345678), 0);
        QCOMPARE(f.debug->writeCoreRegister(33, 0x0BADF00D), 0);
        QCOMPARE(f.debug->writeCoreRegister(52, resume), 0);
        uint32_t pc = 0;
        QCOMPARE(f.debug->readCoreRegister(52, &pc), 0);
        QCOMPARE(pc, resume);
        QCOMPARE(f.debug->writeCoreRegister(0, 1), 93);
        QCOMPARE(f.debug->writeCoreRegister(35, 1), 93);

        QCOMPARE(f.debug->step(), 0);
        QCOMPARE(port.cp0(24, 0), resume + 4);
        QList<quint32> registers = f.programRegisters();
        registers[5] = 0x12345678;
        QCOMPARE(port.deretRegisters().last(), registers);
        QCOMPARE(port.lo(), 0x0BADF00Du);

        QCOMPARE(f.debug->run(), 0);
        QCOMPARE(f.debug->writeCoreRegister(5, 1), 93);
        QCOMPARE(f.part.errors(), QStringList());
    }

    // A write into program flash is refused and the flash stays as it was.
    void flashWriteRefused()
    {
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        QCOMPARE(f.debug->connectDebug(), 0);
        const QByteArray flash = f.part.port().memory(0x1D000000, 16);
        const QByteArray data(8, '\x5A');
        QCOMPARE(f.debug->writeMemory(0x9D000000,
                                      reinterpret_cast<const uint8_t *>(data.constData()), 8, 2),
                 1);
        QCOMPARE(f.part.port().memory(0x1D000000, 16), flash);
    }

    // Breakpoints: the slot count from IBS, the five registers written, a halt there, a step off
    // before the next run, and a step over an armed breakpoint that keeps the program's scratch
    // registers, the slot's data and pass count, and the interrupt enable.
    void breakpoints()
    {
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        SimPic32EjtagPort &port = f.part.port();
        QCOMPARE(f.debug->connectDebug(), 0);
        BreakpointHandlerPic32 *handler = f.debug->breakpointHandler();
        QCOMPARE(handler->slotList().size(), 6);
        QCOMPARE(handler->slotList().last().registerAddress, 0xFF301600u);
        const quint32 bp = kLoopStart + 0x10;
        QCOMPARE(f.debug->setBreakpoint(bp, 7, 3, 0), 0);
        QCOMPARE(port.instructionBreakpoint(0), (QList<quint32>{bp, 3, 0, 1, 3}));

        QCOMPARE(f.debug->run(), 0);
        QVERIFY(f.waitHalted());
        QCOMPARE(port.cp0(24, 0), bp);
        QVERIFY(port.cp0(23, 0) & 0x10); // DIB
        uint32_t pc = 0;
        QCOMPARE(f.debug->readCoreRegister(52, &pc), 0);
        QCOMPARE(pc, bp);
        QCOMPARE(port.deretRegisters().last(), f.programRegisters());

        // Step over the armed breakpoint with interrupts enabled in DCR.
        QVERIFY(port.dcr() & 0x10);
        port.clearEvents();
        QCOMPARE(f.debug->step(), 0);
        QCOMPARE(port.singleSteps(), 1);
        QCOMPARE(port.deretRegisters().last(), f.programRegisters());
        const QStringList events = port.events();
        const int intEOff = int(events.indexOf(QStringLiteral("drseg ff300000 = 10000")));
        const int stepped = int(events.indexOf(QStringLiteral("single step")));
        const int intEOn = int(events.lastIndexOf(QStringLiteral("drseg ff300000 = 10010")));
        QVERIFY(intEOff >= 0 && intEOff < stepped && stepped < intEOn);
        QVERIFY(port.dcr() & 0x10);
        QCOMPARE(port.instructionBreakpoint(0), (QList<quint32>{bp, 3, 0, 1, 3}));
        const BreakpointEntry slot = handler->slotList().first();
        QCOMPARE(slot.state, 1u);
        QCOMPARE(slot.data, 7u);
        QCOMPARE(slot.passCount, 3u);
        QCOMPARE(port.cp0(24, 0), bp + 4);

        // Back at the breakpoint, the next run steps off it first, then runs.
        QCOMPARE(f.debug->halt(), 0);
        QCOMPARE(f.debug->run(), 0);
        QVERIFY(f.waitHalted());
        QCOMPARE(port.cp0(24, 0), bp);
        const int steps = port.singleSteps();
        QCOMPARE(f.debug->run(), 0);
        QCOMPARE(port.singleSteps(), steps + 1);
        QVERIFY(f.waitHalted());
        QCOMPARE(port.cp0(24, 0), bp);
        QCOMPARE(port.deretRegisters().last(), f.programRegisters());
        QCOMPARE(f.part.errors(), QStringList());
    }

    // A seventh breakpoint finds no slot; clearing an address no slot holds writes nothing.
    void breakpointLimits()
    {
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        QCOMPARE(f.debug->connectDebug(), 0);
        for (int i = 0; i < 6; ++i)
            QCOMPARE(f.debug->setBreakpoint(kLoopStart + 4 * quint32(i), 0, 0, 0), 0);
        QCOMPARE(f.debug->setBreakpoint(kLoopStart + 0x40, 0, 0, 0), 1);
        f.part.clearRecords();
        const QList<quint32> stores = f.part.port().stores();
        QCOMPARE(f.debug->clearBreakpoint(0x9D000100, 0), 1);
        QCOMPARE(f.part.port().stores(), stores);
        QCOMPARE(f.debug->clearBreakpoint(kLoopStart + 4, 0), 0);
        QCOMPARE(f.part.port().instructionBreakpoint(1), (QList<quint32>{0, 0, 0, 0, 0}));
    }

    // While the core runs the operations that need it halted refuse with their own codes.
    void whileRunning()
    {
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        QCOMPARE(f.debug->connectDebug(), 0);
        QCOMPARE(f.debug->run(), 0);
        QVERIFY(!f.part.port().inDebugMode());
        const quint8 byte = 1;
        QCOMPARE(f.debug->writeMemory(kRamWord, &byte, 1, 0), 91);
        QCOMPARE(f.debug->setBreakpoint(kLoopStart, 0, 0, 0), 94);
        QCOMPARE(f.debug->clearBreakpoint(kLoopStart, 0), 95);
        QCOMPARE(f.debug->clearAllBreakpoints(), 101);
        QCOMPARE(f.debug->step(), 99);
        uint8_t value = 0;
        QCOMPARE(f.debug->readMemory(kRamWord, &value, 1, 0), 1);
        QVERIFY(!f.part.port().inDebugMode());
    }

    // On the PIC32MZ over four-wire EJTAG the debug bits always get the running pattern; over
    // two-wire the base rule holds.
    void debugBits_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<bool>("forDebug");
        QTest::addColumn<int>("value");
        QTest::newRow("four-wire, debug") << QStringLiteral("4-wire EJTAG") << true << 0x04;
        QTest::newRow("four-wire, run") << QStringLiteral("4-wire EJTAG") << false << 0x04;
        QTest::newRow("two-wire, debug") << QStringLiteral("2-wire EJTAG") << true << 0x08;
        QTest::newRow("two-wire, run") << QStringLiteral("2-wire EJTAG") << false << 0x04;
    }
    void debugBits()
    {
        QFETCH(QString, protocol);
        QFETCH(bool, forDebug);
        QFETCH(int, value);
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MZ6EFSIM")));
        QTemporaryDir dir;
        TargetOptionsConnectionPic32 options(nullptr, dir.filePath(QStringLiteral("options.ini")));
        options.setValue(options.m_protocolOption, protocol);
        QCOMPARE(options.getStringValue(options.m_protocolOption), protocol);
        TargetAccessPIC32 target(QStringLiteral("PIC32MZ6EFSIM"));
        target.setConnectionOptions(&options);
        PicDebugBits bits;
        bits.mask = 0x0C;
        bits.value = 0x08;
        QCOMPARE(int(target.getDebugBitsValue(bits, forDebug)), value);
    }

    // A failed CONTROL read is 97, not "running"; a link dropped during run is 98.
    void brokenLink_data()
    {
        QTest::addColumn<bool>("drop");
        QTest::newRow("isHalted, wrong echo") << false;
        QTest::newRow("run, reply lost") << true;
    }
    void brokenLink()
    {
        QFETCH(bool, drop);
        Fixture f;
        QVERIFY(f.start(QStringLiteral("PIC32MX5SIM")));
        QCOMPARE(f.debug->connectDebug(), 0);
        SimFault fault;
        fault.filter = SimRequestFilter::adapterCommand(0x05);
        fault.kind = drop ? SimFault::Kind::DropReply : SimFault::Kind::WrongEcho;
        fault.count = drop ? 1000 : 1; // a dropped link answers nothing any more
        f.part.sim().probe().core().injectFault(fault);
        if (drop) {
            f.part.sim().expectNoReply();
            QCOMPARE(f.debug->run(), 98);
        } else {
            uint8_t halted = 1;
            QCOMPARE(f.debug->isHalted(&halted), 97);
            QCOMPARE(halted, quint8(0));
        }
    }
};

QTEST_GUILESS_MAIN(TestPic32Debug)
#include "tst_pic32debug.moc"
