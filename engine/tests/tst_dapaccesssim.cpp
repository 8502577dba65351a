// The debug access port's requests on the wire, as the simulated probe receives them over the
// network transport, and what a failed access leaves behind.

#include "arm/dap/dapaccess.h"
#include "coresightsimfixture.h"
#include "statustable.h"
#include "testbytes.h"

#include <QtTest>
#include <numeric>

using namespace coresightsim;

namespace {

constexpr quint32 kRamWord = 0x20000100;
constexpr quint32 kUnmapped = 0x60000000;

} // namespace

// One simulated part serves all the tests. init() undoes what an earlier test may have left in it
// and binds a fresh DapAccess; a test then connects, usually through connectPort() or powerUp(),
// and compares the packets that its calls add to the log.
class TestDapAccessSim : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
        QVERIFY(m_sim.start(loadPart(QStringLiteral("simcm4"))));
    }

    void init()
    {
        m_sim.probe().core().clearFaults();
        m_sim.probe().core().setPortBusy(false);
        m_dap = std::make_unique<DapAccess>();
        m_dap->setCommunication(&m_sim.link());
    }

    void cleanup()
    {
        // Only a connect that succeeded is undone, and it has to happen while the object still
        // exists.
        if (m_connected)
            m_dap->disconnect();
        m_connected = false;
        m_dap.reset();
    }

    void connectOpensThePortAndSetsClockAndRetries()
    {
        // Earlier traffic may still be in the log. The clock goes out low byte first: 1000000 is
        // 0x000F4240, sent as 40 42 0f 00, and the retry count 32 00 is 50.
        m_sim.probe().packetLog().clear();
        QVERIFY(!m_dap->connect(1000000, TargetProtocol::PortSwd));
        m_connected = true;
        QCOMPARE(requests(), (QList<QByteArray>{hex("02 01"), hex("11 40420f00"),
                                                 hex("04 00 3200 0000")}));
    }

    void connectToABusyProbeSendsNoClock()
    {
        m_sim.probe().core().setPortBusy(true);
        m_sim.probe().packetLog().clear();
        // m_connected stays false here, so cleanup() does not disconnect a port that was refused.
        QVERIFY(m_dap->connect(1000000, TargetProtocol::PortSwd));
        QCOMPARE(requests(), QList<QByteArray>{hex("02 01")});
    }

    void swdResetSwitchesTheWireAndReadsTheIdentity()
    {
        connectPort(TargetProtocol::PortSwd);
        m_sim.probe().packetLog().clear();
        // The 0x88 of the sequence request counts bits: 7 + 2 + 8 bytes are 17 bytes, or 136 bits.
        QCOMPARE(m_dap->resetDebugPort(), 0);
        // Configure, JTAG-to-SWD with line resets before and after it, DPIDR, then the sticky
        // flags cleared.
        QCOMPARE(requests(),
                 (QList<QByteArray>{hex("a1 13 00"),
                                    hex("a1 12 88 ffffffffffffff9ee7 ffffffffffffff00"),
                                    hex("05 00 01 02"), hex("08 00 1e000000")}));
    }

    void jtagResetConfiguresTheChainAndClearsTheStickyFlags()
    {
        connectPort(TargetProtocol::PortJtag);
        m_sim.probe().packetLog().clear();
        // The 0x32 written to CTRL/STAT sets bits 1, 4 and 5, the sticky flags that a JTAG port
        // clears when ones are written to them. The closing 06 reads the register back.
        QCOMPARE(m_dap->resetDebugPort(), 0);
        QCOMPARE(requests(),
                 (QList<QByteArray>{hex("a1 15 01 04"),
                                    hex("12 88 ffffffffffffff3ce7 ffffffffffffff1f"), hex("16 00"),
                                    hex("05 00 02 04 32000000 06")}));
    }

    void secondReadOfTheSameApSendsOnlyTarAndDrw()
    {
        powerUp();
        quint32 value = 0;
        m_sim.probe().packetLog().clear();
        // The first packet sets SELECT, CSW and TAR before it reads DRW. For the next word only
        // TAR changes, to 0x20000104, so SELECT and CSW are left out.
        QCOMPARE(m_dap->readMem(kRamWord, 32, DapAccessMode::ReadNow, value), 0);
        QCOMPARE(m_dap->readMem(kRamWord + 4, 32, DapAccessMode::ReadNow, value), 0);
        QCOMPARE(requests(),
                 (QList<QByteArray>{hex("05 00 04 08 00000000 01 52000023 05 00010020 0f"),
                                    hex("05 00 02 05 04010020 0f")}));
        // Going to another AP and back makes the next read send CSW again, though not SELECT.
        // Whatever these two calls send themselves is cleared from the log first.
        m_dap->selectAp(1);
        m_dap->selectAp(0);
        m_sim.probe().packetLog().clear();
        QCOMPARE(m_dap->readMem(kRamWord, 32, DapAccessMode::ReadNow, value), 0);
        QCOMPARE(requests(), QList<QByteArray>{hex("05 00 03 01 52000023 05 00010020 0f")});
    }

    void narrowAccessesUseTheirByteLanes()
    {
        powerUp();
        QCOMPARE(m_dap->writeMem(kRamWord, 0xAABBCCDD, 32), 0);
        m_sim.probe().packetLog().clear();
        // A halfword at offset 2 travels in the upper lanes: 0x1234 is shifted left by 16 to
        // 0x12340000, sent as 00 00 34 12. The CSW ends in 0x51 instead of 0x52 for the smaller
        // size.
        QCOMPARE(m_dap->writeMem(kRamWord + 2, 0x1234, 16), 0);
        QCOMPARE(requests(),
                 QList<QByteArray>{hex("05 00 03 01 51000023 05 02010020 0d 00003412")});
        QCOMPARE(m_sim.busBytes(kRamWord, 4), hex("ddcc3412"));
        quint32 value = 0;
        // Offset 3 is the top lane, so the byte must be shifted down to give 0x12 and not
        // 0x12000000.
        QCOMPARE(m_dap->readMem(kRamWord + 3, 8, DapAccessMode::ReadNow, value), 0);
        QCOMPARE(value, 0x12u);
    }

    void apRegisterReadSelectsItsBank()
    {
        powerUp();
        m_sim.probe().packetLog().clear();
        quint32 idr = 0;
        // IDR lies at 0xFC, which splits into bank 0xF0 for SELECT and register 0xC inside the
        // request byte 0f.
        QCOMPARE(m_dap->readAp(DapAccess::kApIdr, DapAccessMode::ReadNow, idr), 0);
        QCOMPARE(requests(), QList<QByteArray>{hex("05 00 02 08 f0000000 0f")});
        QCOMPARE(idr, m_sim.part.apIdr);
    }

    void queuedReadIsCollectedLater()
    {
        powerUp();
        QCOMPARE(m_dap->writeMem(kRamWord, 0x01020304, 32), 0);
        quint32 value = 0;
        QCOMPARE(m_dap->readMem(kRamWord, 32, DapAccessMode::Queue, value), 0);
        // Cleared after the queued read, so an empty log together with the right value shows that
        // collecting sends nothing.
        m_sim.probe().packetLog().clear();
        QCOMPARE(m_dap->readMem(kRamWord, 32, DapAccessMode::Collect, value), 0);
        QCOMPARE(value, 0x01020304u);
        QVERIFY(requests().isEmpty());
    }

    void failedReadIsReportedAndTheStickyFlagsCleared_data()
    {
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("clear");
        QTest::newRow("SWD: abort") << int(TargetProtocol::PortSwd) << hex("08 00 1e000000");
        // The access is acknowledged OK; CTRL/STAT read after it shows STICKYERR. The power-up
        // requests stay set while the flags are cleared.
        QTest::newRow("JTAG: CTRL/STAT")
                << int(TargetProtocol::PortJtag) << hex("05 00 01 04 320f0050");
    }
    void failedReadIsReportedAndTheStickyFlagsCleared()
    {
        QFETCH(int, port);
        QFETCH(QByteArray, clear);
        powerUp(uint32_t(port));
        QCOMPARE(m_dap->writeMem(kRamWord, 0x5A5A5A5A, 32), 0);
        m_sim.probe().packetLog().clear();
        // A marker value: a failed read must leave the caller's variable as it was.
        quint32 value = 0x77;
        QVERIFY(m_dap->readMem(kUnmapped, 32, DapAccessMode::ReadNow, value) != 0);
        QCOMPARE(value, 0x77u);
        // Under JTAG the last word is 0x50000F32, the power-up value 0x50000F00 with the sticky
        // bits 0x32 added.
        QCOMPARE(requests().constLast(), clear);
        QCOMPARE(m_dap->readMem(kRamWord, 32, DapAccessMode::ReadNow, value), 0);
        QCOMPARE(value, 0x5A5A5A5Au);
    }

    void failedBlockKeepsTheCallersDeferral()
    {
        powerUp();
        m_dap->setDeferred(true);
        m_sim.arm->injectTransferResponse(3, 4);
        quint8 buffer[16] = {};
        QVERIFY(m_dap->readBlock(kRamWord, 4, buffer) != 0);
        // Checked before it is switched off: the error path must not end a deferral that the
        // caller turned on. The single read afterwards shows that the port still works.
        QVERIFY(m_dap->isDeferred());
        m_dap->setDeferred(false);
        quint32 value = 0;
        QCOMPARE(m_dap->readMem(kRamWord, 32, DapAccessMode::ReadNow, value), 0);
    }

    void blockWordsTravelInPacketsOfTheLinkSize()
    {
        powerUp();
        QList<uint32_t> words;
        for (uint32_t i = 0; i < 300; ++i)
            words.append(0x1000 + i);
        QCOMPARE(m_dap->writeBlock(0x20001000, words.constData(), 300), 0);
        m_sim.probe().packetLog().clear();
        QByteArray read(300 * 4, '\0');
        QCOMPARE(m_dap->readBlock(0x20001000, 300, reinterpret_cast<uint8_t *>(read.data())), 0);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(words.constData()), 1200), read);
        QList<int> counts;
        for (const QByteArray &packet : requests()) {
            // The command byte may follow an A1 prefix. The word count sits two bytes after it,
            // low byte first, so 300 arrives as 2c 01.
            const int at = packet.startsWith('\xA1') ? 1 : 0;
            if (quint8(packet.at(at)) == 0x06)
                counts.append(quint8(packet.at(at + 2)) | quint8(packet.at(at + 3)) << 8);
        }
        // A read request carries no words: one packet asks for all of them, limited only by
        // the reply that must fit the link packet.
        QCOMPARE(std::accumulate(counts.cbegin(), counts.cend(), 0), 300);
    }

private:
    void connectPort(uint32_t port)
    {
        // Set before connecting, so that the lengths are in place when resetDebugPort() configures
        // a JTAG chain.
        m_dap->setIrLengths(m_sim.part.jtagIrLengths);
        QVERIFY(!m_dap->connect(1000000, port));
        m_connected = true;
    }

    void powerUp(uint32_t port = TargetProtocol::PortSwd)
    {
        connectPort(port);
        QCOMPARE(m_dap->resetDebugPort(), 0);
        // Bits 28 and 30 request debug and system power. Each acknowledge bit is one place higher,
        // at 29 and 31, which gives the mask 0xA0000000 below.
        QCOMPARE(m_dap->writeDp(DapAccess::kDpCtrlStat, 0x50000F00), 0);
        quint32 ctrlStat = 0;
        QCOMPARE(m_dap->readDp(DapAccess::kDpCtrlStat, DapAccessMode::ReadNow, ctrlStat), 0);
        QCOMPARE(ctrlStat & 0xA0000000, 0xA0000000u);
    }

    QList<QByteArray> requests()
    {
        return m_sim.probe().packetLog().packets(SimDirection::In);
    }

    SimArmBench m_sim;
    std::unique_ptr<DapAccess> m_dap;
    bool m_connected = false;
};

QTEST_GUILESS_MAIN(TestDapAccessSim)
#include "tst_dapaccesssim.moc"
