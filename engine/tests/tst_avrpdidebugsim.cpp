// On-chip debug of the ATxmega parts against the simulated part's PDI debug unit and run model,
// over the engine's network link: the part's PDI programming entry, then the debug back end's
// connect, breakpoints, run, step, registers and memory, as the target hands them on.
#include "avr/debug/debuginterfacepdi.h"
#include "avr/prog/programminginterface_pdi.h"
#include "avrdebugsim.h"

#include <QtTest>
#include <memory>

using namespace AvrDebugSim;

namespace {
constexpr uint32_t kFlash = 0x800000; // "Flash Physical Address" of the part
constexpr uint8_t kLoadWordsThroughPointer = 0x65;
constexpr uint8_t kRepeat = 0xA0;
constexpr uint8_t kLoadBytesThroughPointer = 0x24;
constexpr uint8_t kSetPointer = 0x6B; // ST to the pointer, 32-bit address
} // namespace

class TestAvrPdiDebugSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();
    void breakpointsStopTheProgram();
    void comparatorsAndControl();
    void softwareBreakpointInItsPage();
    void registerFileReadKeepsThePc();
    void memoryInBurstsAndChunks_data();
    void memoryInBurstsAndChunks();
    void refusedWhileRunningOrUnread();

private:
    bool connect(quint32 pageSize = 256);
    quint16 flashWord(quint32 word) { return AvrDebugSim::flashWord(m_bench, word); }
    bool waitHalted() { return AvrDebugSim::waitHalted(*m_debug); }
    QByteArray debugUnit(uint32_t address, uint32_t length);
    // The count sent with each REPEAT that comes right before the instruction.
    QList<quint32> repeatsBefore(quint8 instruction);
    // The addresses of the 32-bit pointer stores, in order.
    QList<quint32> pointerStores();

    AvrSimBench m_bench;
    std::unique_ptr<ProgrammingInterface_PDI> m_programming;
    std::unique_ptr<DebugInterfacePdi> m_debug;
};

void TestAvrPdiDebugSim::cleanup()
{
    m_debug.reset();
    m_programming.reset();
    m_bench.stop();
}

bool TestAvrPdiDebugSim::connect(quint32 pageSize)
{
    if (!m_bench.start("atxmegasim-p.json",
                       [&](SimAvrPartDescription &part) { part.flashPageSize = pageSize; }))
        return false;
    m_bench.avr->withChip(
            [](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, program()); });
    m_bench.parameters.flashPageSize = pageSize;
    m_bench.parameters.registerDescriptionPath
            = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/regs_xmega.json");
    m_programming = std::make_unique<ProgrammingInterface_PDI>(nullptr, &m_bench.parameters);
    m_programming->setProtocol(m_bench.protocol.get());
    m_programming->setSleep([](int) {});
    m_debug = std::make_unique<DebugInterfacePdi>(&m_bench.parameters);
    m_debug->setProtocol(m_bench.protocol.get());
    m_debug->setSleep([](int) {});
    return m_programming->enterProgrammingMode(7, 0) == 0 && m_debug->connectDebug() == 0;
}

QByteArray TestAvrPdiDebugSim::debugUnit(uint32_t address, uint32_t length)
{
    QByteArray read(int(length), char(0x5A));
    m_debug->readMemory(address, reinterpret_cast<uint8_t *>(read.data()), length,
                        DebugMemoryDebugUnit);
    return read;
}

QList<quint32> TestAvrPdiDebugSim::repeatsBefore(quint8 instruction)
{
    QList<quint32> counts;
    for (const auto &units : m_bench.avr->transfers()) {
        for (int i = 2; i < units.size(); ++i) {
            const auto &unit = units.at(i);
            if (unit.request == 8 && unit.argument == instruction && units.at(i - 2).request == 8
                && units.at(i - 2).argument == kRepeat)
                counts << units.at(i - 1).value;
        }
    }
    return counts;
}

QList<quint32> TestAvrPdiDebugSim::pointerStores()
{
    QList<quint32> addresses;
    for (const auto &units : m_bench.avr->transfers()) {
        for (int i = 0; i + 4 < units.size(); ++i) {
            if (units.at(i).request != 8 || units.at(i).argument != kSetPointer)
                continue;
            quint32 address = 0;
            for (int b = 0; b < 4; ++b)
                address |= (units.at(i + 1 + b).value & 0xFF) << (8 * b);
            addresses << address;
        }
    }
    return addresses;
}

// The connection reset the part and stopped it at word 0; then the breakpoint scenario that both
// fronts share.
void TestAvrPdiDebugSim::breakpointsStopTheProgram()
{
    QVERIFY(connect());
    QCOMPARE(m_debug->getDebugId(), 0);
    uint32_t pc = 99;
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, 0u);

    AvrDebugSim::breakpointsStopTheProgram(m_bench, *m_debug, 0);
}

// The comparators hold the word addresses of the slots in use, in slot order, the others are
// off; the control tells whether both are in use; a clear-all frees both.
void TestAvrPdiDebugSim::comparatorsAndControl()
{
    QVERIFY(connect());
    QCOMPARE(m_debug->setHardwareBreakpoint(0x0100), 0);
    QCOMPARE(m_debug->setHardwareBreakpoint(0x0200), 0);
    QCOMPARE(debugUnit(0x20, 12), QByteArray::fromHex("80000000 00010000 00020000"));
    QCOMPARE(m_debug->setHardwareBreakpoint(0x0300), 1);
    QCOMPARE(debugUnit(0x20, 8), QByteArray::fromHex("80000000 00010000"));

    QCOMPARE(m_debug->clearHardwareBreakpoint(0x0100), 0);
    QCOMPARE(debugUnit(0x20, 12), QByteArray::fromHex("00010000 ffffffff 00010000"));
    QCOMPARE(m_debug->clearHardwareBreakpoint(0x0100), 1);
    const int commits = m_bench.avr->withPdi([](SimAvrPdiFront &f) { return f.ocd().commits(); });
    QCOMPARE(commits, 3);

    QCOMPARE(m_debug->clearAllBreakpoints(), 0);
    QCOMPARE(debugUnit(0x20, 12), QByteArray::fromHex("ffffffff ffffffff 00010000"));
    QCOMPARE(m_debug->setHardwareBreakpoint(0x0400), 0);
    QCOMPARE(debugUnit(0x20, 8), QByteArray::fromHex("00020000 ffffffff"));
    QCOMPARE(m_debug->pdiBreakpoints().at(0).address, 0x0400u);
}

// A software breakpoint is kept at its place in the PDI space and rewrites its page: here a
// boot page, erased and written with the boot commands.
void TestAvrPdiDebugSim::softwareBreakpointInItsPage()
{
    QVERIFY(connect());
    m_bench.avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0x1230, QByteArray::fromHex("11223344556677"));
        c.clearNvmLog();
    });
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->setSoftwareBreakpoint(0x1234), 0);
    // The page is read, loaded and written from its start; the read leaves the pointer at 0.
    QCOMPARE(pointerStores(), (QList<quint32>{0x801200, 0, 0x801200, 0x801200}));
    QCOMPARE(m_debug->softwareBreakpoints().at(0).address, 0x801234u);
    QCOMPARE(m_debug->softwareBreakpoints().at(0).savedInstruction, 0x6655);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Flash, 0x1230, 7),
             QByteArray::fromHex("11223344989577"));
    const QList<SimAvrChip::NvmEvent> log
            = m_bench.avr->withChip([](SimAvrChip &c) { return c.nvmLog(); });
    QCOMPARE(log.size(), 2);
    QCOMPARE(log.at(0).operation, QStringLiteral("erase page"));
    QCOMPARE(log.at(0).address, 0x1200u);
    QCOMPARE(log.at(1).operation, QStringLiteral("write boot page"));
    QCOMPARE(log.at(1).address, 0x1200u);
    QCOMPARE(m_debug->clearSoftwareBreakpoint(0x1234), 0);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Flash, 0x1230, 7),
             QByteArray::fromHex("11223344556677"));
}

// r5 comes through the register-file read, which points the PC at the register for a moment:
// the PC is where it was afterwards, also when register 0 was never read before.
void TestAvrPdiDebugSim::registerFileReadKeepsThePc()
{
    QVERIFY(connect());
    m_bench.avr->withChip([](SimAvrChip &c) {
        c.core().setPc(0x40);
        c.core().setReg(5, 0x5A);
        c.core().setReg(31, 0x31);
        c.core().setSreg(0x82);
        c.core().setSp(0x2FF0);
    });
    uint32_t value = 0;
    QCOMPARE(m_debug->readCoreRegister(3 + 5, &value), 0);
    QCOMPARE(value, 0x5Au);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().pc(); }), 0x40u);
    QCOMPARE(m_debug->programCounterWord(), 0x40u);

    QList<uint32_t> all;
    QCOMPARE(m_debug->readAllCoreRegisters(all), 0);
    QCOMPARE(all.size(), 35);
    QCOMPARE(all.at(0), 0x80u);
    QCOMPARE(all.at(1), 0x2FF0u);
    QCOMPARE(all.at(2), 0x82u);
    QCOMPARE(all.at(3 + 5), 0x5Au);
    QCOMPARE(all.at(3 + 31), 0x31u);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().pc(); }), 0x40u);
    // The register file has no write path through the debug unit; SP has one.
    QCOMPARE(m_debug->writeCoreRegister(3 + 5, 0x11), 1);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().pc(); }), 0x40u);
    QCOMPARE(m_debug->writeCoreRegister(1, 0x2F00), 0);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().sp(); }), 0x2F00);
    // An I/O register of the data space is written there, not in the debug unit's registers.
    const uint8_t high = 0x21;
    QCOMPARE(m_debug->writeMemory(0x3E, &high, 1, DebugMemoryData), 0);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().sp(); }), 0x2100);
    QCOMPARE(m_bench.avr->withChip([](SimAvrChip &c) { return c.core().pc(); }), 0x40u);
}

void TestAvrPdiDebugSim::memoryInBurstsAndChunks_data()
{
    QTest::addColumn<quint32>("pageSize");
    QTest::addColumn<QList<quint32>>("wordRepeats");
    QTest::newRow("256-byte pages") << 256u << QList<quint32>{127, 127};
    QTest::newRow("128-byte pages") << 128u << QList<quint32>{63, 63, 63};
}

// Reads come in bursts of 161 bytes; flash is written in chunks of the page buffer, at most 256
// bytes, the last filled up with 0xFF.
void TestAvrPdiDebugSim::memoryInBurstsAndChunks()
{
    QFETCH(quint32, pageSize);
    QFETCH(QList<quint32>, wordRepeats);
    QVERIFY(connect(pageSize));
    m_bench.avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, QByteArray(0x400, char(0xFF)));
    });
    const QByteArray data = AvrSimParts::pattern(300, 5);
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->writeMemory(kFlash, reinterpret_cast<const uint8_t *>(data.constData()), 300,
                                  DebugMemoryProgram),
             0);
    QCOMPARE(repeatsBefore(kLoadWordsThroughPointer), wordRepeats);
    QCOMPARE(m_bench.memory(SimAvrChip::Memory::Flash, 0, 0x200),
             data + QByteArray(0x200 - 300, char(0xFF)));

    QByteArray read(300, char(0));
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->readMemory(kFlash, reinterpret_cast<uint8_t *>(read.data()), 300,
                                 DebugMemoryProgram),
             0);
    QCOMPARE(AvrDebugSim::receivesWith(m_bench, kLoadBytesThroughPointer), (QList<int>{161, 139}));
    QCOMPARE(read, data);
}

// Nothing is touched while the core runs, nor by a breakpoint that has no place, nor by a
// software breakpoint whose page did not read back whole.
void TestAvrPdiDebugSim::refusedWhileRunningOrUnread()
{
    QVERIFY(connect());
    uint32_t value = 0;
    QCOMPARE(m_debug->readCoreRegister(99, &value), 1);
    QCOMPARE(m_debug->clearSoftwareBreakpoint(8), 1);

    // The first burst of the page read comes back short: no erase, no write.
    m_bench.avr->withChip([](SimAvrChip &c) { c.clearNvmLog(); });
    m_bench.avr->clearTransfers();
    m_bench.avr->cutTransfer(2, 10);
    QCOMPARE(m_debug->setSoftwareBreakpoint(8), 1);
    QCOMPARE(AvrDebugSim::receivesWith(m_bench, kLoadBytesThroughPointer), QList<int>{161});
    QVERIFY(m_bench.avr->withChip([](SimAvrChip &c) { return c.nvmLog(); }).isEmpty());
    QCOMPARE(flashWord(4), kNop);
    QVERIFY(m_debug->softwareBreakpoints().isEmpty());

    QCOMPARE(m_debug->run(), 0);
    uint8_t byte = 0;
    QCOMPARE(m_debug->readMemory(kFlash, &byte, 1, DebugMemoryProgram), 1);
    QCOMPARE(m_debug->writeMemory(0x2000, &byte, 1, DebugMemoryData), 1);
    QCOMPARE(m_debug->step(), 1);
    QCOMPARE(m_debug->setHardwareBreakpoint(2), 1);
    QCOMPARE(m_debug->setSoftwareBreakpoint(8), 1);
    QCOMPARE(m_debug->clearAllBreakpoints(), 1);
    QCOMPARE(flashWord(4), kNop);
    QCOMPARE(m_debug->run(), 0);
}

QTEST_GUILESS_MAIN(TestAvrPdiDebugSim)
#include "tst_avrpdidebugsim.moc"
