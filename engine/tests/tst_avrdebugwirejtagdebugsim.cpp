// On-chip debug of the debugWIRE and JTAG parts against the simulated part's debug fronts and
// run model, over the engine's network link: connect, breakpoints, run, step, registers and
// memory through the debug back ends the target's creator table builds.
#include "avr/avrbackendfactory.h"
#include "avr/debug/debuginterfacedebugwire.h"
#include "avr/debug/debuginterfacejtag.h"
#include "avrdebugsim.h"
#include "avrsimbench.h"

#include <QtTest>
#include <memory>

namespace {

using AvrDebugSim::kBreak;
using AvrDebugSim::kNop;
using AvrDebugSim::kProgramWords;
constexpr quint8 kSreg = 0xA5;
constexpr int kDebugWire = 4;
constexpr int kJtag = 5;

// Registers the program holds while stopped.
QByteArray programRegisters()
{
    QByteArray values;
    for (int r = 0; r < 32; ++r)
        values.append(char(0x11 + 7 * r));
    return values;
}

using Log = QList<QList<SimAvrAdapterCommands::Unit>>;

// Which transfer, counting only those that answer something, first satisfies `matches`.
int answeringOrdinal(const Log &log,
                     const std::function<bool(const QList<SimAvrAdapterCommands::Unit> &)> &matches)
{
    int ordinal = 0;
    for (const auto &units : log) {
        const bool answers = std::any_of(units.begin(), units.end(),
                                         [](const auto &u) { return (u.request & 2) != 0; });
        ordinal += answers ? 1 : 0;
        if (answers && matches(units))
            return ordinal;
    }
    return 0;
}

} // namespace

class TestAvrDebugWireJtagDebugSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();
    void breakpointsStopTheProgram_data();
    void breakpointsStopTheProgram();
    void debugWireKeepsTheProgramsState();
    void jtagClockFlashAndEeprom();
    void jtagKeepsWorkingRegistersAcrossABreakpoint_data();
    void jtagKeepsWorkingRegistersAcrossABreakpoint();
    void badInputLosesNothing_data();
    void badInputLosesNothing();
    void jtagDataReadWaitsForALateOcdr();
    void jtagWithoutOcdenDoesNotStop();
    void debugWireStatusAnswer();

private:
    bool connect(int type, bool ocd = true);
    QByteArray simRegisters();
    quint8 simSreg();
    Log log() const;

    AvrSimBench m_bench;
    std::unique_ptr<DebugInterfaceAvr> m_debug;
    int m_type = 0;
};

void TestAvrDebugWireJtagDebugSim::cleanup()
{
    m_debug.reset();
    m_bench.stop();
}

// The part with its debug fuse programmed (DWEN, or OCDEN and JTAGEN), the NOP program in
// flash, and its debug back end connected.
bool TestAvrDebugWireJtagDebugSim::connect(int type, bool ocd)
{
    m_type = type;
    const bool dw = type == kDebugWire;
    const quint8 highFuse = dw ? 0x99 : (ocd ? 0x19 : 0x99);
    if (!m_bench.start(
                dw ? "atmegasim-dw.json" : "atmegasim-j.json",
                [&](SimAvrPartDescription &part) { part.fuses[1] = char(highFuse); }, dw ? 11 : 9))
        return false;
    m_bench.avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, AvrDebugSim::program());
    });
    m_bench.parameters.registerDescriptionPath
            = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/regs_isp.json");
    int status = -1;
    m_debug.reset(AvrBackEndFactory::createDebugInterface(type, &m_bench.parameters, &status));
    if (!m_debug || status != 0)
        return false;
    m_debug->setProtocol(m_bench.protocol.get());
    if (auto *d = dynamic_cast<DebugInterfaceDebugwire *>(m_debug.get()))
        d->setSleep([](int) { });
    if (auto *j = dynamic_cast<DebugInterfaceJtag *>(m_debug.get())) {
        j->setSleep([](int) { });
        j->setClock(1000000);
        // Each look at the clock is 300 ms later: a wait that is not met ends soon.
        auto now = std::make_shared<qint64>(0);
        j->setClockSource([now] { return *now += 300; });
    }
    return m_debug->connectDebug() == (ocd ? 0 : 254);
}

QByteArray TestAvrDebugWireJtagDebugSim::simRegisters()
{
    return m_bench.avr->withChip([](SimAvrChip &c) {
        QByteArray values;
        for (int r = 0; r < 32; ++r)
            values.append(char(c.core().reg(r)));
        return values;
    });
}

quint8 TestAvrDebugWireJtagDebugSim::simSreg()
{
    return m_bench.avr->withChip([](SimAvrChip &c) { return c.core().sreg(); });
}

Log TestAvrDebugWireJtagDebugSim::log() const
{
    return m_type == kDebugWire ? m_bench.avr->debugWireTransfers() : m_bench.avr->jtagTransfers();
}

void TestAvrDebugWireJtagDebugSim::breakpointsStopTheProgram_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("debugWIRE") << kDebugWire;
    QTest::newRow("JTAG") << kJtag;
}

// A hardware breakpoint stops the NOP program at its word; a software one puts BREAK in flash
// (the page's other words and SREG unchanged), stops there, and the resume runs the saved word
// once instead; clear restores it; a PC written while stopped reads back and the core goes on
// from there; the disconnect leaves no BREAK behind and the core running.
void TestAvrDebugWireJtagDebugSim::breakpointsStopTheProgram()
{
    QFETCH(int, type);
    QVERIFY(connect(type));
    QCOMPARE(m_debug->getDebugId(), 0);
    uint32_t pc = 1;
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 0u);

    QCOMPARE(m_debug->setHardwareBreakpoint(10), 0);
    QCOMPARE(m_debug->run(), 0);
    QVERIFY(AvrDebugSim::waitHalted(*m_debug));
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 10u);
    QCOMPARE(m_debug->clearHardwareBreakpoint(10), 0);

    m_bench.avr->withChip([](SimAvrChip &c) { c.core().setSreg(kSreg); });
    const QByteArray page = m_bench.memory(SimAvrChip::Memory::Flash, 0, 64);
    QCOMPARE(m_debug->setSoftwareBreakpoint(16), 0);
    QByteArray patched = page;
    patched[16] = char(kBreak & 0xFF);
    patched[17] = char(kBreak >> 8);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Flash, 0, 64), patched);
    QCOMPARE(simSreg(), kSreg);
    QCOMPARE(m_debug->setSoftwareBreakpoint(16), 1);
    QCOMPARE(m_debug->run(), 0);
    QVERIFY(AvrDebugSim::waitHalted(*m_debug));
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 16u);
    QCOMPARE(m_debug->run(), 0);
    bool halted = true;
    m_debug->isHalted(&halted);
    QVERIFY(!halted);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().log(); }),
             QStringList{"executed in place of BREAK 0x0000"});
    QCOMPARE(m_debug->halt(), 0);
    QVERIFY(AvrDebugSim::waitHalted(*m_debug));
    QCOMPARE(m_debug->clearSoftwareBreakpoint(16), 0);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Flash, 0, 64), page);

    QCOMPARE(m_debug->writeCoreRegister(0, 40), 0);
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 40u);
    QCOMPARE(m_debug->step(), 0);
    QVERIFY(AvrDebugSim::waitHalted(*m_debug));
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 42u);

    QCOMPARE(m_debug->setSoftwareBreakpoint(20), 0);
    QCOMPARE(AvrDebugSim::flashWord(m_bench, 10), kBreak);
    QCOMPARE(m_debug->disconnectDebug(), 0);
    QCOMPARE(AvrDebugSim::flashWord(m_bench, 10), kNop);
    // The JTAG disconnect also gives up probe port 9; the core runs on.
    if (type == kJtag)
        QCOMPARE(m_bench.sim.probe().core().adapterState().portHolder, 0);
    QVERIFY(!m_bench.avr->withChip([](SimAvrChip &c) { return c.core().isHalted(); }));
}

// The program's r0-r31 and SREG as they were after memory reads, EEPROM access and clear-all;
// a hardware breakpoint still stops the core after a memory read; SP is 16 bits.
void TestAvrDebugWireJtagDebugSim::debugWireKeepsTheProgramsState()
{
    QVERIFY(connect(kDebugWire));
    const QByteArray registers = programRegisters();
    m_bench.avr->withChip([&](SimAvrChip &c) {
        for (int r = 0; r < 32; ++r)
            c.core().setReg(r, quint8(registers.at(r)));
        c.core().setSreg(kSreg);
        c.core().setSp(0x08FE);
    });
    m_bench.avr->withDebugWire([](SimAvrDebugWireFront &f) {
        for (quint32 i = 0; i < 4; ++i)
            f.executor().store(0x100 + i, quint8(0xC0 + i));
    });
    QCOMPARE(m_debug->setHardwareBreakpoint(20), 0);

    QByteArray data(4, char(0));
    QCOMPARE(m_debug->readMemory(0x100, reinterpret_cast<uint8_t *>(data.data()), 4, 0), 0);
    QCOMPARE(data, QByteArray::fromHex("c0c1c2c3"));
    QByteArray flash(5, char(0x55));
    QCOMPARE(
            m_debug->readMemory(kProgramWords - 1, reinterpret_cast<uint8_t *>(flash.data()), 5, 2),
            0);
    QCOMPARE(flash, m_bench.memory(SimAvrChip::Memory::Flash, 2 * (kProgramWords - 1), 5));
    const QByteArray eeprom = QByteArray::fromHex("0a1b2c3d");
    QCOMPARE(
            m_debug->writeMemory(0x10, reinterpret_cast<const uint8_t *>(eeprom.constData()), 4, 1),
            0);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Eeprom, 0x10, 4), eeprom);
    QByteArray back(4, char(0));
    QCOMPARE(m_debug->readMemory(0x10, reinterpret_cast<uint8_t *>(back.data()), 4, 1), 0);
    QCOMPARE(back, eeprom);
    QCOMPARE(m_debug->setSoftwareBreakpoint(40), 0);
    QCOMPARE(m_debug->clearAllBreakpoints(), 0);
    QCOMPARE(AvrDebugSim::flashWord(m_bench, 20), kNop);
    QCOMPARE(simRegisters(), registers);
    QCOMPARE(simSreg(), kSreg);

    uint32_t sp = 0;
    QCOMPARE(m_debug->readCoreRegister(1, &sp), 0);
    QCOMPARE(sp, 0x08FEu);
    QList<uint32_t> all;
    QCOMPARE(m_debug->readAllCoreRegisters(all), 0);
    QCOMPARE(all.size(), 35);
    QCOMPARE(all.at(2), uint32_t(kSreg));
    QCOMPARE(all.at(3 + 16), uint32_t(quint8(registers.at(16))));

    // The breakpoint, set before those transfers, still stops the core.
    QCOMPARE(m_debug->setHardwareBreakpoint(20), 0);
    QCOMPARE(m_debug->readMemory(0x100, reinterpret_cast<uint8_t *>(data.data()), 4, 0), 0);
    QCOMPARE(m_debug->run(), 0);
    QVERIFY(AvrDebugSim::waitHalted(*m_debug));
    uint32_t pc = 0;
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 20u);
    QCOMPARE(simRegisters(), registers);
}

// The JTAG clock is a fifth of the option's; a flash read takes a word per capture; EEPROM
// written and read back through executed instructions leaves the EEPROM registers as they were.
void TestAvrDebugWireJtagDebugSim::jtagClockFlashAndEeprom()
{
    QVERIFY(connect(kJtag));
    QVERIFY(m_bench.avr->clocks().contains(200000u));
    m_bench.avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0x100, QByteArray::fromHex("112233445566"));
    });
    m_bench.avr->clearTransfers();
    QByteArray flash(6, char(0));
    QCOMPARE(m_debug->readMemory(0x100, reinterpret_cast<uint8_t *>(flash.data()), 6, 2), 0);
    QCOMPARE(flash, QByteArray::fromHex("112233445566"));
    QList<quint32> words;
    for (const auto &units : m_bench.avr->jtagTransfers()) {
        for (const auto &unit : units) {
            if (unit.request == 14 && unit.argument == 0xA)
                words << unit.value;
        }
    }
    QCOMPARE(words, (QList<quint32>{0x80, 0x81, 0x82}));

    const QByteArray kept = QByteArray::fromHex("085a3301");
    m_bench.avr->withJtag([&](SimAvrJtagFront &f) {
        for (int i = 0; i < 4; ++i)
            f.ocd().executor().setIo(quint8(0x1C + i), quint8(kept.at(i)));
    });
    const QByteArray eeprom = QByteArray::fromHex("0102030405060708");
    QCOMPARE(
            m_debug->writeMemory(0x20, reinterpret_cast<const uint8_t *>(eeprom.constData()), 8, 1),
            0);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Eeprom, 0x20, 8), eeprom);
    QByteArray back(8, char(0));
    QCOMPARE(m_debug->readMemory(0x20, reinterpret_cast<uint8_t *>(back.data()), 8, 1), 0);
    QCOMPARE(back, eeprom);
    QCOMPARE(m_bench.avr->withJtag([](SimAvrJtagFront &f) {
        QByteArray io;
        for (int i = 0; i < 4; ++i)
            io.append(char(f.ocd().executor().io(quint8(0x1C + i))));
        return io;
    }),
             kept);
    // The register file beyond r31 is not there.
    const uint8_t value = 7;
    QCOMPARE(m_debug->writeMemory(40, &value, 1, 3), 0);
}

void TestAvrDebugWireJtagDebugSim::jtagKeepsWorkingRegistersAcrossABreakpoint_data()
{
    QTest::addColumn<bool>("dataWriteFirst");
    QTest::newRow("breakpoint alone") << false;
    QTest::newRow("after a data write from the first byte past the register file") << true;
}

// r16-r20, r30, r31 and SREG as the program had them, after a software breakpoint is set (the
// page erase and write run on them) and the core has run to it; also after a data write from
// the first byte after the register file, which runs through Z as every data access does.
void TestAvrDebugWireJtagDebugSim::jtagKeepsWorkingRegistersAcrossABreakpoint()
{
    QFETCH(bool, dataWriteFirst);
    QVERIFY(connect(kJtag));
    const QByteArray registers = programRegisters();
    m_bench.avr->withChip([&](SimAvrChip &c) {
        for (int r = 0; r < 32; ++r)
            c.core().setReg(r, quint8(registers.at(r)));
        c.core().setSreg(kSreg);
    });
    QCOMPARE(m_debug->halt(), 0);
    if (dataWriteFirst) {
        uint8_t io = 0;
        QCOMPARE(m_debug->readMemory(0x20, &io, 1, 0), 0);
        QCOMPARE(m_debug->writeMemory(0x20, &io, 1, 0), 0);
    }
    QCOMPARE(m_debug->setSoftwareBreakpoint(30), 0);
    QCOMPARE(AvrDebugSim::flashWord(m_bench, 15), kBreak);
    QCOMPARE(m_debug->run(), 0);
    QVERIFY(AvrDebugSim::waitHalted(*m_debug));
    uint32_t pc = 0;
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 30u);
    QCOMPARE(simRegisters(), registers);
    QCOMPARE(simSreg(), kSreg);
    QCOMPARE(m_debug->disconnectDebug(), 0);
    QCOMPARE(AvrDebugSim::flashWord(m_bench, 15), kNop);
}

void TestAvrDebugWireJtagDebugSim::badInputLosesNothing_data()
{
    breakpointsStopTheProgram_data();
}

// Refusals that leave flash and the breakpoints as they were.
void TestAvrDebugWireJtagDebugSim::badInputLosesNothing()
{
    QFETCH(int, type);
    QVERIFY(connect(type));
    const QByteArray page = m_bench.memory(SimAvrChip::Memory::Flash, 0, 128);
    auto flashIntact = [&] { return m_bench.memory(SimAvrChip::Memory::Flash, 0, 128) == page; };

    QCOMPARE(m_debug->setSoftwareBreakpoint(0x10000), 1);
    QCOMPARE(m_debug->setSoftwareBreakpoint(0x10010), 1);
    QVERIFY(flashIntact());
    QVERIFY(m_bench.avr->withChip([](SimAvrChip &c) { return c.nvmLog().isEmpty(); }));

    // Kind 2 takes exactly one aligned page (a word address on debugWIRE).
    const int pageSize = int(m_bench.parameters.flashPageSize);
    const QByteArray ones(pageSize, char(0));
    const auto *bytes = reinterpret_cast<const uint8_t *>(ones.constData());
    const uint32_t unaligned = type == kDebugWire ? 1 : 2;
    QCOMPARE(m_debug->writeMemory(0, bytes, uint32_t(pageSize) - 2, 2), 1);
    QCOMPARE(m_debug->writeMemory(unaligned, bytes, uint32_t(pageSize), 2), 1);
    QVERIFY(flashIntact());

    // A page that does not read back whole is neither erased nor written.
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->setSoftwareBreakpoint(16), 0);
    QCOMPARE(m_debug->clearSoftwareBreakpoint(16), 0);
    const int flashRead = answeringOrdinal(log(), [&](const auto &units) {
        const int receives = int(std::count_if(units.begin(), units.end(),
                                               [](const auto &u) { return u.request == 2; }));
        const bool capture = std::any_of(units.begin(), units.end(), [](const auto &u) {
            return u.request == 14 && u.argument == 0xA && u.value != 0;
        });
        return receives == 16 || capture;
    });
    QVERIFY(flashRead > 0);
    m_bench.avr->withChip([](SimAvrChip &c) { c.clearNvmLog(); });
    m_bench.avr->cutTransfer(flashRead, 0);
    QCOMPARE(m_debug->setSoftwareBreakpoint(16), 1);
    QVERIFY(flashIntact());
    QVERIFY(m_bench.avr->withChip([](SimAvrChip &c) { return c.nvmLog().isEmpty(); }));

    // One hardware breakpoint on debugWIRE, two on JTAG: the next is refused with nothing sent
    // but the status query.
    const int comparators = type == kDebugWire ? 1 : 2;
    for (int i = 0; i < comparators; ++i)
        QCOMPARE(m_debug->setHardwareBreakpoint(uint32_t(20 + 2 * i)), 0);
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->setHardwareBreakpoint(40), 1);
    const Log refused = log();
    QCOMPARE(refused.size(), 1);
    QVERIFY(std::none_of(refused.first().begin(), refused.first().end(), [](const auto &u) {
        return (u.request == 4 && u.value == 0xD1) || (u.value & 0x100000);
    }));

    QCOMPARE(m_debug->clearSoftwareBreakpoint(50), 1);
    QCOMPARE(m_debug->clearAllBreakpoints(), 0);
    QCOMPARE(m_debug->clearAllBreakpoints(), 0);
}

// A data read on a part whose OCDR fills later than the read's batch looks at it: the bytes
// are read again one at a time, each waiting for OCDR, and every byte is the part's.
void TestAvrDebugWireJtagDebugSim::jtagDataReadWaitsForALateOcdr()
{
    QVERIFY(connect(kJtag));
    const QByteArray held = AvrSimParts::pattern(16, 9);
    m_bench.avr->withJtag([&](SimAvrJtagFront &f) {
        for (int i = 0; i < held.size(); ++i)
            f.ocd().executor().store(quint32(0x100 + i), quint8(held.at(i)));
        f.ocd().setOcdrDelay(2);
    });
    QByteArray read(held.size(), char(0));
    QCOMPARE(m_debug->readMemory(0x100, reinterpret_cast<uint8_t *>(read.data()),
                                 uint32_t(read.size()), DebugMemoryData),
             0);
    QCOMPARE(read, held);
}

// With OCDEN unprogrammed the debug unit is not there: the connect's wait runs out (254) and a
// halt answers 1 while the part goes on running.
void TestAvrDebugWireJtagDebugSim::jtagWithoutOcdenDoesNotStop()
{
    QVERIFY(connect(kJtag, false));
    QCOMPARE(m_debug->halt(), 1);
    QVERIFY(!m_bench.avr->withChip([](SimAvrChip &c) { return c.core().isHalted(); }));
    bool halted = true;
    QCOMPARE(m_debug->isHalted(&halted), 0);
    QVERIFY(!halted);
}

// The status query's one-byte answer, and an answer that does not come reads as running.
void TestAvrDebugWireJtagDebugSim::debugWireStatusAnswer()
{
    QVERIFY(connect(kDebugWire));
    bool halted = false;
    QCOMPARE(m_debug->isHalted(&halted), 0);
    QVERIFY(halted);
    m_bench.avr->cutTransfer(1, 0);
    QCOMPARE(m_debug->isHalted(&halted), 0);
    QVERIFY(!halted);
}

QTEST_GUILESS_MAIN(TestAvrDebugWireJtagDebugSim)
#include "tst_avrdebugwirejtagdebugsim.moc"
