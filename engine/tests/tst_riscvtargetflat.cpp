// A RISC-V part through the engine's flat functions, as a host program drives it: the engine
// finds the simulated probe on loopback, builds the RISC-V target from the part's pack and
// debugs and programs the part behind port 10, its flash through the part's RAM algorithm. The
// probe's packet log shows the bytes, the simulated part what they did.

#include "target/targetaccessfactory.h"
#include "base/lastproblem.h"
#include "targetfamilies.h"
#include "enginedebuglines.h"
#include "flathost.h"
#include "halvane.h"
#include "halvaneflat.h"
#include "halvaneinterface.h"
#include "logcapture.h"
#include "memorybuffer.h"
#include "memorymanager.h"
#include "riscv/target/ramalgorithminterface.h"
#include "riscv/dm/riscv_registers.h"
#include "riscv/target/targetaccessriscv.h"
#include "riscvsimpart.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testbytes.h"
#include "testpacks.h"

#include "simbus.h"
#include "simriscvadaptercommands.h"
#include "simriscvhart.h"
#include "simriscvpartdescription.h"
#include "simriscvtarget.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cstring>

namespace {

const char *const kPart = "SIMRV32-64";
// A part whose pack differs from the simulated part's pack in its identity check.
const char *const kOtherValue = "SIMRV32-OTHER";
const char *const kMaskless = "SIMRV32-NOMASK";
// Packs of the same part that differ in what the programming reads from them.
const char *const kSmallRam = "SIMRV32-SMALLRAM";
const char *const kSectors = "SIMRV32-SECTORS";
const char *const kNeverReturns = "SIMRV32-NORETURN";
const char *const kTinyFlash = "SIMRV32-TINY";
const char *const kBadAlgorithm = "SIMRV32-BADALGO";
// A part of the vendor whose flash security byte at CODE offset 0x40C reads with bit 0 cleared.
const char *const kSecurityByte = "SIMRV32-SECBYTE";

const char *const kAlgorithm = "simrv32_algo.bin";
const char *const kAlgorithmNeverReturns = "simrv32_algo_noreturn.bin";
const char *const kAlgorithmBroken = "simrv32_algo_broken.bin";

// The test firmware: Intel HEX made by llvm-objcopy, and the same bytes as a flat binary made by
// it from the same ELF file.
const QString kFirmwareHex = QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/firmware/app.hex");
const QString kFirmwareBin = QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/firmware/app.bin");

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFlashSize = 0x10000;
constexpr uint32_t kRamEnd = 0x20005000;

// Operation option "Verify Type": 0 CRC by the algorithm, 1 read back.
constexpr int kOperationOptions = 1;
constexpr uint32_t kVerifyTypeOption = 1;
constexpr uint32_t kVerifyCrc = 0;
constexpr uint32_t kVerifyReadback = 1;
// Operation option "Erase Type": 0 mass erase, 2 sector erase.
constexpr uint32_t kEraseTypeOption = 0;
constexpr uint32_t kMassErase = 0;
constexpr uint32_t kSectorErase = 2;

// Intel HEX of the bytes at their flash offsets, one record each run.
using FlashBytes = QList<QPair<int, QByteArray>>;
QByteArray flashBytesHex(const FlashBytes &runs)
{
    QByteArray hex = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
    for (const auto &[offset, bytes] : runs) {
        for (int at = 0; at < bytes.size(); at += 16)
            hex += LoopbackHost::hexRecord(0, uint16_t(offset + at), bytes.mid(at, 16));
    }
    return hex + LoopbackHost::hexRecord(1, 0, QByteArray());
}

// The facade's own failure codes of the operations.
constexpr int kMassEraseFailed = 60;

QByteArray readFile(const QString &name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(name));
    return file.readAll();
}

QByteArray algorithmImage(const char *name)
{
    return readFile(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/flashalgo/")
                    + QLatin1String(name));
}

uint32_t descriptorWord(const QByteArray &image, int fileOffset)
{
    return qFromLittleEndian<uint32_t>(image.constData() + fileOffset);
}

// Builds the RISC-V target as the engine does, with the algorithm runner on a clock the test
// moves: every reading advances it by the test's step.
class ClockedRiscvFactory : public TargetAccessFactory
{
public:
    explicit ClockedRiscvFactory(std::function<void(TargetAccessRISCV *)> made)
        : m_made(std::move(made))
    { }
    TargetAccess *create(QString, QString mcuName) override
    {
        auto *target = new TargetAccessRISCV(mcuName);
        m_made(target);
        return target;
    }

private:
    std::function<void(TargetAccessRISCV *)> m_made;
};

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

    void hexImageLandsInFlash_data();
    void hexImageLandsInFlash();
    void flippedFlashByteFailsBothVerifies();
    void verifyLeavesTheCallersImageAsItIs();
    void partWithoutFlashWhereThePackSays_data();
    void partWithoutFlashWhereThePackSays();
    void sectorEraseKeepsTheSectorAfterTheImage();
    void sectorEraseKeepsTheSectorsTheImageDoesNotHold_data();
    void sectorEraseKeepsTheSectorsTheImageDoesNotHold();
    void writeSkipsTheChunksOfErasedWords();
    void neverReturningAlgorithmTimesOut();
    void algorithmHaltingElsewhereFails();
    void invalidAlgorithmRunsNothing_data();
    void invalidAlgorithmRunsNothing();
    void unusableAlgorithmFileRefusesThePart_data();
    void unusableAlgorithmFileRefusesThePart();
    void sectionUnderSixteenBytesReadsAndVerifies();
    void frozenProbeAtTheConnectIsNamedAfterOneWait_data();
    void frozenProbeAtTheConnectIsNamedAfterOneWait();
    void probeLostBetweenTwoCalls();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    bool writePack(const QJsonObject &pack) { return FlatHost::writePack(m_dir, pack); }
    bool waitHalted();
    uint32_t pc();
    template<typename F> auto withPart(F f) { return m_riscv->withTarget(f); }
    QString packsDir() const
    {
        return path(FlatHost::kPacks);
    }
    QJsonObject packVariant(const char *name, const QString &key, const QJsonValue &value) const;
    int verify(uint32_t verifyType, bool *verified, const QString &imageFile = kFirmwareHex);
    QByteArray flash()
    {
        return withPart([](SimRiscvTarget &t) { return t.flashContents(); });
    }
    QList<QByteArray> adapterRequests() const;

    QTemporaryDir m_dir;
    QJsonObject m_pack;
    SimRiscvPartDescription m_part;
    SimProbeLink m_link;
    std::shared_ptr<SimRiscvAdapterCommands> m_riscv;
    // The target the engine made last, and the clock of its algorithm runner.
    TargetAccessRISCV *m_target = nullptr;
    qint64 m_now = 0;
    qint64 m_clockStepMs = 1;
};

QJsonObject TestRiscvTargetFlat::packVariant(const char *name, const QString &key,
                                             const QJsonValue &value) const
{
    QJsonObject pack = m_pack;
    pack[QStringLiteral("Name")] = QLatin1String(name);
    pack[key] = value;
    return pack;
}

int TestRiscvTargetFlat::verify(uint32_t verifyType, bool *verified, const QString &imageFile)
{
    const int set = TargetOptionSetValue(kOperationOptions, kVerifyTypeOption, verifyType);
    if (set != 0)
        return set;
    *verified = !*verified;
    // The engine takes the type from the operation option, not from the argument.
    return VerifyChip(qPrintable(imageFile), verified, 7);
}

// The adapter commands the probe received, without the lead byte of queued packets.
QList<QByteArray> TestRiscvTargetFlat::adapterRequests() const
{
    QList<QByteArray> sent;
    for (const QByteArray &packet : m_link.requests())
        sent << (packet.startsWith('\xA1') ? packet.mid(1) : packet);
    return sent;
}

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

    for (const char *name : {kAlgorithm, kAlgorithmNeverReturns})
        QVERIFY(TestPacks::writeRaw(packsDir() + QLatin1String(name), algorithmImage(name)));
    QVERIFY(writePack(packVariant(kSmallRam, QStringLiteral("RAM Size"), QStringLiteral("2000"))));
    QVERIFY(writePack(
            packVariant(kSectors, QStringLiteral("Sectors"), QStringLiteral("1000[4];2000"))));
    QVERIFY(writePack(packVariant(kNeverReturns, QStringLiteral("Flash algorithm"),
                                  QLatin1String(kAlgorithmNeverReturns))));
    QVERIFY(writePack(packVariant(kTinyFlash, QStringLiteral("Flash Size"), QStringLiteral("C"))));
    QVERIFY(writePack(packVariant(kSecurityByte, QStringLiteral("Vendor"), QStringLiteral("NXP"))));

    QVERIFY2(m_link.start(SimProbeSettings(), "127.0.0.6", &error), qPrintable(error));
    // Nothing answers the broadcast: the probe is named with its own ports.
    QVERIFY(FlatHost::connectProbe(m_dir, m_link.probe(), "127.0.0.6", "127.0.0.7"));
    auto *engine = dynamic_cast<Halvane *>(InitializeHalvane(QString(), QString()));
    QVERIFY(engine);
    engine->setFactoryProvider([this](TargetArchitecture architecture) -> TargetAccessFactory * {
        if (architecture != RISCV)
            return createFamilyFactory(architecture);
        return new ClockedRiscvFactory([this](TargetAccessRISCV *target) {
            m_target = target;
            target->algorithmRunner().setClock([this] { return m_now += m_clockStepMs; });
        });
    });
}

void TestRiscvTargetFlat::init()
{
    // A fresh part for every test, behind the same probe.
    m_riscv = SimRiscvAdapterCommands::install(m_link.probe().core(), m_part);
    m_clockStepMs = 1;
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
    return FlatHost::waitForHalt(kHaltWaitMs);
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
    QCOMPARE(
            ReadMemory(address, reinterpret_cast<uint8_t *>(back.data()), uint32_t(back.size()), 0),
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
    // The reply names another command: the probe's reply is bad, not the part.
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Debug"),
             int(Status::DeviceCommunicationFailed));
    char reason[256] = {};
    QCOMPARE(GetLastProblem(reason, sizeof reason), 0);
    QCOMPARE(QString::fromUtf8(reason),
             QStringLiteral("a bad reply from the probe: reply to command 0x16 starts with 0xe9"));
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

void TestRiscvTargetFlat::hexImageLandsInFlash_data()
{
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<uint32_t>("ramEnd");
    QTest::addColumn<int>("algorithmRuns");
    // The RAM buffer holds the whole image: init and one program run for the write.
    QTest::newRow("one chunk") << QString::fromLatin1(kPart) << kRamEnd << 2;
    // 8 KiB of RAM leave 25 pages above the buffer: chunks of 0x1900, 0x1900 and 0x800 bytes.
    QTest::newRow("three chunks") << QString::fromLatin1(kSmallRam) << 0x20002000u << 4;
}

// Mass erase, write and both verifies of the committed HEX image, then the flash read back
// through the debug module.
void TestRiscvTargetFlat::hexImageLandsInFlash()
{
    QFETCH(QString, mcu);
    QFETCH(uint32_t, ramEnd);
    QFETCH(int, algorithmRuns);
    QCOMPARE(CreateTarget(mcu.toLatin1().constData()), 0);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(flash(), QByteArray(int(kFlashSize), char(0xFF)));
    bool blank = false;
    QCOMPARE(CheckChipBlank(&blank, uint8_t(kVerifyCrc)), 0);
    QVERIFY(blank);

    const QByteArray firmware = readFile(kFirmwareBin);
    QCOMPARE(firmware.size(), 0x4000);
    m_link.probe().packetLog().clear();
    QCOMPARE(WriteChip(qPrintable(kFirmwareHex), 0), 0);
    QCOMPARE(flash(), firmware + QByteArray(int(kFlashSize) - firmware.size(), char(0xFF)));

    // Each run starts at the descriptor's entry with sp at the end of RAM, gp from the word at
    // 0x528 and ra at the return address.
    const QByteArray algorithm = algorithmImage(kAlgorithm);
    QByteArray start = hex("84");
    for (uint32_t word : {descriptorWord(algorithm, 0x508), ramEnd,
                          descriptorWord(algorithm, 0x528), descriptorWord(algorithm, 0x514)}) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(word, bytes.data());
        start += bytes;
    }
    const QList<QByteArray> sent = adapterRequests();
    QCOMPARE(sent.count(start), algorithmRuns);
    QCOMPARE(std::count_if(sent.cbegin(), sent.cend(),
                           [](const QByteArray &p) { return p.startsWith('\x84'); }),
             algorithmRuns);

    bool verified = false;
    QCOMPARE(verify(kVerifyCrc, &verified), 0);
    QVERIFY(verified);
    QCOMPARE(verify(kVerifyReadback, &verified), 0);
    QVERIFY(verified);

    QByteArray back(firmware.size(), '\0');
    QCOMPARE(ReadMemory(kFlash, reinterpret_cast<uint8_t *>(back.data()), uint32_t(back.size()), 0),
             0);
    QCOMPARE(back, firmware);
    QCOMPARE(CheckChipBlank(&blank, uint8_t(kVerifyReadback)), 0);
    QVERIFY(!blank);

    // The simulated part's unlock lifts its protection by erasing the whole flash.
    QCOMPARE(m_target->unlockTarget(), 0);
    QCOMPARE(flash(), QByteArray(int(kFlashSize), char(0xFF)));
    QCOMPARE(DisconnectFromTarget(), 0);
}

// One byte changed behind the engine's back: neither the algorithm's CRC nor the read-back
// finds the image in flash any more.
void TestRiscvTargetFlat::flippedFlashByteFailsBothVerifies()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(WriteChip(qPrintable(kFirmwareHex), 0), 0);
    const uint32_t flipped = kFlash + 0x2345;
    withPart([flipped](SimRiscvTarget &t) {
        SimBus::Memory *flashMemory = t.bus().memoryAt(flipped);
        flashMemory->data[flipped - flashMemory->base] ^= 0x10;
        t.bus().notifyContentsChanged(flipped, 1);
        return true;
    });

    bool verified = true;
    QCOMPARE(verify(kVerifyCrc, &verified), 0);
    QVERIFY(!verified);
    const EngineDebugLines debugLines;
    LogCapture capture;
    QCOMPARE(verify(kVerifyReadback, &verified), 0);
    QVERIFY(!verified);
    QVERIFY(capture.texts(QStringLiteral("coredll"), QtDebugMsg)
                    .contains(QStringLiteral("Verify failed at address 8002345")));
}

// On a part whose flash security byte reads with bit 0 cleared, a verify compares that byte so,
// in a copy of its own: the flash holds the byte cleared, the caller's image has it set, the
// verify finds them equal and the caller's image keeps its byte, as a later save writes it.
void TestRiscvTargetFlat::verifyLeavesTheCallersImageAsItIs()
{
    QCOMPARE(CreateTarget(kSecurityByte), 0);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    QCOMPARE(TargetOptionSetValue(kOperationOptions, kEraseTypeOption, kMassErase), 0);
    QCOMPARE(TargetOptionSetValue(kOperationOptions, kVerifyTypeOption, kVerifyCrc), 0);
    QCOMPARE(EraseChipMass(), 0);
    QByteArray firmware = readFile(kFirmwareBin);
    QCOMPARE(firmware.at(0x40C) & 1, 0);
    QCOMPARE(WriteChip(qPrintable(kFirmwareHex), 0), 0);

    firmware[0x40C] = char(firmware.at(0x40C) | 1);
    MemoryManager image{QString::fromLatin1(kSecurityByte)};
    image.addToMemory(&firmware, kFlash);
    QVERIFY(image.getBuffer(CODE));
    const QByteArray loaded = image.getBuffer(CODE)->getData();
    bool equal = false;
    QCOMPARE(InitializeHalvane(QString(), QString())->VerifyChip(&image, &equal, 0), 0);
    QVERIFY(equal);
    QCOMPARE(quint8(image.getBuffer(CODE)->getData().at(0x40C)), quint8(firmware.at(0x40C)));
    QCOMPARE(image.getBuffer(CODE)->getData(), loaded);
}

void TestRiscvTargetFlat::partWithoutFlashWhereThePackSays_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("write") << "WriteChip" << int(Status::WriteFailed)
                           << "the flash algorithm reported error 2 programming 64 pages at "
                              "0x08000000";
    QTest::newRow("sector erase")
            << "EraseChipBySector" << int(Status::SectorEraseFailed)
            << "the flash algorithm reported error 2 erasing the sector at offset 0x00000000 of "
               "the flash";
    // The read-back finds nothing at the pack's flash: the flash was not compared, so it is not
    // said to differ.
    QTest::newRow("read-back verify")
            << "VerifyChip" << int(Status::ReadFailed)
            << "the verify could not read the flash: reading 4096 bytes at 0x08000000 failed";
}

// The part behind the probe has its flash at 0 and nothing at the pack's 0x08000000: its flash
// controller refuses every page and sector the algorithm asks for there. Nothing reports
// success that the part did not do, and the reason says what failed.
void TestRiscvTargetFlat::partWithoutFlashWhereThePackSays()
{
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QString, reason);
    SimRiscvPartDescription part = m_part;
    part.common.flash.base = 0;
    m_riscv = SimRiscvAdapterCommands::install(m_link.probe().core(), part);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    int result = -1;
    if (call == QLatin1String("WriteChip")) {
        result = WriteChip(qPrintable(kFirmwareHex), 0);
    } else if (call == QLatin1String("EraseChipBySector")) {
        result = EraseChipBySector(qPrintable(kFirmwareHex));
    } else {
        bool verified = true;
        result = verify(kVerifyReadback, &verified);
        QVERIFY(!verified);
    }
    QCOMPARE(result, status);
    char text[256] = {};
    QCOMPARE(GetLastProblem(text, sizeof text), 0);
    QCOMPARE(QString::fromUtf8(text), reason);
    QCOMPARE(flash(), QByteArray(int(kFlashSize), char(0xFF)));
}

// "1000[4];2000": an image of 0x4000 bytes covers the four 4 KiB sectors exactly. Erasing by
// sector takes those four and leaves the 8 KiB sector at 0x4000 as it was.
void TestRiscvTargetFlat::sectorEraseKeepsTheSectorAfterTheImage()
{
    SimRiscvPartDescription part = m_part;
    part.common.flashSectors = {{0x1000, 4}, {0x2000, 6}};
    m_riscv = SimRiscvAdapterCommands::install(m_link.probe().core(), part);
    QCOMPARE(CreateTarget(kSectors), 0);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(WriteChip(qPrintable(kFirmwareHex), 0), 0);
    const QByteArray next = pattern(0x100);
    QCOMPARE(CreateMemBuffer(), 0);
    QCOMPARE(AddToMemBuffer(kFlash + 0x4000, next.constData(), uint32_t(next.size())), 0);
    QCOMPARE(DownloadMemBufferToTarget(0), 0);
    QCOMPARE(flash().mid(0x4000, next.size()), next);

    QCOMPARE(EraseChipBySector(qPrintable(kFirmwareHex)), 0);
    const QByteArray after = flash();
    QCOMPARE(after.left(0x4000), QByteArray(0x4000, char(0xFF)));
    QCOMPARE(after.mid(0x4000, next.size()), next);
}

void TestRiscvTargetFlat::sectorEraseKeepsTheSectorsTheImageDoesNotHold_data()
{
    QTest::addColumn<uint32_t>("verifyType");
    QTest::addColumn<FlashBytes>("image");
    // The sectors (of 1 KiB) that hold the image's data, by flash offset and size.
    QTest::addColumn<QList<QPair<int, int>>>("held");
    const FlashBytes high = {{0x8000, QByteArray::fromHex("a55a0ff0")}};
    const FlashBytes astride = {{0x83FF, QByteArray::fromHex("5a")},
                                {0x8400, QByteArray::fromHex("a5")}};
    QTest::newRow("4 bytes high, CRC")
            << kVerifyCrc << high << QList<QPair<int, int>>{{0x8000, 0x400}};
    QTest::newRow("4 bytes high, read back")
            << kVerifyReadback << high << QList<QPair<int, int>>{{0x8000, 0x400}};
    QTest::newRow("a byte each side of a sector border, CRC")
            << kVerifyCrc << astride << QList<QPair<int, int>>{{0x8000, 0x800}};
    QTest::newRow("two sectors apart, read back")
            << kVerifyReadback
            << FlashBytes{{0x0404, QByteArray(4, '\x11')}, {0x0FFC, QByteArray(4, '\x22')}}
            << QList<QPair<int, int>>{{0x0400, 0x400}, {0x0C00, 0x400}};
}

// A part holding a whole image takes a small one by sector erase: the sectors that hold the
// small image's data are erased and written as the image has them, every other byte of the flash
// keeps what it held, and the verify says so.
void TestRiscvTargetFlat::sectorEraseKeepsTheSectorsTheImageDoesNotHold()
{
    QFETCH(uint32_t, verifyType);
    QFETCH(FlashBytes, image);
    using Sectors = QList<QPair<int, int>>;
    QFETCH(Sectors, held);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    const FlatHost::OperationOptionsKept kept({kEraseTypeOption, kVerifyTypeOption});
    QCOMPARE(TargetOptionSetValue(kOperationOptions, kEraseTypeOption, kMassErase), 0);
    QCOMPARE(TargetOptionSetValue(kOperationOptions, kVerifyTypeOption, verifyType), 0);
    const QByteArray whole = pattern(int(kFlashSize), 31, 7);
    const QString wholeFile = path(QStringLiteral("whole.hex"));
    QVERIFY(TestPacks::writeRaw(wholeFile, flashBytesHex({{0, whole}})));
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(WriteChip(qPrintable(wholeFile), 0), 0);
    QCOMPARE(flash(), whole);

    const QString file = path(QStringLiteral("small.hex"));
    QVERIFY(TestPacks::writeRaw(file, flashBytesHex(image)));
    QCOMPARE(TargetOptionSetValue(kOperationOptions, kEraseTypeOption, kSectorErase), 0);
    QCOMPARE(EraseChipBySector(qPrintable(file)), 0);
    QCOMPARE(WriteChip(qPrintable(file), 0), 0);
    bool verified = false;
    QCOMPARE(VerifyChip(qPrintable(file), &verified, verifyType), 0);
    QVERIFY(verified);

    QByteArray expected = whole;
    for (const auto &[offset, size] : std::as_const(held))
        expected.replace(offset, size, QByteArray(size, char(0xFF)));
    for (const auto &[offset, bytes] : std::as_const(image))
        expected.replace(offset, bytes.size(), bytes);
    const QString difference = FlatHost::firstDifference(flash(), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// An image with data in its first and last bytes and erased words between: the algorithm
// programs the two chunks that hold data and no other, as the probe's algorithm starts count.
void TestRiscvTargetFlat::writeSkipsTheChunksOfErasedWords()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    const FlatHost::OperationOptionsKept kept({kEraseTypeOption});
    // After a mass erase the image is programmed as one, erased words and all.
    QCOMPARE(TargetOptionSetValue(kOperationOptions, kEraseTypeOption, kMassErase), 0);
    QCOMPARE(EraseChipMass(), 0);
    const QByteArray first = pattern(16);
    const QByteArray last = pattern(16, 7, 3);
    const QString file = path(QStringLiteral("ends.hex"));
    QVERIFY(TestPacks::writeRaw(file, flashBytesHex({{0, first}, {int(kFlashSize) - 16, last}})));
    m_link.probe().packetLog().clear();
    QCOMPARE(WriteChip(qPrintable(file), 0), 0);
    const uint32_t chunk = m_target->algorithmRunner().algorithm().bufferCapacity();
    QVERIFY2(chunk > 0 && chunk < kFlashSize / 2, qPrintable(QString::number(chunk)));
    const QList<QByteArray> sent = adapterRequests();
    const auto starts = std::count_if(sent.cbegin(), sent.cend(),
                                      [](const QByteArray &p) { return p.startsWith('\x84'); });
    // The init run of the algorithm's load, then one program run for each end.
    QCOMPARE(int(starts), 3);
    QByteArray expected(int(kFlashSize), char(0xFF));
    expected.replace(0, first.size(), first);
    expected.replace(int(kFlashSize) - last.size(), last.size(), last);
    QCOMPARE(flash(), expected);
}

// The algorithm spins for ever: the run ends when its time limit has passed on the runner's
// clock, here one that moves a second per reading.
void TestRiscvTargetFlat::neverReturningAlgorithmTimesOut()
{
    QCOMPARE(CreateTarget(kNeverReturns), 0);
    QVERIFY(m_target);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    m_clockStepMs = 1000;
    const qint64 before = m_now;
    LastProblem::clear();
    QCOMPARE(m_target->eraseChipMass(), 254);
    QVERIFY(m_now - before > RamAlgorithmInterface::kEraseLimitMs);
    // It never returns from its init command, which every operation runs first; the reason
    // says so, as on ARM.
    QCOMPARE(LastProblem::text(),
             QStringLiteral("the flash algorithm did not stop within %1 ms running its init "
                            "command")
                     .arg(RamAlgorithmInterface::kEraseLimitMs));
    // The hart is left where the time-out found it.
    QVERIFY(!withPart([](SimRiscvTarget &t) { return t.hart().isHalted(); }));
}

// The entry is an ebreak below the descriptor: the hart halts at once, not at the return
// address, and the run fails although the hart halted within its time.
void TestRiscvTargetFlat::algorithmHaltingElsewhereFails()
{
    constexpr int kStrayOffset = 0x4FC;
    QByteArray image = algorithmImage(kAlgorithm);
    const uint32_t load = descriptorWord(image, 0x500);
    qToLittleEndian<uint32_t>(0x00100073, image.data() + kStrayOffset); // ebreak
    qToLittleEndian<uint32_t>(load + kStrayOffset, image.data() + 0x508);
    QVERIFY(TestPacks::writeRaw(packsDir() + QLatin1String(kAlgorithmBroken), image));
    QVERIFY(writePack(packVariant(kBadAlgorithm, QStringLiteral("Flash algorithm"),
                                  QLatin1String(kAlgorithmBroken))));
    QCOMPARE(CreateTarget(kBadAlgorithm), 0);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    m_link.probe().packetLog().clear();

    QTest::ignoreMessage(QtWarningMsg,
                         "The flash algorithm stopped at 0x200004fc, not at its return address "
                         "0x20000008");
    QCOMPARE(m_target->eraseChipMass(), 1);
    // Where it stopped is read from dpc before the step after the halt.
    const QList<QByteArray> sent = adapterRequests();
    const auto started = std::find_if(sent.cbegin(), sent.cend(),
                                      [](const QByteArray &p) { return p.startsWith('\x84'); });
    QVERIFY(started != sent.cend());
    const qsizetype dpcRead = sent.indexOf(hex("80 b1 07 00 00"), started - sent.cbegin());
    QVERIFY(dpcRead > 0);
    QCOMPARE(sent.indexOf(hex("86 01 00"), dpcRead), dpcRead + 2);
}

void TestRiscvTargetFlat::invalidAlgorithmRunsNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("wordOffset");
    QTest::addColumn<uint32_t>("word");
    QTest::addColumn<QString>("problem");
    QTest::newRow("not marked valid")
            << QString::fromLatin1(kAlgorithmBroken) << 0x520 << 0u << "not marked valid";
    QTest::newRow("loaded into flash")
            << QString::fromLatin1(kAlgorithmBroken) << 0x500 << kFlash << "does not fit";
    QTest::newRow("return address outside the image")
            << QString::fromLatin1(kAlgorithmBroken) << 0x514 << kRamEnd - 4 << "return address";
}

// An algorithm file that is not there, or a usable image named by a path beside the pack
// directory rather than in it, refuses the part when it is made, with the reason and before the
// probe is asked anything: both were once found only when the first operation loaded it.
void TestRiscvTargetFlat::unusableAlgorithmFileRefusesThePart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no file") << QStringLiteral("absent_algo.bin")
                             << "its \"Flash algorithm\" file %1absent_algo.bin is missing";
    QTest::newRow("outside the pack directory")
            << QStringLiteral("../outside.bin")
            << "\"Flash algorithm\" \"../outside.bin\" is not the name of a file beside the pack";
    // Once made and connected, and found out only at the first erase.
    QTest::newRow("none named") << QString()
                                << "it names no \"Flash algorithm\" file, and the part is "
                                   "programmed through one";
    QTest::newRow("an empty file")
            << QStringLiteral("empty_algo.bin")
            << "its \"Flash algorithm\" file %1empty_algo.bin is unusable: the image of 0 bytes "
               "holds no descriptor (it needs 1344)";
    QTest::newRow("too short for its descriptor")
            << QStringLiteral("short_algo.bin")
            << "its \"Flash algorithm\" file %1short_algo.bin is unusable: the image of 256 "
               "bytes holds no descriptor (it needs 1344)";
}

void TestRiscvTargetFlat::unusableAlgorithmFileRefusesThePart()
{
    QFETCH(QString, file);
    QFETCH(QString, problem);
    QVERIFY(TestPacks::writeRaw(packsDir() + QLatin1String("../outside.bin"),
                                algorithmImage(kAlgorithm)));
    QVERIFY(TestPacks::writeRaw(packsDir() + QLatin1String("empty_algo.bin"), QByteArray()));
    QVERIFY(TestPacks::writeRaw(packsDir() + QLatin1String("short_algo.bin"),
                                algorithmImage(kAlgorithm).left(0x100)));
    QVERIFY(writePack(packVariant(kBadAlgorithm, QStringLiteral("Flash algorithm"), file)));
    m_link.probe().packetLog().clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be used")));
    QCOMPARE(CreateTarget(kBadAlgorithm), 63);
    char text[4096] = {};
    QCOMPARE(GetLastProblem(text, sizeof text), 0);
    if (problem.contains(QLatin1String("%1")))
        problem = problem.arg(packsDir());
    QCOMPARE(QString::fromUtf8(text),
             QStringLiteral("the MCU pack %1%2.json cannot be used: %3")
                     .arg(packsDir(), QLatin1String(kBadAlgorithm), problem));
    QCOMPARE(m_link.requests(), QList<QByteArray>());
}

// An algorithm whose descriptor cannot run in the part's RAM refuses the part when it is made,
// with what is wrong with it: no packet at all reaches the probe, then or in the operations
// after it, which fail with their own codes. It was once made and connected, and refused only
// by the first operation that loaded it.
void TestRiscvTargetFlat::invalidAlgorithmRunsNothing()
{
    QFETCH(QString, file);
    QFETCH(int, wordOffset);
    QFETCH(uint32_t, word);
    QFETCH(QString, problem);
    QByteArray broken = algorithmImage(kAlgorithm);
    qToLittleEndian(word, broken.data() + wordOffset);
    QVERIFY(TestPacks::writeRaw(packsDir() + QLatin1String(kAlgorithmBroken), broken));
    QVERIFY(writePack(packVariant(kBadAlgorithm, QStringLiteral("Flash algorithm"), file)));
    const QByteArray flashBefore = flash();
    m_link.probe().packetLog().clear();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be used")));
    QCOMPARE(CreateTarget(kBadAlgorithm), 63);
    char text[4096] = {};
    QCOMPARE(GetLastProblem(text, sizeof text), 0);
    const QString refusal = QStringLiteral("the MCU pack %1%2.json cannot be used: its \"Flash "
                                           "algorithm\" file %1%3 is unusable: ")
                                    .arg(packsDir(), QLatin1String(kBadAlgorithm), file);
    QVERIFY2(QString::fromUtf8(text).startsWith(refusal), text);
    QVERIFY2(QString::fromUtf8(text).contains(problem), text);
    QCOMPARE(EraseChipMass(), kMassEraseFailed);
    QCOMPARE(m_link.requests(), QList<QByteArray>());
    QCOMPARE(flash(), flashBefore);
}

// A CODE section of 12 bytes: read and read-back verify go in 1-byte parts and end.
void TestRiscvTargetFlat::sectionUnderSixteenBytesReadsAndVerifies()
{
    // The firmware's first 12 bytes, which fill the part's flash.
    const QByteArray firmware = readFile(kFirmwareBin).left(12);
    const QString tinyHex = path(QStringLiteral("tiny.hex"));
    QFile hex(tinyHex);
    QVERIFY(hex.open(QIODevice::WriteOnly));
    hex.write(LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"))
              + LoopbackHost::hexRecord(0, 0, firmware) + LoopbackHost::hexRecord(1, 0, {}));
    hex.close();
    QCOMPARE(CreateTarget(kTinyFlash), 0);
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(WriteChip(qPrintable(tinyHex), 0), 0);
    QCOMPARE(flash().left(12), firmware);

    HalvaneInterface *engine = InitializeHalvane(QString(), QString());
    MemoryManager image{QString::fromLatin1(kTinyFlash)};
    QCOMPARE(engine->ReadChip(&image), 0);
    QCOMPARE(image.getBuffer(CODE)->getData(), firmware);

    m_link.probe().packetLog().clear();
    bool verified = false;
    QCOMPARE(verify(kVerifyReadback, &verified, tinyHex), 0);
    QVERIFY(verified);
}

// A probe that takes the requests of the target connect and answers none: the connect fails
// after its first unanswered exchange, named as the probe that does not answer, with nothing
// more sent and the link not closed by a resync that would wait for it again.
void TestRiscvTargetFlat::frozenProbeAtTheConnectIsNamedAfterOneWait_data()
{
    QTest::addColumn<QByteArray>("programmingType");
    QTest::newRow("debug") << QByteArray("Debug");
    QTest::newRow("regular") << QByteArray("Regular");
}

void TestRiscvTargetFlat::frozenProbeAtTheConnectIsNamedAfterOneWait()
{
    QFETCH(QByteArray, programmingType);
    const FlatHost::FrozenProbeCall call
            = FlatHost::callWithProbeFrozen(m_link.probe(), SimProbeLink::kNoReplyWaitMs, [&] {
                  return ConnectToTarget("RISCV_JTAG", "Normal", programmingType.constData());
              });
    QVERIFY2(call.namedAfterOneWait(), qPrintable(call.toString()));
}

// The probe closes its link right after the erase answered, as a probe switched off as the erase
// ends does: the write meets the closed link at its first exchange and reports the link's
// failure, as does the disconnect from the target; a new connect reaches the probe again.
void TestRiscvTargetFlat::probeLostBetweenTwoCalls()
{
    QCOMPARE(ConnectToTarget("RISCV_JTAG", "Normal", "Regular"), 0);
    QCOMPARE(EraseChipMass(), 0);
    QVERIFY(FlatHost::closeLinksBetweenCalls(m_link.probe()));
    QCOMPARE(WriteChip(qPrintable(kFirmwareHex), 0), int(Status::DeviceConnectFailed));
    QCOMPARE(DisconnectFromTarget(), int(Status::DeviceConnectFailed));
    QCOMPARE(flash(), QByteArray(int(kFlashSize), char(0xFF)));
    QCOMPARE(ConnectDevice(1), 0);
}

QTEST_GUILESS_MAIN(TestRiscvTargetFlat)
#include "tst_riscvtargetflat.moc"
