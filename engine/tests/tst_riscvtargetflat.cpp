// A RISC-V part through the engine's flat functions, as a host program drives it: the engine
// finds the simulated probe on loopback, builds the RISC-V target from the part's pack and
// debugs the part behind port 10. The probe's packet log shows the bytes, the simulated part
// what they did.

#include "flathost.h"
#include "halvaneflat.h"
#include "halvaneinterface.h"
#include "memorybuffer.h"
#include "memorymanager.h"
#include "logcapture.h"
#include "riscv/riscv_registers.h"
#include "riscvsimpart.h"
#include "simprobelink.h"
#include "testbytes.h"
#include "testpacks.h"

#include "simbus.h"
#include "simriscvadaptercommands.h"
#include "simriscvhart.h"
#include "simriscvpartdescription.h"
#include "simriscvtarget.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>

namespace {

const char *const kPart = "SIMRV32-64";
// A part whose pack differs from the simulated part's pack in its identity check.
const char *const kOtherValue = "SIMRV32-OTHER";
const char *const kMaskless = "SIMRV32-NOMASK";

using namespace RiscvSimPart;
constexpr uint32_t kX5 = 5;

constexpr int kHaltWaitMs = 3000;

} // namespace

class TestRiscvTargetFlat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void debugConnectHoldsResetAndHaltsAtTheVector();
    void memoryRoundTripAndUnmappedWrite();
    void registersWriteAndReadBack();
    void breakpointStopsTheRunningHart();
    void identityCheck_data();
    void identityCheck();
    void idCodeWithWrongEchoFailsTheConnect();
    void readChipReadsTheFlash();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool writePack(const QJsonObject &pack) { return FlatHost::writePack(m_dir, pack); }
    bool waitHalted();
    uint32_t pc();
    template<typename F> auto withPart(F f) { return m_riscv->withTarget(f); }

    QTemporaryDir m_dir;
    QJsonObject m_pack;
    SimRiscvPartDescription m_part;
    SimProbeLink m_link;
    std::shared_ptr<SimRiscvAdapterCommands> m_riscv;
};

void TestRiscvTargetFlat::initTestCase()
{
    QVERIFY(m_dir.isValid());
    FlatHost::useDirectory(m_dir);

    QString error;
    QVERIFY2(SimRiscvPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), m_part,
                     &error),
             qPrintable(error));
    QFile source(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/packs/SIMRV32-64.json"));
    QVERIFY(source.open(QIODevice::ReadOnly));
    m_pack = QJsonDocument::fromJson(source.readAll()).object();
    QCOMPARE(m_pack.value(QStringLiteral("Name")).toString(), QLatin1String(kPart));
    QVERIFY(writePack(m_pack));

    QJsonObject other = m_pack;
    other[QStringLiteral("Name")] = QLatin1String(kOtherValue);
    QJsonObject identity = other.value(QStringLiteral("MCU ID")).toObject();
    identity[QStringLiteral("value")] = QStringLiteral("0x52560133");
    other[QStringLiteral("MCU ID")] = identity;
    QVERIFY(writePack(other));
    QJsonObject maskless = other;
    maskless[QStringLiteral("Name")] = QLatin1String(kMaskless);
    identity.remove(QStringLiteral("mask"));
    maskless[QStringLiteral("MCU ID")] = identity;
    QVERIFY(writePack(maskless));

    QVERIFY2(m_link.start(SimProbeSettings(), "127.0.0.6", &error), qPrintable(error));
    // Nothing answers the broadcast: the probe is named with its own ports.
    QVERIFY(FlatHost::connectProbe(m_dir, m_link.probe(), "127.0.0.6", "127.0.0.7"));
}

void TestRiscvTargetFlat::init()
{
    // A fresh part for every test, behind the same probe.
    m_riscv = SimRiscvAdapterCommands::install(m_link.probe().core(), m_part);
    QCOMPARE(CreateTarget(kPart), 0);
    m_link.probe().packetLog().clear();
}

void TestRiscvTargetFlat::cleanup()
{
    DisconnectFromTarget();
}

void TestRiscvTargetFlat::cleanupTestCase()
{
    DisconnectDevice();
    DelphiDeInitializeHalvane();
    m_riscv.reset();
    m_link.stop();
}

bool TestRiscvTargetFlat::waitHalted()
{
    const QDeadlineTimer deadline(kHaltWaitMs);
    while (!deadline.hasExpired()) {
        bool halted = false;
        if (IsHalted(&halted) != 0)
            return false;
        if (halted)
            return true;
    }
    return false;
}

uint32_t TestRiscvTargetFlat::pc()
{
    uint32_t value = 0;
    if (ReadCoreRegister(RiscVRegisterPc, &value) != 0)
        return 0xFFFFFFFF;
    return value;
}

void TestRiscvTargetFlat::debugConnectHoldsResetAndHaltsAtTheVector()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);

    QList<QByteArray> sent;
    for (const QByteArray &packet : m_link.requests())
        sent << (packet.startsWith('\xA1') ? packet.mid(1) : packet);
    // The port is connected, the line asserted before the transport is touched and released
    // after the set-up.
    const qsizetype connected = sent.indexOf(hex("02 0a"));
    QVERIFY(connected >= 0);
    QCOMPARE(sent.at(connected + 1), hex("0a 01"));
    QCOMPARE(sent.at(connected + 2), hex("14 0a") + QByteArray(20, char(0xFF)));
    QVERIFY(sent.indexOf(hex("0a 00")) > connected + 2);

    QVERIFY(!withPart([](SimRiscvTarget &t) { return t.resetLine(); }));
    QVERIFY(withPart([](SimRiscvTarget &t) { return t.hart().isHalted(); }));
    QCOMPARE(pc(), m_part.resetVector);
    QCOMPARE(DisconnectFromTarget(), 0);
}

void TestRiscvTargetFlat::memoryRoundTripAndUnmappedWrite()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);
    const QByteArray data = pattern(4099);
    const uint32_t address = kRam + 0x1001;
    QCOMPARE(WriteMemory(address, reinterpret_cast<const uint8_t *>(data.constData()),
                         uint32_t(data.size()), 0),
             0);
    QByteArray back(data.size(), '\0');
    QCOMPARE(ReadMemory(address, reinterpret_cast<uint8_t *>(back.data()), uint32_t(back.size()),
                        0),
             0);
    QCOMPARE(back, data);
    const QByteArray inPart = withPart([&](SimRiscvTarget &t) {
        QByteArray bytes(data.size(), '\0');
        t.bus().readBytes(address, reinterpret_cast<quint8 *>(bytes.data()), quint32(bytes.size()));
        return bytes;
    });
    QCOMPARE(inPart, data);

    const uint8_t word[4] = {1, 2, 3, 4};
    QCOMPARE(WriteMemory(kUnmapped, word, sizeof word, 0), 91);
    uint8_t read[4] = {};
    QCOMPARE(ReadMemory(kUnmapped, read, sizeof read, 0), 90);
    // The failure leaves the debug module ready for the next access.
    QCOMPARE(WriteMemory(kRam, word, sizeof word, 0), 0);
    QCOMPARE(ReadMemory(kRam, read, sizeof read, 0), 0);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(read), 4), QByteArray("\1\2\3\4", 4));
}

void TestRiscvTargetFlat::registersWriteAndReadBack()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);
    QCOMPARE(WriteCoreRegister(kX5, 0x12345678), 0);
    QCOMPARE(WriteCoreRegister(RiscVRegisterPc, kLoop), 0);
    uint32_t value = 0;
    QCOMPARE(ReadCoreRegister(kX5, &value), 0);
    QCOMPARE(value, 0x12345678u);
    QCOMPARE(pc(), kLoop);
    QCOMPARE(withPart([](SimRiscvTarget &t) { return t.hart().dpc(); }), kLoop);
}

void TestRiscvTargetFlat::breakpointStopsTheRunningHart()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);
    const QByteArray code = hex(kLoopCode);
    QCOMPARE(WriteMemory(kLoop, reinterpret_cast<const uint8_t *>(code.constData()),
                         uint32_t(code.size()), 0),
             0);
    QCOMPARE(WriteCoreRegister(RiscVRegisterPc, kLoop), 0);
    const uint32_t breakpoint = kLoop + 4;
    QCOMPARE(SetBreakpoint(breakpoint, 0, 0, 0), 0);
    // Only hardware and software breakpoints exist on this family.
    QCOMPARE(SetBreakpoint(kLoop, 0, 0, 1), 94);

    QCOMPARE(RunTarget(), 0);
    QVERIFY(waitHalted());
    QCOMPARE(pc(), breakpoint);

    QCOMPARE(ClearBreakpoint(breakpoint, 0), 0);
    QCOMPARE(RunTarget(), 0);
    bool halted = true;
    QCOMPARE(IsHalted(&halted), 0);
    QVERIFY(!halted);
    QCOMPARE(HaltTarget(), 0);
    QVERIFY(waitHalted());
    const uint32_t stopped = pc();
    QVERIFY2(stopped >= kLoop && stopped < kLoop + uint32_t(code.size()),
             qPrintable(QString::number(stopped, 16)));
}

void TestRiscvTargetFlat::identityCheck_data()
{
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("warned");
    QTest::newRow("identity matches") << QString::fromLatin1(kPart) << 0 << false;
    QTest::newRow("another part") << QString::fromLatin1(kOtherValue) << 51 << false;
    // Without a mask nothing is compared: any part passes, and the engine says so.
    QTest::newRow("no mask") << QString::fromLatin1(kMaskless) << 0 << true;
}

void TestRiscvTargetFlat::identityCheck()
{
    QFETCH(QString, mcu);
    QFETCH(int, status);
    QFETCH(bool, warned);
    LogCapture capture;
    QCOMPARE(CreateTarget(mcu.toLatin1().constData()), 0);
    const QString warning = QStringLiteral("The MCU ID of %1 has no mask: every part is "
                                           "recognized as it")
                                    .arg(mcu);
    QCOMPARE(capture.texts(QStringLiteral("coredll"), QtWarningMsg).contains(warning), warned);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);
    // A reset asks the identity first.
    QCOMPARE(ResetTarget("System reset", "Enabled"), status);
}

void TestRiscvTargetFlat::idCodeWithWrongEchoFailsTheConnect()
{
    m_link.probe().core().injectFault(
            {SimFault::Kind::WrongEcho, 0, SimRequestFilter::adapterCommand(0x16), 1});
    QTest::ignoreMessage(QtCriticalMsg, "Dap id code response error.");
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 53);
    // The probe error left the part out of reset, and the next connect works.
    QVERIFY(!withPart([](SimRiscvTarget &t) { return t.resetLine(); }));
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);
}

// The whole flash comes back through the debug module, in sixteenths of the section.
void TestRiscvTargetFlat::readChipReadsTheFlash()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"), 0);
    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    MemoryManager image{QString::fromLatin1(kPart)};
    QCOMPARE(engine->ReadChip(&image), 0);
    const MemoryBuffer *read = image.getBuffer(CODE);
    QVERIFY(read);
    QCOMPARE(read->getStartAddress(), 0x08000000u);
    const QByteArray flash = withPart([](SimRiscvTarget &t) { return t.flashContents(); });
    QCOMPARE(read->getData().size(), 0x10000);
    QCOMPARE(read->getData(), flash);
}

QTEST_GUILESS_MAIN(TestRiscvTargetFlat)
#include "tst_riscvtargetflat.moc"
