// The identity checks of the ARM vendor families, each against its simulated part: the part
// recognized with the pack's identity, and not with another. The dual-core Renesas connect.

#include "arm/vendors/renesascoresight.h"
#include "armvendorsim.h"
#include "statustable.h"

#include <QtTest>

using namespace ArmVendorSim;

namespace {

// The value may be a single string or an array of alternatives. An empty mask leaves the key out
// instead of storing an empty string, so the Nuvoton and Renesas rows run with no mask at all.
QJsonObject mcuId(const QString &address, const QJsonValue &value, const QString &mask = {})
{
    QJsonObject id{{QStringLiteral("address"), address}, {QStringLiteral("value"), value}};
    if (!mask.isEmpty())
        id[QStringLiteral("mask")] = mask;
    return id;
}

// The key here has a space and holds an object, while withList() writes "MCU_ID" with an
// underscore and an array. The two forms are not interchangeable, so a row must use the one its
// family reads.
QJsonObject withMcuId(const QJsonObject &id)
{
    return {{QStringLiteral("MCU ID"), id}};
}

QJsonObject withList(const QString &entry)
{
    return {{QStringLiteral("MCU_ID"), QJsonArray{entry}}};
}

// Gives a word in the byte form used to search raw packets for it.
QByteArray u32(quint32 value)
{
    return coresightsim::u32Bytes(value);
}

} // namespace

// Each row gets a fresh simulated bench and a fresh set of packs from start(), and cleanup() drops
// both. A test keeps the returned target in a local variable, so the target is destroyed when the
// test function returns, even after a failed check, and before cleanup() takes away the link it
// was given.
class TestArmVendorDetect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestPacks::useTestPassPhrase(); }
    void cleanup();

    void detect_data();
    void detect();
    void renesasDualCoreIsPreparedOnConnect_data();
    void renesasDualCoreIsPreparedOnConnect();

private:
    // Replaces the packs and the bench, then creates the target on the bench's link. The bench
    // keeps owning that link, so the target must not outlive m_bench. A failed start ends the run
    // with qFatal, because QVERIFY needs a function returning void.
    std::unique_ptr<TargetProgrammingArm> start(const QString &partName, const QJsonObject &pack)
    {
        m_packs = vendorPacks();
        m_bench = std::make_unique<coresightsim::SimArmBench>();
        if (!m_bench->start(part(partName), "127.0.0.15"))
            qFatal("no bench");
        return m_packs->target(pack, &m_bench->link());
    }

    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
};

void TestArmVendorDetect::cleanup()
{
    // Torn down in the reverse order of start().
    m_bench.reset();
    m_packs.reset();
}

// The values in a row must follow the column order, and the column types must match those fetched
// in detect(). Vendor and name together lead to the expected family: "TI" gives MSP in one row and
// Tiva in another.
void TestArmVendorDetect::detect_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("vendor");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("recognized");

    const QString msp = QStringLiteral("00201004");
    // The matching value, A000, stands second, so the row fails if only the first array entry is
    // compared. The mask FFFF limits the comparison to the low 16 bits.
    QTest::newRow("MSP, second value")
            << "simmsp"
            << "TI"
            << "MSP432SIM" << withMcuId(mcuId(msp, QJsonArray{"A001", "A000"}, "FFFF")) << true
            << "MSP" << true;
    QTest::newRow("MSP, no value")
            << "simmsp"
            << "MSP"
            << "MSP432SIM" << withMcuId(mcuId(msp, QJsonArray{"A001", "A002"}, "FFFF")) << true
            << "MSP" << false;
    QTest::newRow("Tiva") << "simtiva"
                          << "TI"
                          << "TM4CSIM64" << withList("A1") << true << "Tiva" << true;
    QTest::newRow("Tiva, other part number")
            << "simtiva"
            << "TI"
            << "TM4CSIM64" << withList("A2") << true << "Tiva" << false;
    // CHIPID 0x28A00961: the version in bits 3:0 is cleared before the lookup.
    QTest::newRow("SAM CHIPID") << "simsam"
                                << "Microchip"
                                << "ATSAME70SIM" << withList("28A00960") << true << "SAM" << true;
    // The pack must list the cleared number: 28A00961 becomes 28A00960 before the lookup, so an
    // entry that keeps the version is not found.
    QTest::newRow("SAM CHIPID with its version")
            << "simsam"
            << "Microchip"
            << "ATSAME70SIM" << withList("28A00961") << true << "SAM" << false;
    // DSU DID 0x61810302: die and revision in bits 15:8 cleared.
    QTest::newRow("SAM DSU DID") << "simsam"
                                 << "Microchip"
                                 << "ATSAMD51SIM" << withList("61810002") << true << "SAM" << true;
    // Lists the raw DID, which is not found because the lookup uses 61810002. The PIC32CX name
    // must still lead to the SAM family.
    QTest::newRow("SAM DSU DID, other")
            << "simsam"
            << "Microchip"
            << "PIC32CXSIM" << withList("61810302") << true << "SAM" << false;
    // The CEC rows skip connectTarget(), so detectTarget() has to succeed without an earlier
    // connect.
    QTest::newRow("CEC") << "simcec"
                         << "Microchip"
                         << "CEC1302SIM" << withList("34") << false << "CEC" << true;
    QTest::newRow("CEC, other") << "simcec"
                                << "Microchip"
                                << "CEC1302SIM" << withList("35") << false << "CEC" << false;
    QJsonObject toshiba{{QStringLiteral("Flash algorithm"), "simcm4_algo_identity.bin"}};
    toshiba[QStringLiteral("MCU_ID")] = QJsonArray{"54580001"};
    QTest::newRow("Toshiba, identity from the algorithm")
            << "simtoshiba"
            << "Toshiba"
            << "TMPM3SIM" << toshiba << true << "TOSHIBA" << true;
    // The first row already holds its own copy of the object, so changing it here affects only the
    // next row.
    toshiba[QStringLiteral("MCU_ID")] = QJsonArray{"54580002"};
    QTest::newRow("Toshiba, other") << "simtoshiba"
                                    << "Toshiba"
                                    << "TMPM3SIM" << toshiba << true << "TOSHIBA" << false;
    const QString xmc = QStringLiteral("50004004");
    QTest::newRow("XMC") << "simxmc"
                         << "Infineon"
                         << "XMC4500SIM" << withMcuId(mcuId(xmc, "45000", "FFFFFFF0")) << true
                         << "XMC" << true;
    // 45010 differs from 45000 in bit 4, the lowest bit that the mask FFFFFFF0 keeps.
    QTest::newRow("XMC, other") << "simxmc"
                                << "Infineon"
                                << "XMC4500SIM" << withMcuId(mcuId(xmc, "45010", "FFFFFFF0"))
                                << true << "XMC" << false;
    // Without an identity any part is accepted, with a warning.
    QTest::newRow("XMC without MCU ID") << "simxmc"
                                        << "Infineon"
                                        << "XMC4500SIM" << QJsonObject() << true << "XMC" << true;
    const QString gd = QStringLiteral("E0042000");
    QTest::newRow("GigaDevice") << "simgigadevice"
                                << "GigaDevice"
                                << "GD32SIM64" << withMcuId(mcuId(gd, "410", "FFF")) << true
                                << "GIGADEVICE" << true;
    // The vendor is Infineon here, yet the GD32 name must still give the GIGADEVICE family. 411
    // differs from 410 in bit 0, which the mask FFF keeps.
    QTest::newRow("GigaDevice, other")
            << "simgigadevice"
            << "Infineon"
            << "GD32SIM64" << withMcuId(mcuId(gd, "411", "FFF")) << true << "GIGADEVICE" << false;
    const QString efm = QStringLiteral("0FE081FC");
    QTest::newRow("Silicon Labs") << "simsilabs"
                                  << "Silicon Labs"
                                  << "EFM32SIM64" << withMcuId(mcuId(efm, "46290000", "FFFF0000"))
                                  << true << "SILABS" << true;
    // Only the upper half-word counts under FFFF0000, so 4630 against 4629 decides the result.
    QTest::newRow("Silicon Labs, other")
            << "simsilabs"
            << "Silicon Labs"
            << "EFM32SIM64" << withMcuId(mcuId(efm, "46300000", "FFFF0000")) << true << "SILABS"
            << false;
    QTest::newRow("Nuvoton") << "simnuvoton"
                             << "Nuvoton"
                             << "M0SIM64" << withMcuId(mcuId("50000000", "10012000")) << true
                             << "NUVOTON" << true;
    // With no mask the whole word counts, so a difference in bit 0 alone is enough to reject the
    // part.
    QTest::newRow("Nuvoton, one bit off")
            << "simnuvoton"
            << "Nuvoton"
            << "M0SIM64" << withMcuId(mcuId("50000000", "10012001")) << true << "NUVOTON" << false;
    // The part's name area holds "R7FA6M5 BH3 CFC ".
    QTest::newRow("Renesas, name with spaces")
            << "simrenesas"
            << "Renesas"
            << "R7FA6M5SIM" << withMcuId(mcuId("0100A150", "R7FA6M5BH3CFC")) << true << "RENESAS"
            << true;
    QTest::newRow("Renesas, other name")
            << "simrenesas"
            << "Renesas"
            << "R7FA6M5SIM" << withMcuId(mcuId("0100A150", "R7FA6M5BH3CFD")) << true << "RENESAS"
            << false;
    // This identity has no address, unlike those built by mcuId(). The two cpuss entries stay in
    // the object for the second PSoC row, which replaces only "MCU ID".
    QJsonObject psoc = withMcuId(QJsonObject{{QStringLiteral("value"), "04A60093"},
                                             {QStringLiteral("mask"), "FFFFFFFF"}});
    psoc[QStringLiteral("cpuss_sysarg")] = "40100008";
    psoc[QStringLiteral("cpuss_sysreq")] = "40100004";
    QTest::newRow("PSoC") << "simpsoc"
                          << "Infineon"
                          << "CY8C4SIM" << psoc << true << "PSOC" << true;
    psoc[QStringLiteral("MCU ID")] = QJsonObject{{QStringLiteral("value"), "04A60094"},
                                                 {QStringLiteral("mask"), "FFFFFFFF"}};
    QTest::newRow("PSoC, other") << "simpsoc"
                                 << "Infineon"
                                 << "CY8C4SIM" << psoc << true << "PSOC" << false;
    QTest::newRow("FM") << "simfm"
                        << "Infineon"
                        << "S6E1SIM" << QJsonObject() << true << "FM" << true;
    // The pack carries no identity and nothing is connected, yet detection must return 0 and
    // accept the part.
    QTest::newRow("FM, no target answering") << "simfm"
                                             << "Infineon"
                                             << "CY9SIM" << QJsonObject() << false << "FM" << true;
}

void TestArmVendorDetect::detect()
{
    QFETCH(QString, part);
    QFETCH(QString, vendor);
    QFETCH(QString, name);
    QFETCH(QJsonObject, changes);
    QFETCH(bool, connect);
    QFETCH(QString, family);
    QFETCH(bool, recognized);

    auto target = start(part, pack(vendor, name, changes));
    // Checks which class was created for this vendor and name before the simulated part is asked
    // anything.
    QCOMPARE(QString::fromLatin1(target->metaObject()->className()), family);
    if (connect)
        QCOMPARE(target->connectTarget(1, QVersionNumber()), 0);
    // Starts as the opposite of the expected result, so a detectTarget() that returns 0 without
    // setting it fails the comparison below.
    bool found = !recognized;
    QCOMPARE(target->detectTarget(&found), 0);
    QCOMPARE(found, recognized);
}

void TestArmVendorDetect::renesasDualCoreIsPreparedOnConnect_data()
{
    QTest::addColumn<int>("cores");
    QTest::newRow("one core") << 1;
    QTest::newRow("two cores") << 2;
}

void TestArmVendorDetect::renesasDualCoreIsPreparedOnConnect()
{
    QFETCH(int, cores);
    QJsonArray coreList;
    // The cores share id, type and access port and differ only in their number, 0 and 1.
    for (int i = 0; i < cores; ++i)
        coreList.append(QJsonObject{{QStringLiteral("id"), "2BA01477"},
                                    {QStringLiteral("type"), "Cortex-M4"},
                                    {QStringLiteral("access_port"), "0"},
                                    {QStringLiteral("number"), i}});
    auto target = start(QStringLiteral("simrenesas"),
                        pack(QStringLiteral("Renesas"), QStringLiteral("R7FA6M5SIM"),
                             {{QStringLiteral("Cores"), coreList}}));
    // Cleared after start(), so that only packets from the connects below are counted.
    m_bench->probe().packetLog().clear();
    // Connecting twice shows that the register is written on each connect and not just on the
    // first.
    for (int connect = 0; connect < 2; ++connect) {
        QCOMPARE(target->connectTarget(1, QVersionNumber()), 0);
        QCOMPARE(target->disconnectTarget(), 0);
    }

    // The register's address goes to TAR, then 0xA501 in byte lanes 1:0 to DRW, in one packet.
    int writes = 0;
    for (const QByteArray &packet : m_bench->probe().packetLog().packets(SimDirection::In)) {
        const int tar = packet.indexOf(u32(RenesasCoresight::kDualCoreRegister));
        if (tar >= 0) {
            // The search begins at the address, so a value placed earlier in the packet does not
            // count. A missing value gives -1, which fails too.
            QVERIFY(packet.indexOf(u32(RenesasCoresight::kDualCoreEnable), tar) > tar);
            ++writes;
        }
    }
    // Two connects with one write each make 2 for the dual-core pack; a single core must cause
    // none.
    QCOMPARE(writes, cores == 2 ? 2 : 0);
    // The bus holds the low byte first, so 0xA501 reads back as 01 a5. The value must still be
    // there after the disconnect, and with one core both bytes must remain zero.
    const QByteArray value = m_bench->busBytes(RenesasCoresight::kDualCoreRegister, 2);
    QCOMPARE(value, cores == 2 ? QByteArray::fromHex("01a5") : QByteArray(2, '\0'));
}

// Runs with a QCoreApplication, so no display is needed. The moc include has to follow the class,
// because a Q_OBJECT class defined in a .cpp file needs its generated code in the same translation
// unit.
QTEST_GUILESS_MAIN(TestArmVendorDetect)
#include "tst_armvendordetect.moc"
