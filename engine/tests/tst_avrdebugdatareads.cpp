// A data-memory read on a stopped AVR core, as the GDB server makes one for a block its cache
// does not hold, through each AVR debug back end against the simulated part over the engine's
// network link: it gives the bytes the part holds and costs a few probe exchanges, not a few
// for each byte.
#include "avr/avrbackendfactory.h"
#include "avr/debug/debuginterfaceavr.h"
#include "avr/debug/debuginterfacejtag.h"
#include "avr/prog/programminginterfaceavr.h"
#include "avrdebugsim.h"
#include "avrsimbench.h"

#include <QtTest>
#include <memory>

namespace {

// The GDB server's cache block.
constexpr uint32_t kBlockBytes = 256;

} // namespace

class TestAvrDebugDataReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();
    void blockReadCostsAFewExchanges_data();
    void blockReadCostsAFewExchanges();

private:
    AvrSimBench m_bench;
    std::unique_ptr<ProgrammingInterfaceAvr> m_programming;
    std::unique_ptr<DebugInterfaceAvr> m_debug;
};

void TestAvrDebugDataReads::cleanup()
{
    m_debug.reset();
    m_programming.reset();
    m_bench.stop();
}

void TestAvrDebugDataReads::blockReadCostsAFewExchanges_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("registers"); // the register description
    QTest::addColumn<int>("highFuse");      // -1: as the part file has it
    QTest::addColumn<uint>("address");      // in SRAM
    QTest::addColumn<int>("mostExchanges");
    // UPDI and PDI parts are debugged from programming mode; the debugWIRE and JTAG ones with
    // their debug fuse programmed (DWEN; OCDEN and JTAGEN).
    QTest::newRow("UPDI") << "attinysim-u1.json" << "regs_updi.json" << -1 << 0x3F00u << 4;
    QTest::newRow("PDI") << "atxmegasim-p.json" << "regs_xmega.json" << -1 << 0x2000u << 6;
    QTest::newRow("debugWIRE") << "atmegasim-dw.json" << "regs_isp.json" << 0x99 << 0x100u << 8;
    QTest::newRow("JTAG") << "atmegasim-j.json" << "regs_isp.json" << 0x19 << 0x100u << 10;
}

void TestAvrDebugDataReads::blockReadCostsAFewExchanges()
{
    QFETCH(QString, file);
    QFETCH(QString, registers);
    QFETCH(int, highFuse);
    QFETCH(uint, address);
    QFETCH(int, mostExchanges);
    QVERIFY(m_bench.start(file, [&](SimAvrPartDescription &part) {
        if (highFuse >= 0)
            part.fuses[1] = char(highFuse);
    }));
    m_bench.avr->withChip([](SimAvrChip &c) {
        c.memory(SimAvrChip::Memory::Flash).fill(0, AvrDebugSim::program());
    });
    AvrMcuParameters &parameters = m_bench.parameters;
    parameters.registerDescriptionPath = QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + registers;
    int status = -1;
    m_debug.reset(AvrBackEndFactory::createDebugInterface(parameters.interfaceType, &parameters,
                                                          &status));
    QVERIFY(m_debug);
    QCOMPARE(status, 0);
    m_debug->setProtocol(m_bench.protocol.get());
    const int port = int(m_bench.avr->port());
    if (parameters.interfaceType <= 3) {
        m_programming.reset(AvrBackEndFactory::createProgrammingInterface(
                parameters.interfaceType, port, nullptr, &parameters, &status));
        QVERIFY(m_programming);
        m_programming->setProtocol(m_bench.protocol.get());
        m_programming->setSleep([](int) { });
        QCOMPARE(m_programming->enterProgrammingMode(port, 0), 0);
    }
    QCOMPARE(m_debug->connectDebug(), 0);
    const QByteArray held = AvrSimParts::pattern(int(kBlockBytes), 5);
    QCOMPARE(m_debug->writeMemory(address, reinterpret_cast<const uint8_t *>(held.constData()),
                                  kBlockBytes, DebugMemoryData),
             0);

    QByteArray read(int(kBlockBytes), char(0));
    m_bench.sim.probe().packetLog().clear();
    QCOMPARE(m_debug->readMemory(address, reinterpret_cast<uint8_t *>(read.data()), kBlockBytes,
                                 DebugMemoryData),
             0);
    // Each packet the probe received is answered by one.
    const int exchanges = int(m_bench.sim.requests().size());
    QCOMPARE(read, held);
    QVERIFY2(exchanges <= mostExchanges,
             qPrintable(QStringLiteral("%1 exchanges").arg(exchanges)));
}

QTEST_GUILESS_MAIN(TestAvrDebugDataReads)
#include "tst_avrdebugdatareads.moc"
