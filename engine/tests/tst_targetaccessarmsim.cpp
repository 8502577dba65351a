// The STM32 family object on the simulated STM32-like part, over the network transport: connect
// with the connection options, the identity check, core registers by both paths, a debug session,
// and the RAM flash algorithm started by the host and by the probe.

#include "armsimtarget.h"
#include "lastproblem.h"
#include "link/protocol/targetprotocol.h"
#include "statustable.h"
#include "testbytes.h"

#include "simcortexmcore.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace ArmSimTarget;

namespace {

constexpr int kPc = 15;
constexpr int kRegisterSetSize = 25;
// movs r0,#0; adds r0,#1; adds r0,#1; b (the first adds), assembled for ARMv6-M.
constexpr quint32 kLoopCode = kRam + 0x300;
const QByteArray kLoopProgram = QByteArray::fromHex("002001300130fce7");
constexpr quint8 kHardwareBreakpoint = 0;
constexpr quint8 kSoftwareBreakpoint = 5;
constexpr int kConnectProgramming = 0;
constexpr int kConnectHalted = 1;
constexpr int kConnectDebugging = 2;

QString toHex(const QList<QByteArray> &frames)
{
    QStringList texts;
    for (const QByteArray &frame : frames)
        texts << QString::fromLatin1(frame.toHex(' '));
    return texts.join(QLatin1Char('\n'));
}

} // namespace

using SettingValues = QMap<QString, int>;
Q_DECLARE_METATYPE(SettingValues)

class TestTargetAccessArmSim : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void factoryBuildsTheStmFamily();
    void connectsWithProtocolAndSpeed_data();
    void connectsWithProtocolAndSpeed();
    void connectUnderResetAndHalt_data();
    void connectUnderResetAndHalt();
    void identityCheck_data();
    void identityCheck();
    void coreRegistersByBothPaths();
    void debugSessionHaltsStepsRunsAndBreaks();
    void swoAndDebugId();
    void breakpointsWithoutDwt_data();
    void breakpointsWithoutDwt();
    void patchesOfAnEarlierSessionAreNeverWrittenBack();
    void algorithmRunsOnBothStartPaths_data();
    void algorithmRunsOnBothStartPaths();
    void unusableAlgorithmRefusedBeforeTheTarget_data();
    void unusableAlgorithmRefusedBeforeTheTarget();
    void neverReturningAlgorithmTimesOut_data();
    void neverReturningAlgorithmTimesOut();
    void probeLostWhileTheAlgorithmRunsFailsAtOnce_data();
    void probeLostWhileTheAlgorithmRunsFailsAtOnce();
    void algorithmStoppingElsewhereFails_data();
    void algorithmStoppingElsewhereFails();
    void crcTimeLimitGrowsWithTheBytes_data();
    void crcTimeLimitGrowsWithTheBytes();

private:
    std::unique_ptr<TargetProgrammingArm> make(const QJsonObject &pack)
    {
        return m_packs->target(pack, &m_bench->link());
    }
    // The requests the probe received, the command-queue lead byte taken off.
    QList<QByteArray> sent() const
    {
        QList<QByteArray> frames;
        for (const QByteArray &packet : m_bench->probeLink.requests())
            frames << (packet.startsWith('\xA1') ? packet.mid(1) : packet);
        return frames;
    }
    template<typename F> auto withPart(F f) { return m_bench->arm->withTarget(f); }
    bool partHalted()
    {
        return withPart([](SimArmTarget &t) { return t.core().isHalted(); });
    }
    bool waitHalted(TargetAccess &target)
    {
        QDeadlineTimer deadline(TestWaits::kAnswerMs);
        bool halted = false;
        while (!halted && !deadline.hasExpired())
            target.isHalted(&halted);
        return halted;
    }

    std::unique_ptr<Packs> m_packs;
    std::unique_ptr<coresightsim::SimArmBench> m_bench;
};

void TestTargetAccessArmSim::init()
{
    m_packs = std::make_unique<Packs>();
    m_bench = std::make_unique<coresightsim::SimArmBench>();
    QVERIFY(m_bench->start(coresightsim::loadPart(QStringLiteral("simstm32")), "127.0.0.9"));
}

void TestTargetAccessArmSim::cleanup()
{
    m_bench.reset();
    m_packs.reset();
}

void TestTargetAccessArmSim::factoryBuildsTheStmFamily()
{
    QVERIFY(TestPacks::loadInformation(m_packs->dir(), partPack()));
    TargetArmFactory factory;
    std::unique_ptr<TargetAccess> stm(factory.create(QStringLiteral("ST"), kPart));
    QVERIFY(stm);
    QCOMPARE(stm->metaObject()->className(), "STM");
    std::unique_ptr<TargetAccess> l0(factory.create(QStringLiteral("ST"),
                                                    QStringLiteral("STM32L072CZ")));
    QVERIFY(l0);
    QCOMPARE(l0->metaObject()->className(), "STM_L0XX_L1XX");
}

void TestTargetAccessArmSim::connectsWithProtocolAndSpeed_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QByteArray>("portConnect");
    QTest::addColumn<QByteArray>("clock");
    QTest::newRow("SWD 500 kHz") << "SWD" << "500 KHz" << hex("02 01") << hex("11 20a10700");
    QTest::newRow("SWD 4 MHz") << "SWD" << "4 MHz" << hex("02 01") << hex("11 00093d00");
    QTest::newRow("JTAG 1 MHz") << "JTAG" << "1 MHz" << hex("02 02") << hex("11 40420f00");
}

void TestTargetAccessArmSim::connectsWithProtocolAndSpeed()
{
    QFETCH(QString, protocol);
    QFETCH(QString, speed);
    QFETCH(QByteArray, portConnect);
    QFETCH(QByteArray, clock);
    auto target = make(partPack());
    m_packs->options().setValue(QStringLiteral("Protocol"), protocol);
    m_packs->options().setValue(QStringLiteral("Speed"), speed);
    m_bench->probe().packetLog().clear();

    QCOMPARE(target->setClock(), 0);
    QCOMPARE(target->connectTarget(kConnectProgramming, QVersionNumber()), 0);
    const QList<QByteArray> frames = sent();
    QVERIFY2(frames.contains(portConnect), qPrintable(toHex(frames)));
    QVERIFY2(frames.contains(clock), qPrintable(toHex(frames)));
    if (protocol == QLatin1String("JTAG")) {
        // The chain of the debug TAP (IR 4 bits) and the boundary-scan TAP (IR 5 bits).
        QVERIFY2(frames.contains(hex("15 02 04 05")), qPrintable(toHex(frames)));
    }
    uint32_t word = 0;
    QCOMPARE(target->readMemory(kRam, reinterpret_cast<uint8_t *>(&word), 4, 0), 0);
    QCOMPARE(target->disconnectTarget(), 0);
}

void TestTargetAccessArmSim::connectUnderResetAndHalt_data()
{
    QTest::addColumn<QString>("connection");
    QTest::addColumn<QString>("haltOnConnect");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("underReset");
    QTest::addColumn<bool>("halted");
    QTest::newRow("normal, running") << "Normal" << "Disabled" << kConnectProgramming << false
                                     << false;
    QTest::newRow("normal, halt on connect")
            << "Normal" << "Enabled" << kConnectProgramming << false << true;
    QTest::newRow("under reset, halted by the mode")
            << "Under reset" << "Disabled" << kConnectHalted << true << true;
    QTest::newRow("debugging halts whatever the option")
            << "Normal" << "Disabled" << kConnectDebugging << false << true;
}

void TestTargetAccessArmSim::connectUnderResetAndHalt()
{
    QFETCH(QString, connection);
    QFETCH(QString, haltOnConnect);
    QFETCH(int, mode);
    QFETCH(bool, underReset);
    QFETCH(bool, halted);
    auto target = make(partPack());
    m_packs->options().setValue(QStringLiteral("Connection"), connection);
    m_packs->options().setValue(QStringLiteral("Halt on Connect"), haltOnConnect);
    m_bench->probe().packetLog().clear();

    QCOMPARE(target->connectTarget(mode, QVersionNumber()), 0);
    const QList<QByteArray> frames = sent();
    const qsizetype asserted = frames.indexOf(hex("0a 01"));
    QCOMPARE(asserted >= 0, underReset);
    if (underReset)
        QVERIFY(frames.indexOf(hex("0a 00"), asserted) > asserted);
    QVERIFY(!withPart([](SimArmTarget &t) { return t.resetLine(); }));
    QCOMPARE(partHalted(), halted);
    bool reported = !halted;
    QCOMPARE(target->isHalted(&reported), 0);
    QCOMPARE(reported, halted);
}

void TestTargetAccessArmSim::identityCheck_data()
{
    QTest::addColumn<QJsonObject>("pack");
    QTest::addColumn<bool>("recognized");
    QTest::newRow("the part's own pack") << partPack() << true;
    QTest::newRow("another device id")
            << variant(QStringLiteral("STM32SIM64B"), {{"MCU_ID", QJsonArray{"414", "419"}}})
            << false;
    // Without an identity address the STM32 identity registers are tried in turn.
    QTest::newRow("identity registers tried")
            << variant(QStringLiteral("STM32SIM64C"),
                       {{"MCU ID", QJsonObject{{"address", "0"}, {"mask", "FFF"}}}})
            << true;
}

void TestTargetAccessArmSim::identityCheck()
{
    QFETCH(QJsonObject, pack);
    QFETCH(bool, recognized);
    auto target = make(pack);
    QCOMPARE(target->connectTarget(kConnectProgramming, QVersionNumber()), 0);
    bool answer = !recognized;
    QCOMPARE(target->detectTarget(&answer), 0);
    QCOMPARE(answer, recognized);
}

void TestTargetAccessArmSim::coreRegistersByBothPaths()
{
    auto target = make(partPack());
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    for (uint32_t reg = 0; reg <= 12; ++reg)
        QCOMPARE(target->writeCoreRegister(reg, 0x11110000 + reg), 0);
    m_bench->probe().packetLog().clear();

    QList<uint32_t> fast;
    QCOMPARE(target->readAllCoreRegisters(fast), 0);
    QCOMPARE(sent().value(0), hex("81"));

    target->description()->firmwareAcceleration = false;
    m_bench->probe().packetLog().clear();
    QList<uint32_t> single;
    QCOMPARE(target->readAllCoreRegisters(single), 0);
    QVERIFY(!sent().contains(hex("81")));
    QCOMPARE(single.size(), kRegisterSetSize);
    // The whole set by both paths, however much of it the probe's one reply carries.
    QCOMPARE(fast, single);
    QCOMPARE(single.at(7), 0x11110007u);
}

void TestTargetAccessArmSim::debugSessionHaltsStepsRunsAndBreaks()
{
    auto target = make(partPack());
    QCOMPARE(target->connectTarget(kConnectDebugging, QVersionNumber()), 0);
    QVERIFY(partHalted());
    QCOMPARE(target->writeMemory(kLoopCode, reinterpret_cast<const uint8_t *>(kLoopProgram.data()),
                                 uint32_t(kLoopProgram.size()), 0),
             0);
    QCOMPARE(target->writeCoreRegister(kPc, kLoopCode), 0);
    QCOMPARE(target->writeCoreRegister(16, 0x01000000), 0);

    QCOMPARE(target->step(0), 0);
    uint32_t pc = 0;
    QCOMPARE(target->readCoreRegister(kPc, &pc), 0);
    QCOMPARE(pc, kLoopCode + 2);

    QCOMPARE(target->setBreakpoint(kLoopCode + 6, 0, 0, kHardwareBreakpoint), 0);
    QCOMPARE(target->run(), 0);
    QVERIFY(waitHalted(*target));
    QCOMPARE(target->readCoreRegister(kPc, &pc), 0);
    QCOMPARE(pc, kLoopCode + 6);
    uint32_t r0 = 0;
    QCOMPARE(target->readCoreRegister(0, &r0), 0);
    QCOMPARE(r0, 2u);

    QCOMPARE(target->clearBreakpoint(kLoopCode + 6, kHardwareBreakpoint), 0);
    QCOMPARE(target->run(), 0);
    bool halted = true;
    QCOMPARE(target->isHalted(&halted), 0);
    QVERIFY(!halted);
    QCOMPARE(target->halt(), 0);
    QVERIFY(waitHalted(*target));
    QCOMPARE(target->clearAllBreakpoints(), 0);
    QCOMPARE(target->disconnectTarget(), 0);
}

void TestTargetAccessArmSim::breakpointsWithoutDwt_data()
{
    QTest::addColumn<quint8>("type");
    QTest::newRow("hardware") << kHardwareBreakpoint;
    QTest::newRow("software") << kSoftwareBreakpoint;
}

// The DWT serves watchpoints only: a core whose DWT does not answer still takes breakpoints.
void TestTargetAccessArmSim::breakpointsWithoutDwt()
{
    QFETCH(quint8, type);
    withPart([](SimArmTarget &t) {
        t.core().setDwtPresent(false);
        return 0;
    });
    auto target = make(partPack());
    QCOMPARE(target->connectTarget(kConnectDebugging, QVersionNumber()), 0);
    QCOMPARE(target->writeMemory(kLoopCode, reinterpret_cast<const uint8_t *>(kLoopProgram.data()),
                                 uint32_t(kLoopProgram.size()), 0),
             0);
    QCOMPARE(target->writeCoreRegister(kPc, kLoopCode), 0);
    QCOMPARE(target->setBreakpoint(kLoopCode + 6, 0, 0, type), 0);
    QCOMPARE(target->run(), 0);
    QVERIFY(waitHalted(*target));
    uint32_t pc = 0;
    QCOMPARE(target->readCoreRegister(kPc, &pc), 0);
    QCOMPARE(pc, kLoopCode + 6);
}

// A session that ends without its disconnect (the link or the front end went away) leaves its
// BKPT patches behind; the next session must not write the old halfwords over the program that
// may be in memory by then.
void TestTargetAccessArmSim::patchesOfAnEarlierSessionAreNeverWrittenBack()
{
    auto target = make(partPack());
    QCOMPARE(target->connectTarget(kConnectDebugging, QVersionNumber()), 0);
    QCOMPARE(target->writeMemory(kLoopCode, reinterpret_cast<const uint8_t *>(kLoopProgram.data()),
                                 uint32_t(kLoopProgram.size()), 0),
             0);
    QCOMPARE(target->setBreakpoint(kLoopCode + 4, 0, 0, kSoftwareBreakpoint), 0);
    QCOMPARE(m_bench->busBytes(kLoopCode + 4, 2), hex("00be"));

    // Another program arrives while no session holds the part.
    const QByteArray newProgram = hex("c046c046c046c046");
    withPart([&](SimArmTarget &t) {
        return t.bus().writeBytes(kLoopCode, reinterpret_cast<const quint8 *>(newProgram.data()),
                                  quint32(newProgram.size()));
    });

    QCOMPARE(target->connectTarget(kConnectDebugging, QVersionNumber()), 0);
    QCOMPARE(target->disconnectTarget(), 0);
    QCOMPARE(m_bench->busBytes(kLoopCode, int(newProgram.size())), newProgram);
}

void TestTargetAccessArmSim::swoAndDebugId()
{
    auto target = make(partPack());
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    uint16_t id = 0x1234;
    QCOMPARE(target->getDebugId(&id), int(Status::NotImplemented));
    QCOMPARE(id, 0x1234);

    m_bench->probe().packetLog().clear();
    QCOMPARE(target->enableSwo(115200), 0);
    const QList<QByteArray> frames = sent();
    QVERIFY2(!frames.isEmpty() && frames.last() == hex("18 00c20100"), qPrintable(toHex(frames)));
    // The DHCSR write with the debug key and C_DEBUGEN lets the core run.
    QVERIFY(!partHalted());
}

void TestTargetAccessArmSim::algorithmRunsOnBothStartPaths_data()
{
    QTest::addColumn<bool>("onProbe");
    QTest::newRow("started by the host") << false;
    QTest::newRow("started by the probe") << true;
}

void TestTargetAccessArmSim::algorithmRunsOnBothStartPaths()
{
    QFETCH(bool, onProbe);
    auto target = make(partPack());
    target->description()->firmwareAcceleration = onProbe;
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    const QByteArray block = QByteArray("abc").repeated(300);
    QCOMPARE(coresightsim::programFlash(target->coresight(), m_bench->part, kFlash, block), 0);

    m_bench->probe().packetLog().clear();
    QCOMPARE(target->loadAlgorithm(), 0);
    MemoryManager image = Packs::image(block);
    bool equal = false;
    QCOMPARE(target->verifyChip(&image, &equal, 0), 0);
    QVERIFY(equal);
    QCOMPARE(target->parameters().result, FlashAlgorithm::calculateCrc32(0xFFFFFFFF, block));

    const FlashAlgorithm &algorithm = target->algorithm();
    const QByteArray start = hex("84") + coresightsim::u32Bytes(algorithm.entryPoint())
            + coresightsim::u32Bytes(kRamEnd - 4)
            + coresightsim::u32Bytes(algorithm.returnAddress());
    // The init run of each load and the CRC run.
    QCOMPARE(sent().count(start), onProbe ? 3 : 0);
    // The host's breakpoint at the return address is gone again.
    const QByteArray ret = m_bench->busBytes(algorithm.returnAddress(), 2);
    const int offset = int(algorithm.returnAddress() - algorithm.loadAddress());
    QCOMPARE(ret, algorithm.image().mid(offset, 2));
}

void TestTargetAccessArmSim::unusableAlgorithmRefusedBeforeTheTarget_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                    "/packs/simstm32_algo.bin"));
    QByteArray invalid = good;
    invalid.replace(0x520, 4, QByteArray(4, '\0'));
    QByteArray outside = good;
    // The return address in flash, outside the image.
    outside.replace(0x514, 4, coresightsim::u32Bytes(kFlash));
    // A missing file refuses the pack where it is loaded (tst_mcuinfo), before a target exists.
    QTest::newRow("shorter than a descriptor") << "short.bin" << good.left(0x53F);
    QTest::newRow("not marked valid") << "invalid.bin" << invalid;
    QTest::newRow("return address outside the image") << "outside.bin" << outside;
}

void TestTargetAccessArmSim::unusableAlgorithmRefusedBeforeTheTarget()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    if (!bytes.isEmpty())
        QVERIFY(m_packs->writeFile(file, bytes));
    auto target = make(variant(QStringLiteral("STM32SIM64BAD"), {{"Flash algorithm", file}}));
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    m_bench->probe().packetLog().clear();

    MemoryManager image = Packs::image(QByteArray(512, 'x'));
    bool equal = true;
    QCOMPARE(target->writeChip(&image, 0), int(Status::FlashAlgorithmFailed));
    QCOMPARE(target->eraseChipMass(), int(Status::FlashAlgorithmFailed));
    QCOMPARE(target->eraseChipBySector(&image), int(Status::FlashAlgorithmFailed));
    QCOMPARE(target->verifyChip(&image, &equal, 0), int(Status::FlashAlgorithmFailed));
    QCOMPARE(target->unlockTarget(), int(Status::FlashAlgorithmFailed));
    QCOMPARE(target->executeAlgorithm(), int(Status::FlashAlgorithmFailed));
    QCOMPARE(sent(), QList<QByteArray>());
}

void TestTargetAccessArmSim::neverReturningAlgorithmTimesOut_data()
{
    algorithmRunsOnBothStartPaths_data();
}

void TestTargetAccessArmSim::neverReturningAlgorithmTimesOut()
{
    QFETCH(bool, onProbe);
    auto target = make(variant(QStringLiteral("STM32SIM64LOOP"),
                               {{"Flash algorithm", "simcm4_algo_noreturn.bin"}}));
    target->description()->firmwareAcceleration = onProbe;
    target->setElapsedClock(std::make_unique<FastClock>());
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    QCOMPARE(target->eraseChipMass(), int(Status::Timeout));
    // It never returns from its init command, which every operation runs first.
    QCOMPARE(LastProblem::text(),
             QStringLiteral("the flash algorithm did not stop within 40000 ms running its init "
                            "command"));
    QCOMPARE(target->unlockTarget(), int(Status::Success)); // unlock mode 1: the new connect
    // The host path halted the core and took its breakpoint out again.
    if (!onProbe)
        QVERIFY(partHalted());
}

// A clock that closes the simulated probe's link the first time the algorithm's wait asks it
// for the time, so the link is lost while the algorithm runs. Its time does not follow real
// time, so however slowly the machine runs the algorithm's wait starts within its limit: it
// stands still until that first question and then moves a second on at every question, so a
// wait that went on to its limit would still end after a few polls.
class LinkLosingClock : public ElapsedClock
{
public:
    explicit LinkLosingClock(ProbeSimCore &core) : m_core(core) { }
    void restart() override { m_questions = 0; }
    qint64 elapsedMs() override
    {
        if (!m_closed) {
            m_closed = true;
            m_core.injectFault({SimFault::Kind::CloseConnection, 0, SimRequestFilter::any(), -1});
        }
        return kStepMs * m_questions++;
    }

private:
    static constexpr qint64 kStepMs = 1000;
    ProbeSimCore &m_core;
    bool m_closed = false;
    qint64 m_questions = 0;
};

void TestTargetAccessArmSim::probeLostWhileTheAlgorithmRunsFailsAtOnce_data()
{
    algorithmRunsOnBothStartPaths_data();
}

void TestTargetAccessArmSim::probeLostWhileTheAlgorithmRunsFailsAtOnce()
{
    QFETCH(bool, onProbe);
    // An algorithm that never halts: only the lost link can end the wait early.
    auto target = make(variant(QStringLiteral("STM32SIM64LOST"),
                               {{"Flash algorithm", "simcm4_algo_noreturn.bin"}}));
    target->description()->firmwareAcceleration = onProbe;
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    target->setElapsedClock(std::make_unique<LinkLosingClock>(m_bench->probe().core()));
    // The link's own failure, not the algorithm's time-out after polling a dead link.
    QCOMPARE(target->eraseChipMass(), int(Status::DeviceConnectFailed));
}

void TestTargetAccessArmSim::algorithmStoppingElsewhereFails_data()
{
    algorithmRunsOnBothStartPaths_data();
}

void TestTargetAccessArmSim::algorithmStoppingElsewhereFails()
{
    QFETCH(bool, onProbe);
    auto target = make(variant(QStringLiteral("STM32SIM64FAULT"),
                               {{"Flash algorithm", "simcm4_algo_fault.bin"}}));
    target->description()->firmwareAcceleration = onProbe;
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    // The HardFault vector catch halts the faulting algorithm at once, away from its return.
    const uint32_t demcr = SimCortexMCore::kVcHardErr | (1u << 24);
    QCOMPARE(target->writeMemory(SimCortexMCore::kDemcr, reinterpret_cast<const uint8_t *>(&demcr),
                                 4, 0),
             0);
    QCOMPARE(target->eraseChipMass(), int(Status::Failed));
    QVERIFY(partHalted());
}

// The algorithm's init, the first run, takes no time; the run after it reports runMs from its
// start on, so it lies within its limit or it does not.
class RunTakesClock : public ElapsedClock
{
public:
    explicit RunTakesClock(qint64 runMs)
        : m_runMs(runMs)
    { }
    void restart() override { ++m_restarts; }
    qint64 elapsedMs() override { return m_restarts >= 2 ? m_runMs : 0; }

private:
    qint64 m_runMs;
    int m_restarts = 0;
};

void TestTargetAccessArmSim::crcTimeLimitGrowsWithTheBytes_data()
{
    QTest::addColumn<SettingValues>("settings");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("runMs");
    QTest::addColumn<int>("status");
    const int timeout = int(Status::Timeout);
    // Defaults: 20 s and 100 ms per KiB.
    QTest::newRow("defaults, 16 KiB in 21 s") << SettingValues() << 0x4000 << 21000 << 0;
    QTest::newRow("defaults, 16 KiB in 22 s") << SettingValues() << 0x4000 << 22000 << timeout;
    const SettingValues quick{{"FlashAlgorithm/VerifyLimitMs", 1000},
                              {"FlashAlgorithm/VerifyLimitMsPerKiB", 1000}};
    QTest::newRow("settings, 4 KiB in 4.5 s") << quick << 0x1000 << 4500 << 0;
    QTest::newRow("settings, 2 KiB in 4.5 s") << quick << 0x800 << 4500 << timeout;
}

void TestTargetAccessArmSim::crcTimeLimitGrowsWithTheBytes()
{
    QFETCH(SettingValues, settings);
    QFETCH(int, bytes);
    QFETCH(int, runMs);
    QFETCH(int, status);
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("engine.ini")), QSettings::IniFormat);
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        store.setValue(it.key(), it.value());

    auto target = make(partPack());
    target->setAlgorithmTimeLimits(AlgorithmTimeLimits::fromSettings(store));
    target->setElapsedClock(std::make_unique<RunTakesClock>(runMs));
    QCOMPARE(target->connectTarget(kConnectHalted, QVersionNumber()), 0);
    MemoryManager image = Packs::image(pattern(bytes));
    bool equal = false;
    QCOMPARE(target->verifyChip(&image, &equal, 0), status);
}

QTEST_GUILESS_MAIN(TestTargetAccessArmSim)
#include "tst_targetaccessarmsim.moc"
