// On-chip debug of the UPDI parts against the simulated part's debug unit and run model, over
// the engine's network link: the part's UPDI programming entry, then the debug back end's
// connect, breakpoints, run, step, registers and memory, as the target hands them on.
#include "avr/debug/debuginterfaceupdi.h"
#include "avr/prog/programminginterface_updi.h"
#include "avrdebugsim.h"

#include <QtTest>
#include <memory>

using namespace AvrDebugSim;

class TestAvrUpdiDebugSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();
    void breakpointsStopTheProgram_data();
    void breakpointsStopTheProgram();
    void comparatorBytesByOcdVersion_data();
    void comparatorBytesByOcdVersion();
    void memoryInBurstsAndBlocks();
    void refusedWhileRunningOrFull();

private:
    bool connect(const QString &file, char ocdVersion = '1');
    quint16 flashWord(quint32 word) { return AvrDebugSim::flashWord(m_bench, word); }
    bool waitHalted() { return AvrDebugSim::waitHalted(*m_debug); }
    QList<int> receivesWith(quint8 instruction)
    {
        return AvrDebugSim::receivesWith(m_bench, instruction);
    }

    AvrSimBench m_bench;
    std::unique_ptr<ProgrammingInterface_UPDI> m_programming;
    std::unique_ptr<DebugInterfaceUpdi> m_debug;
};

void TestAvrUpdiDebugSim::cleanup()
{
    m_debug.reset();
    m_programming.reset();
    m_bench.stop();
}

bool TestAvrUpdiDebugSim::connect(const QString &file, char ocdVersion)
{
    if (!m_bench.start(file, [&](SimAvrPartDescription &part) {
            part.systemInformation[13] = ocdVersion;
        }))
        return false;
    m_bench.avr->withChip(
            [](SimAvrChip &c) { c.memory(SimAvrChip::Memory::Flash).fill(0, program()); });
    m_bench.parameters.registerDescriptionPath
            = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/regs_updi.json");
    m_programming = std::make_unique<ProgrammingInterface_UPDI>(nullptr, &m_bench.parameters);
    m_programming->setProtocol(m_bench.protocol.get());
    m_programming->setSleep([](int) {});
    m_debug = std::make_unique<DebugInterfaceUpdi>(&m_bench.parameters);
    m_debug->setProtocol(m_bench.protocol.get());
    m_debug->setSleep([](int) {});
    return m_programming->enterProgrammingMode(6, 0) == 0 && m_debug->connectDebug() == 0;
}

void TestAvrUpdiDebugSim::breakpointsStopTheProgram_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<quint32>("flashBase");
    QTest::newRow("ATtiny") << "attinysim-u1.json" << 0x8000u;
    QTest::newRow("ATmega") << "atmegasim-u1.json" << 0x4000u;
}

// The debug unit stopped the part where it ran, in the loop; then the breakpoint scenario that
// both fronts share.
void TestAvrUpdiDebugSim::breakpointsStopTheProgram()
{
    QFETCH(QString, file);
    QFETCH(quint32, flashBase);
    QVERIFY(connect(file));
    QCOMPARE(m_debug->getDebugId(), 1);
    uint32_t pc = 0;
    QCOMPARE(m_debug->readCoreRegister(0, &pc), 0);
    QCOMPARE(pc, uint32_t(2 * (kProgramWords - 1)));

    AvrDebugSim::breakpointsStopTheProgram(m_bench, *m_debug, flashBase);
}

void TestAvrUpdiDebugSim::comparatorBytesByOcdVersion_data()
{
    QTest::addColumn<char>("version");
    QTest::addColumn<QByteArray>("comparator");
    QTest::addColumn<QByteArray>("flags");
    QTest::newRow("0") << '0' << QByteArray::fromHex("3512") << QByteArray::fromHex("00");
    QTest::newRow("1") << '1' << QByteArray::fromHex("3412") << QByteArray::fromHex("01");
    QTest::newRow("2") << '2' << QByteArray::fromHex("3412") << QByteArray::fromHex("01");
}

// Version 0 takes the enable in bit 0 of the low address byte, the others a flag bit, which a
// clear drops again; address bit 15 does not reach the comparator.
void TestAvrUpdiDebugSim::comparatorBytesByOcdVersion()
{
    QFETCH(char, version);
    QFETCH(QByteArray, comparator);
    QFETCH(QByteArray, flags);
    QVERIFY(connect("attinysim-u1.json", version));
    QCOMPARE(m_debug->getDebugId(), uint16_t(version - '0'));
    auto bytes = [&](uint32_t address, uint32_t length) {
        QByteArray read(int(length), char(0x5A));
        m_debug->readMemory(address, reinterpret_cast<uint8_t *>(read.data()), length, 3);
        return read;
    };
    QCOMPARE(m_debug->setHardwareBreakpoint(0x9234), 0);
    QCOMPARE(bytes(0x0F80, 2), comparator);
    QCOMPARE(bytes(0x0F89, 1), flags);
    QCOMPARE(m_debug->clearHardwareBreakpoint(0x9234), 0);
    QCOMPARE(bytes(0x0F80, 2), QByteArray(2, char(0)));
    QCOMPARE(bytes(0x0F89, 1), QByteArray(1, char(0)));
}

// Reads come in bursts of 167 bytes, plain writes in blocks of 32 after one pointer store.
void TestAvrUpdiDebugSim::memoryInBurstsAndBlocks()
{
    QVERIFY(connect("attinysim-u1.json"));
    QByteArray read(400, char(0));
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->readMemory(0x8000, reinterpret_cast<uint8_t *>(read.data()), 400, 2), 0);
    QCOMPARE(receivesWith(0x24), (QList<int>{167, 167, 66}));
    QCOMPARE(read, m_bench.memory(SimAvrChip::Memory::Flash, 0, 400));

    const QByteArray data = AvrSimParts::pattern(70, 3);
    m_bench.avr->clearTransfers();
    QCOMPARE(m_debug->writeMemory(0x3F10, reinterpret_cast<const uint8_t *>(data.constData()), 70,
                                  0),
             0);
    QCOMPARE(receivesWith(0x64), (QList<int>{32, 32, 6}));
    QByteArray back(70, char(0));
    QCOMPARE(m_debug->readMemory(0x3F10, reinterpret_cast<uint8_t *>(back.data()), 70, 0), 0);
    QCOMPARE(back, data);
}

// Nothing is touched while the core runs, nor by a breakpoint that has no place.
void TestAvrUpdiDebugSim::refusedWhileRunningOrFull()
{
    QVERIFY(connect("attinysim-u1.json"));
    QCOMPARE(m_debug->setHardwareBreakpoint(2), 0);
    QCOMPARE(m_debug->setHardwareBreakpoint(4), 0);
    QCOMPARE(m_debug->setHardwareBreakpoint(6), 1);
    QCOMPARE(m_debug->hardwareBreakpoints().at(1).address, 4u);
    QCOMPARE(m_debug->clearAllBreakpoints(), 0);
    QCOMPARE(m_debug->clearHardwareBreakpoint(2), 1);
    uint32_t value = 0;
    QCOMPARE(m_debug->readCoreRegister(99, &value), 1);

    QCOMPARE(m_debug->run(), 0);
    uint8_t byte = 0;
    QCOMPARE(m_debug->readMemory(0x8000, &byte, 1, 2), 1);
    QCOMPARE(m_debug->writeMemory(0x3F00, &byte, 1, 0), 1);
    QCOMPARE(m_debug->step(), 1);
    QCOMPARE(m_debug->setSoftwareBreakpoint(0x8010), 1);
    QCOMPARE(flashWord(8), kNop);
    QCOMPARE(m_debug->run(), 0);
}

QTEST_GUILESS_MAIN(TestAvrUpdiDebugSim)
#include "tst_avrupdidebugsim.moc"
