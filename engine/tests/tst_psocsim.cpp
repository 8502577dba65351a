// The PSoC 4 family on its simulated part: the silicon id by system ROM calls, with and without
// the register that keeps bit 31, the mass erase by both family paths, and a system ROM that
// stays busy.

#include "arm/vendors/psoc.h"
#include "armvendorsim.h"
#include "statustable.h"
#include "testbytes.h"

#include "simpsocsrom.h"

#include <QtTest>

using namespace ArmVendorSim;

namespace {

// The same addresses stand as text in psocPack(), and massErase() looks for their bytes on the
// wire, so a change here needs the same change there.
constexpr quint32 kSysarg = 0x40100008;
constexpr quint32 kSysreq = 0x40100004;
constexpr quint32 kSiliconId = 0x04A60093;

QJsonObject psocPack()
{
    return pack(QStringLiteral("Infineon"), QStringLiteral("CY8C4SIM"),
                {{QStringLiteral("MCU ID"),
                  QJsonObject{{QStringLiteral("value"), "04A60093"},
                              {QStringLiteral("mask"), "FFFFFFFF"}}},
                 {QStringLiteral("cpuss_sysarg"), "40100008"},
                 {QStringLiteral("cpuss_sysreq"), "40100004"}});
}

} // namespace

// Lets a QVariant hold a call, which the data columns of the erase and silicon id tests need.
Q_DECLARE_METATYPE(SimPsocSrom::Call)

class TestPsocSim : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();

    void siliconId_data();
    void siliconId();
    void massErase_data();
    void massErase();
    void busySystemRomFailsTheErase();

private:
    // The part with its keep register writable or not, and its family number.
    void start(bool keepsBit31, quint8 family)
    {
        SimPartDescription description = part(QStringLiteral("simpsoc"));
        // The first register of the part description is the one that keeps or drops bit 31, so its
        // place in the list matters.
        description.registers[0].writable = keepsBit31;
        description.psocFamily = family;
        m_packs = vendorPacks();
        m_bench = std::make_unique<coresightsim::SimArmBench>();
        QVERIFY(m_bench->start(description, "127.0.0.16"));
        std::unique_ptr<TargetProgrammingArm> made = m_packs->target(psocPack(), &m_bench->link());
        // The cast gives null when the pack led to another target class, which the check below
        // then reports.
        m_target.reset(qobject_cast<PSOC *>(made.release()));
        QVERIFY(m_target);
        QCOMPARE(m_target->connectTarget(1, QVersionNumber()), 0);
    }
    QList<SimPsocSrom::Call> calls()
    {
        return m_bench->arm->withTarget([](SimArmTarget &t) { return t.psocSrom()->calls(); });
    }

    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
    std::unique_ptr<PSOC> m_target;
};

// Runs after each data row. The target goes first because it works over the bench's link, and the
// packs that made it go last.
void TestPsocSim::cleanup()
{
    m_target.reset();
    m_bench.reset();
    m_packs.reset();
}

void TestPsocSim::siliconId_data()
{
    QTest::addColumn<bool>("keepsBit31");
    QTest::addColumn<QList<SimPsocSrom::Call>>("expected");
    const SimPsocSrom::Call siliconId{PSOC::kSiliconIdRequest, PSOC::kSiliconIdArgument, 0};
    QTest::newRow("bit 31 kept: unlocked first")
            << true
            << QList<SimPsocSrom::Call>{{PSOC::kUnlockRequest, PSOC::kUnlockArgument, 0},
                                        siliconId};
    // A part that drops bit 31 needs no unlock, so the id request is the only call.
    QTest::newRow("bit 31 dropped") << false << QList<SimPsocSrom::Call>{siliconId};
}

void TestPsocSim::siliconId()
{
    QFETCH(bool, keepsBit31);
    QFETCH(QList<SimPsocSrom::Call>, expected);
    start(keepsBit31, 3);
    bool recognized = false;
    QCOMPARE(m_target->detectTarget(&recognized), 0);
    QCOMPARE(calls(), expected);
    // (CPUSS_SYSARG << 16) | CPUSS_SYSREQ[7:0], the family from CPUSS_SYSREQ[19:12].
    QCOMPARE(m_target->identity(), kSiliconId);
    // Worked through: 0x04A6 from CPUSS_SYSARG and 0x93 from CPUSS_SYSREQ make 0x04A60093, and
    // family 3 stands in CPUSS_SYSREQ as 0x3000.
    QCOMPARE(int(m_target->family()), 3);
    QVERIFY(recognized);
    // The core was parked on a branch to itself at the start of RAM, and runs.
    QCOMPARE(m_bench->busBytes(kRam, 2), QByteArray::fromHex("fee7"));
    // Starts as the opposite of the expected answer, so an isHalted() that left it alone would
    // fail.
    bool halted = true;
    QCOMPARE(m_target->isHalted(&halted), 0);
    QVERIFY(!halted);
}

void TestPsocSim::massErase_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<SimPsocSrom::Call>("erase");
    // Other families take their keys from a parameter block in SRAM.
    QTest::newRow("family 1") << 1
                              << SimPsocSrom::Call{PSOC::kEraseAllRequest,
                                                   PSOC::kEraseAllParameters, PSOC::kEraseAllKeys};
    // Family 2 passes its argument directly and has no parameter block, hence the 0 in the place
    // of the keys.
    QTest::newRow("family 2") << 2
                              << SimPsocSrom::Call{PSOC::kFamily2EraseRequest,
                                                   PSOC::kFamily2EraseArgument, 0};
}

void TestPsocSim::massErase()
{
    QFETCH(int, family);
    QFETCH(SimPsocSrom::Call, erase);
    start(false, quint8(family));
    bool recognized = false;
    QCOMPARE(m_target->detectTarget(&recognized), 0);
    // Written through the flash algorithm, which loads over the parked core.
    MemoryManager image = Packs::image(pattern(0x800), 0);
    // The flash must hold data first: on a blank part the 0xFF check after the erase would pass
    // without any erase.
    QCOMPARE(m_target->writeChip(&image, 0), 0);
    QCOMPARE(m_bench->busBytes(0, 0x800), pattern(0x800));

    // Drops the packets of the detection and the write, so the batch search below sees those of
    // the erase alone.
    m_bench->probe().packetLog().clear();
    QCOMPARE(m_target->eraseChipMass(), 0);
    // Detection has made calls of its own by now, so only the last one is compared.
    QCOMPARE(calls().last(), erase);
    QCOMPARE(m_bench->busBytes(0, 0x800), QByteArray(0x800, char(0xFF)));
    if (family != 2) {
        // Parameter block, CPUSS_SYSARG and CPUSS_SYSREQ written in one batch.
        bool batch = false;
        for (const QByteArray &packet : m_bench->probe().packetLog().packets(SimDirection::In)) {
            const int keys = packet.indexOf(coresightsim::u32Bytes(PSOC::kEraseAllParameters));
            const int sysarg = packet.indexOf(coresightsim::u32Bytes(kSysarg));
            const int sysreq = packet.indexOf(coresightsim::u32Bytes(kSysreq));
            // The block's address is also the argument that goes into CPUSS_SYSARG. Asking for it
            // in front of the register's own address therefore proves the block was written first.
            // A missing pattern gives -1, which the chain of comparisons rejects for each of the
            // three.
            batch = batch || (keys >= 0 && keys < sysarg && sysarg < sysreq);
        }
        QVERIFY(batch);
    }
}

void TestPsocSim::busySystemRomFailsTheErase()
{
    start(false, 1);
    m_bench->arm->withTarget([](SimArmTarget &t) {
        t.psocSrom()->setStaysBusy(true);
        return 0;
    });
    // Has to be in place before the erase, so that the wait for the system ROM is timed by this
    // clock.
    m_target->setElapsedClock(std::make_unique<FastClock>());
    QCOMPARE(m_target->eraseChipMass(), int(Status::MassEraseFailed));
    // With the ROM still busy the detection itself returns 0. The missing id shows only as
    // identity 0 and a cleared flag, which is why the flag starts as true.
    bool recognized = true;
    QCOMPARE(m_target->detectTarget(&recognized), 0);
    QCOMPARE(m_target->identity(), 0u);
    QVERIFY(!recognized);
}

QTEST_GUILESS_MAIN(TestPsocSim)
#include "tst_psocsim.moc"
