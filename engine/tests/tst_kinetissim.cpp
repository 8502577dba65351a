// The Kinetis family on the simulated Kinetis-like part: identity through SIM_SDID and
// SIM_FCFG1, the flash configuration field kept from disabling the mass erase, the mass erase
// through the MDM access port, and the secured part opened by erase only for a connect made to
// write or erase.

#include "armsimtarget.h"
#include "arm/vendors/kinetis.h"
#include "statustable.h"
#include "target/connectpurpose.h"
#include "testbytes.h"

#include "simkinetismdmap.h"

#include <QtTest>

using namespace ArmSimTarget;

namespace {

const int kConnectToWrite = connectModeFor(ConnectPurpose::Write);
constexpr quint32 kKinetisFlash = 0;
constexpr int kFsec = 0x40C;

QJsonObject kinetisPack()
{
    return QJsonDocument::fromJson(
                   readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/MK20DX64SIM7.json")))
            .object();
}

// The flash as a mass erase leaves it: 0xFF throughout except FSEC, which is 0xFE. Its SEC bits
// 1:0 are then 10b, so the erased part is not secured.
QByteArray blankFlash()
{
    QByteArray blank(kFlashSize, char(0xFF));
    blank[kFsec] = char(0xFE);
    return blank;
}

} // namespace

Q_DECLARE_METATYPE(ConnectPurpose)

class TestKinetisSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void detectRecognizesThePart();
    void imageKeepsTheMassEraseEnabled();
    void massEraseThroughTheMdm();
    void securedPart_data();
    void securedPart();

private:
    // Connects with a newly made target, so that nothing a previous target object remembered can
    // affect a second connect in the same test. The Connection option must be set before
    // connectTarget(), which is where it takes effect.
    int connect(int mode, bool underReset)
    {
        m_target = m_packs->target(kinetisPack(), &m_bench->link());
        m_packs->options().setValue(QStringLiteral("Connection"),
                                    underReset ? QStringLiteral("Under reset")
                                               : QStringLiteral("Normal"));
        return m_target->connectTarget(mode, QVersionNumber());
    }
    // Reads the flash from the bench's side instead of through the target, so a check does not
    // depend on the code being tested, and it also works while the part is secured.
    QByteArray flash() { return m_bench->busBytes(kKinetisFlash, kFlashSize); }
    int write(const QByteArray &bytes)
    {
        MemoryManager image = Packs::image(bytes, kKinetisFlash);
        return m_target->writeChip(&image, 0);
    }
    template<typename F>
    auto onPart(F f)
    {
        return m_bench->arm->withTarget([&](SimArmTarget &t) { return f(t); });
    }

    // Declared in order of dependence: the target uses the bench's link, and members are destroyed
    // in reverse order, so the target goes first. cleanup() keeps the same order.
    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
    std::unique_ptr<TargetProgrammingArm> m_target;
};

void TestKinetisSim::init()
{
    m_packs = std::make_unique<Packs>();
    QVERIFY(m_packs->writeFile(QStringLiteral("simcm4_algo.bin"),
                               readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                       "/flashalgo/simcm4_algo.bin"))));
    m_bench = std::make_unique<coresightsim::SimArmBench>();
    QVERIFY(m_bench->start(coresightsim::loadPart(QStringLiteral("simkinetis")), "127.0.0.14"));
}

void TestKinetisSim::cleanup()
{
    m_target.reset();
    m_bench.reset();
    m_packs.reset();
}

void TestKinetisSim::detectRecognizesThePart()
{
    QCOMPARE(connect(kConnectToWrite, false), 0);
    QVERIFY(m_target->inherits("Kinetis"));
    bool recognized = false;
    QCOMPARE(m_target->detectTarget(&recognized), 0);
    QVERIFY(recognized);
}

void TestKinetisSim::imageKeepsTheMassEraseEnabled()
{
    QCOMPARE(connect(kConnectToWrite, false), 0);
    QByteArray image = pattern(0x800);
    // MEEN goes from 10b to 11b on the way to the flash, 0xE4 to 0xF4. The rest of the image must
    // arrive as it was given.
    image[kFsec] = char(0xE4);
    QCOMPARE(write(image), 0);
    QByteArray expected = image;
    expected[kFsec] = char(0xF4);
    QCOMPARE(flash().left(0x800), expected);
}

void TestKinetisSim::massEraseThroughTheMdm()
{
    QCOMPARE(connect(kConnectToWrite, false), 0);
    QByteArray image = pattern(0x800);
    image[kFsec] = char(0xFE);
    QCOMPARE(write(image), 0);
    QCOMPARE(m_target->eraseChipMass(), 0);
    // The counter belongs to the simulated MDM access port, so 1 shows that the erase went that
    // way, and that the write before it made no mass erase of its own.
    QCOMPARE(onPart([](SimArmTarget &t) { return t.mdmAp()->massErases(); }), 1);
    QCOMPARE(flash(), blankFlash());
    bool blank = false;
    // The blank check must accept the 0xFE that the erase leaves at FSEC, although it is not 0xFF.
    QCOMPARE(m_target->checkChipBlank(&blank, 1), 0);
    QVERIFY(blank);
}

void TestKinetisSim::securedPart_data()
{
    QTest::addColumn<int>("fsec");
    QTest::addColumn<ConnectPurpose>("purpose");
    QTest::addColumn<int>("status");
    // SEC 00b: secured; MEEN 10b: mass erase disabled.
    QTest::newRow("write") << 0xFC << ConnectPurpose::Write << 0;
    QTest::newRow("mass erase") << 0xFC << ConnectPurpose::MassErase << 0;
    const int locked = int(Status::TargetLocked);
    QTest::newRow("CRC verify") << 0xFC << ConnectPurpose::CrcVerify << locked;
    QTest::newRow("blank check") << 0xFC << ConnectPurpose::BlankCheck << locked;
    QTest::newRow("read-back verify") << 0xFC << ConnectPurpose::ReadBackVerify << locked;
    QTest::newRow("read") << 0xFC << ConnectPurpose::Read << locked;
    QTest::newRow("detect") << 0xFC << ConnectPurpose::Detect << locked;
    QTest::newRow("reset") << 0xFC << ConnectPurpose::Reset << locked;
    QTest::newRow("debug") << 0xFC << ConnectPurpose::Debug << locked;
    // 0xEC is 1110 1100b: SEC is 00b as in the rows above, but MEEN is 10b. Even a connect made to
    // write cannot open this part.
    QTest::newRow("write, mass erase disabled") << 0xEC << ConnectPurpose::Write << locked;
}

void TestKinetisSim::securedPart()
{
    QFETCH(int, fsec);
    QFETCH(ConnectPurpose, purpose);
    QFETCH(int, status);
    // The part starts open, so it can be programmed with known contents before it is secured.
    // Those contents later show whether a refused connect changed anything.
    QCOMPARE(connect(kConnectToWrite, false), 0);
    QByteArray image = pattern(0x800);
    image[kFsec] = char(0xFE);
    QCOMPARE(write(image), 0);
    QCOMPARE(m_target->disconnectTarget(), 0);
    // FSEC is set in the simulated part directly. Writing it through the target would turn the
    // 0xEC of the last row into 0xFC, since the image is prepared before programming, and that row
    // would no longer test a disabled mass erase.
    onPart([fsec](SimArmTarget &t) {
        t.setKinetisFsec(quint8(fsec));
        return 0;
    });
    image[kFsec] = char(fsec);
    QVERIFY(onPart([](SimArmTarget &t) { return t.isSecured(); }));

    QCOMPARE(connect(connectModeFor(purpose), true), status);
    // A refused connect must leave no trace: no mass erase counted, the part still secured and the
    // programmed bytes intact.
    if (status != 0) {
        QCOMPARE(onPart([](SimArmTarget &t) { return t.mdmAp()->massErases(); }), 0);
        QVERIFY(onPart([](SimArmTarget &t) { return t.isSecured(); }));
        QCOMPARE(flash().left(0x800), image);
        return;
    }
    // Unlocked by the erase, then programmed.
    QVERIFY(!onPart([](SimArmTarget &t) { return t.isSecured(); }));
    // The connect itself erased the part; no erase was asked for here.
    QCOMPARE(flash(), blankFlash());
    // The 0x400 bytes end below FSEC at 0x40C, so this image does not touch the security byte.
    QCOMPARE(write(pattern(0x400)), 0);
    QCOMPARE(flash().left(0x400), pattern(0x400));
}

QTEST_GUILESS_MAIN(TestKinetisSim)
#include "tst_kinetissim.moc"
