// An ARM part through the engine's flat functions, as a host program drives it: the engine finds
// the simulated probe on loopback, builds the STM32 family target from the part's pack and
// erases the simulated STM32-like part with and without unlocking it first; a host's erase,
// write and verify leave each image in turn; the target's own failures come out as the engine's
// codes; a probe lost under an operation, or between two of them, comes out as its link's
// failure.

#include "enginedebuglines.h"
#include "flathost.h"
#include "halvaneflat.h"
#include "logcapture.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testpacks.h"

#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simflashcontroller.h"
#include "simpartdescription.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *const kPart = "STM32SIM64";
// The same part with a flash algorithm file too short to hold its descriptor (one that is not
// there refuses the pack when it is loaded).
const char *const kNoAlgorithm = "STM32SIM64X";
constexpr quint32 kFlash = 0x08000000;
constexpr int kFlashSize = 0x10000;
// The operation options: group 1, "Erase Type" option 0 with 0 "Mass erase" and 1 "Erase and
// unlock".
constexpr int kOperationGroup = 1;
constexpr uint32_t kEraseType = 0;
constexpr uint32_t kMassErase = 0;
constexpr uint32_t kEraseAndUnlock = 1;
constexpr uint32_t kSectorErase = 2;
// "Verify Type" option 1: 0 "CRC", 1 "Readback".
constexpr uint32_t kVerifyType = 1;
constexpr uint32_t kVerifyCrc = 0;
constexpr uint32_t kVerifyReadback = 1;
// The adapter command that gives the probe the JTAG scan chain (DAP_JTAG_Configure).
constexpr int kJtagConfigure = 0x15;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// `size` bytes of noise at the start of the flash, as Intel HEX.
QByteArray randomFlashHex(int size, quint32 seed, QByteArray &bytes)
{
    bytes = QByteArray(size, '\0');
    QRandomGenerator generator(seed);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    QByteArray hex = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
    for (int offset = 0; offset < size; offset += 16)
        hex += LoopbackHost::hexRecord(0, uint16_t(offset), bytes.mid(offset, 16));
    return hex + LoopbackHost::hexRecord(1, 0, QByteArray());
}

// Intel HEX of the bytes at their flash offsets, one record each run.
using FlashBytes = QList<QPair<int, QByteArray>>;
QByteArray flashBytesHex(const FlashBytes &runs)
{
    QByteArray hex = LoopbackHost::hexRecord(4, 0, QByteArray::fromHex("0800"));
    for (const auto &[offset, bytes] : runs)
        hex += LoopbackHost::hexRecord(0, uint16_t(offset), bytes);
    return hex + LoopbackHost::hexRecord(1, 0, QByteArray());
}

// Sectors by flash offset and size.
using Sectors = QList<QPair<int, int>>;

} // namespace

class TestArmTargetFlat : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void massEraseUnlocksAProtectedPartFirst();
    void eraseWriteVerifyLeavesEachImage_data();
    void eraseWriteVerifyLeavesEachImage();
    void sectorEraseKeepsTheSectorsTheImageDoesNotHold_data();
    void sectorEraseKeepsTheSectorsTheImageDoesNotHold();
    void unusableAlgorithmRefusesThePart();
    void partTheHostProgramsNeedsNoAlgorithm();
    void failedChunkIsTheOneNamed();
    void partWithoutFlashWhereThePackSays_data();
    void partWithoutFlashWhereThePackSays();
    void otherPartIsTakenOrRefusedByProtocolNotPurpose_data();
    void otherPartIsTakenOrRefusedByProtocolNotPurpose();
    void writeVerifyReadOnTheOtherFamilies_data();
    void writeVerifyReadOnTheOtherFamilies();
    void verifyComparesTheFlashConfigurationAsWritten();
    void unknownVendorIsUnsupported();
    void frozenProbeAtTheConnectIsNamedAfterOneWait_data();
    void frozenProbeAtTheConnectIsNamedAfterOneWait();
    void probeFrozenAtTheScanChainIsTheOneReason();
    void probeLostBetweenTwoCalls();
    // Last: it stops the probe.
    void lostProbeIsTheLinksFailure();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // The simulated part of `part`'s description behind the probe, and a programming
    // connection to it as `mcu`.
    bool connectToPart(const QString &part, const QString &mcu)
    {
        SimPartDescription description;
        QString error;
        if (!SimPartDescription::fromFile(
                    QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/%1.json").arg(part),
                    description, &error)) {
            qWarning().noquote() << error;
            return false;
        }
        m_arm = SimArmAdapterCommands::install(m_link.probe().core(), description);
        return CreateTarget(qPrintable(mcu)) == 0 && LockTargetInterface(1) == 0
                && ConnectToTarget("SWD", "Normal", "Programming") == 0;
    }
    bool writePack(const QJsonObject &pack) { return FlatHost::writePack(m_dir, pack); }
    QByteArray flash()
    {
        return m_arm->withTarget([](SimArmTarget &t) { return t.flashContents(); });
    }

    QTemporaryDir m_dir;
    SimPartDescription m_part;
    SimProbeLink m_link;
    std::shared_ptr<SimArmAdapterCommands> m_arm;
};

void TestArmTargetFlat::initTestCase()
{
    QVERIFY(m_dir.isValid());
    FlatHost::useDirectory(m_dir);

    QString error;
    QVERIFY2(SimPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"), m_part,
                     &error),
             qPrintable(error));
    QJsonObject pack = QJsonDocument::fromJson(readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                                       "/packs/STM32SIM64.json")))
                               .object();
    QVERIFY(writePack(pack));
    const QByteArray algorithm
            = readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"));
    QVERIFY(TestPacks::writeRaw(
            m_dir.filePath(FlatHost::kPacks + QStringLiteral("simstm32_algo.bin")), algorithm));
    QVERIFY(TestPacks::writeRaw(m_dir.filePath(FlatHost::kPacks + QStringLiteral("short_algo.bin")),
                                algorithm.left(0x100)));
    pack[QStringLiteral("Name")] = QLatin1String(kNoAlgorithm);
    pack[QStringLiteral("Flash algorithm")] = QStringLiteral("short_algo.bin");
    QVERIFY(writePack(pack));
    // The STM32L0- and L1-like and the Kinetis-like part, with the algorithm the latter's pack
    // names.
    for (const char *other : {"STM32L0SIM64", "STM32L1SIM64", "MK20DX64SIM7", "TM4CSIM64"})
        QVERIFY(writePack(QJsonDocument::fromJson(
                                  readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/%1.json")
                                                   .arg(QLatin1String(other))))
                                  .object()));
    QVERIFY(TestPacks::writeRaw(
            path(QStringLiteral("data/Quillforge/BriskTap/resources/packs/simcm4_algo.bin")),
            readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/flashalgo/simcm4_algo.bin"))));
    QVERIFY(TestPacks::writeRaw(path(QStringLiteral("firmware.hex")),
                                readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                        "/firmware/simstm32_firmware.hex"))));

    QVERIFY2(m_link.start(SimProbeSettings(), "127.0.0.11", &error), qPrintable(error));
    // Nothing answers the broadcast: the probe is named with its own ports.
    QVERIFY(FlatHost::connectProbe(m_dir, m_link.probe(), "127.0.0.11", "127.0.0.12"));
}

void TestArmTargetFlat::init()
{
    // A fresh part for every test, behind the same probe.
    m_arm = SimArmAdapterCommands::install(m_link.probe().core(), m_part);
}

void TestArmTargetFlat::cleanup()
{
    DisconnectFromTarget();
    LockTargetInterface(0);
}

void TestArmTargetFlat::cleanupTestCase()
{
    DisconnectDevice();
    DelphiDeInitializeHalvane();
    m_arm.reset();
    m_link.stop();
}

void TestArmTargetFlat::massEraseUnlocksAProtectedPartFirst()
{
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);
    QCOMPARE(WriteChip(qPrintable(path(QStringLiteral("firmware.hex"))), 0), 0);
    const QByteArray written = flash();
    QVERIFY(written != QByteArray(kFlashSize, char(0xFF)));
    m_arm->withTarget([](SimArmTarget &t) {
        t.flashController().setWriteProtectedRange(kFlash, kFlash + kFlashSize);
        return 0;
    });

    // The algorithm's erase fails on the protected flash and says so in its result word.
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kMassErase), 0);
    QCOMPARE(EraseChipMass(), int(Status::MassEraseFailed));
    char reason[256] = {};
    QCOMPARE(GetLastProblem(reason, sizeof reason), 0);
    QCOMPARE(QString::fromUtf8(reason),
             QStringLiteral("the flash algorithm reported error 2 erasing the chip"));
    QCOMPARE(flash(), written);

    QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kEraseAndUnlock), 0);
    QStringList commands;
    {
        EngineDebugLines debugLines;
        LogCapture log;
        QCOMPARE(EraseChipMass(), 0);
        for (const QString &text : log.texts()) {
            if (text.startsWith(QLatin1String("Flash algorithm command ")))
                commands << text.section(QLatin1Char(' '), 3, 3);
        }
    }
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    // Each load of the algorithm runs its init command first: unlock, then erase chip.
    QCOMPARE(commands, QStringList({"0", "5", "0", "3"}));
    bool blank = false;
    QCOMPARE(CheckChipBlank(&blank, 0), 0);
    QVERIFY(blank);
}

void TestArmTargetFlat::eraseWriteVerifyLeavesEachImage_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<uint32_t>("eraseType");
    QTest::addColumn<uint32_t>("verifyType");
    // Through the part's RAM flash algorithm.
    QTest::newRow("STM32, mass erase") << "simstm32" << kPart << kMassErase << kVerifyReadback;
    QTest::newRow("STM32, erase and unlock")
            << "simstm32" << kPart << kEraseAndUnlock << kVerifyCrc;
    QTest::newRow("STM32, sector erase") << "simstm32" << kPart << kSectorErase << kVerifyCrc;
    // Through the flash interface the host drives itself; its erased value is 0x00.
    QTest::newRow("STM32L0, mass erase")
            << "simstm32l0" << "STM32L0SIM64" << kMassErase << kVerifyReadback;
    QTest::newRow("STM32L0, sector erase")
            << "simstm32l0" << "STM32L0SIM64" << kSectorErase << kVerifyReadback;
    QTest::newRow("STM32L1, erase and unlock")
            << "simstm32l1" << "STM32L1SIM64" << kEraseAndUnlock << kVerifyReadback;
}

// A host's programming as the suite does it, twice with different images: erase as "Erase Type"
// says, write, verify. Flash programming only clears bits (sets them on a part erased to 0x00),
// so the second image is exact only when the erase before it worked.
void TestArmTargetFlat::eraseWriteVerifyLeavesEachImage()
{
    QFETCH(QString, part);
    QFETCH(QString, mcu);
    QFETCH(uint32_t, eraseType);
    QFETCH(uint32_t, verifyType);
    QVERIFY(connectToPart(part, mcu));
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, eraseType), 0);
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kVerifyType, verifyType), 0);

    for (const quint32 seed : {1u, 2u}) {
        QByteArray image;
        const QByteArray file = path(QStringLiteral("image%1.hex").arg(seed)).toUtf8();
        QVERIFY(TestPacks::writeRaw(QString::fromUtf8(file), randomFlashHex(0x1800, seed, image)));
        const int erased = eraseType == kSectorErase ? EraseChipBySector(file.constData())
                                                     : EraseChipMass();
        QCOMPARE(erased, 0);
        QCOMPARE(WriteChip(file.constData(), 0), 0);
        bool verified = false;
        QCOMPARE(VerifyChip(file.constData(), &verified, verifyType), 0);
        QVERIFY(verified);
        QCOMPARE(flash().left(image.size()), image);
    }
}

void TestArmTargetFlat::sectorEraseKeepsTheSectorsTheImageDoesNotHold_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<uint32_t>("verifyType");
    QTest::addColumn<char>("erased");
    QTest::addColumn<FlashBytes>("image");
    // The sectors that hold the image's data.
    QTest::addColumn<Sectors>("held");
    // STM32SIM64: four sectors of 4 KiB, one of 16 KiB from 0x4000, one of 32 KiB from 0x8000.
    const FlashBytes high = {{0x8000, QByteArray::fromHex("00112233445566778899aabbccddeeff")}};
    const FlashBytes astride = {{0x7FFF, QByteArray::fromHex("5a")},
                                {0x8000, QByteArray::fromHex("a5")}};
    QTest::newRow("STM32, 16 bytes high, CRC")
            << "simstm32" << kPart << kVerifyCrc << char(0xFF) << high << Sectors{{0x8000, 0x8000}};
    QTest::newRow("STM32, 16 bytes high, read back") << "simstm32" << kPart << kVerifyReadback
                                                     << char(0xFF) << high
                                                     << Sectors{{0x8000, 0x8000}};
    QTest::newRow("STM32, a byte each side of a sector border")
            << "simstm32" << kPart << kVerifyReadback << char(0xFF) << astride
            << Sectors{{0x4000, 0x4000}, {0x8000, 0x8000}};
    QTest::newRow("STM32, two sectors apart") << "simstm32" << kPart << kVerifyCrc << char(0xFF)
                                              << FlashBytes{{0x1004, QByteArray(4, '\x11')},
                                                            {0x3FFC, QByteArray(4, '\x22')}}
                                              << Sectors{{0x1000, 0x1000}, {0x3000, 0x1000}};
    // Pages of 128 bytes, erased to 0x00, erased and written by the host.
    QTest::newRow("STM32L0, 16 bytes high")
            << "simstm32l0" << "STM32L0SIM64" << kVerifyReadback << char(0x00) << high
            << Sectors{{0x8000, 0x80}};
    QTest::newRow("STM32L0, a byte each side of a page border")
            << "simstm32l0" << "STM32L0SIM64" << kVerifyCrc << char(0x00) << astride
            << Sectors{{0x7F80, 0x100}};
}

// A part holding a whole image takes a small one by sector erase: the sectors that hold the
// small image's data are erased and written as the image has them, every other byte of the flash
// keeps what it held, and the verify says so.
void TestArmTargetFlat::sectorEraseKeepsTheSectorsTheImageDoesNotHold()
{
    QFETCH(QString, part);
    QFETCH(QString, mcu);
    QFETCH(uint32_t, verifyType);
    QFETCH(char, erased);
    QFETCH(FlashBytes, image);
    QFETCH(Sectors, held);
    QVERIFY(connectToPart(part, mcu));
    const FlatHost::OperationOptionsKept kept({kEraseType, kVerifyType});
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kMassErase), 0);
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kVerifyType, verifyType), 0);
    QByteArray whole;
    const QByteArray wholeFile = path(QStringLiteral("whole.hex")).toUtf8();
    QVERIFY(TestPacks::writeRaw(QString::fromUtf8(wholeFile),
                                randomFlashHex(kFlashSize, 3, whole)));
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(WriteChip(wholeFile.constData(), 0), 0);
    QCOMPARE(flash(), whole);

    const QByteArray file = path(QStringLiteral("small.hex")).toUtf8();
    QVERIFY(TestPacks::writeRaw(QString::fromUtf8(file), flashBytesHex(image)));
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kSectorErase), 0);
    QCOMPARE(EraseChipBySector(file.constData()), 0);
    QCOMPARE(WriteChip(file.constData(), 0), 0);
    bool verified = false;
    QCOMPARE(VerifyChip(file.constData(), &verified, verifyType), 0);
    QVERIFY(verified);

    QByteArray expected = whole;
    for (const auto &[offset, size] : std::as_const(held))
        expected.replace(offset, size, QByteArray(size, erased));
    for (const auto &[offset, bytes] : std::as_const(image))
        expected.replace(offset, bytes.size(), bytes);
    const QString difference = FlatHost::firstDifference(flash(), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A part programmed through its pack's flash algorithm is refused when it is made if the
// algorithm cannot run, with the reason and before the probe is asked anything; the steps
// after it fail with their own codes and reach nothing. It was once made, connected and found
// out only at the erase.
void TestArmTargetFlat::unusableAlgorithmRefusesThePart()
{
    m_link.probe().packetLog().clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("cannot be used")));
    QCOMPARE(CreateTarget(kNoAlgorithm), int(Status::TargetUnsupported));
    char text[4096] = {};
    QCOMPARE(GetLastProblem(text, sizeof text), 0);
    const QString packs = m_dir.filePath(FlatHost::kPacks);
    QCOMPARE(QString::fromUtf8(text),
             QStringLiteral("the MCU pack %1%2.json cannot be used: its \"Flash algorithm\" file "
                            "%1short_algo.bin is unusable: the image of 256 bytes holds no "
                            "descriptor (it needs 1344)")
                     .arg(packs, QLatin1String(kNoAlgorithm)));
    QCOMPARE(LockTargetInterface(1), int(Status::TargetInterfaceInUse));
    QCOMPARE(EraseChipMass(), int(Status::MassEraseFailed));
    QCOMPARE(m_link.requests(), QList<QByteArray>());
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
}

// The STM32L0-like part's flash is written and erased by the host itself: its pack need name no
// algorithm, and the part is made, written and verified by reading back without one.
void TestArmTargetFlat::partTheHostProgramsNeedsNoAlgorithm()
{
    QJsonObject pack = QJsonDocument::fromJson(readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                                       "/packs/STM32L0SIM64.json")))
                               .object();
    pack[QStringLiteral("Name")] = QStringLiteral("STM32L0SIM64N");
    pack.remove(QStringLiteral("Flash algorithm"));
    QVERIFY(writePack(pack));
    QVERIFY(connectToPart(QStringLiteral("simstm32l0"), QStringLiteral("STM32L0SIM64N")));
    const FlatHost::OperationOptionsKept kept({kVerifyType});
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kVerifyType, kVerifyReadback), 0);
    QByteArray data;
    for (int i = 0; i < 0x400; ++i)
        data.append(char((i * 5 + 1) & 0xFF));
    QCOMPARE(EraseChipMass(), 0);
    QCOMPARE(CreateMemBuffer(), 0);
    QCOMPARE(AddToMemBuffer(kFlash, data.constData(), uint32_t(data.size())), 0);
    QCOMPARE(DownloadMemBufferToTarget(0), 0);
    QCOMPARE(flash().left(data.size()), data);
    bool verified = false;
    QCOMPARE(VerifyMemBuffer(&verified, kVerifyReadback), 0);
    QVERIFY(verified);
}

// The flash refuses its upper half: the chunk that reaches it fails while the chunk after it is
// written, whose data carry the check of the failed run's end. The log line of the algorithm's
// error names the chunk that failed, as the reason does, not the one after it.
void TestArmTargetFlat::failedChunkIsTheOneNamed()
{
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);
    QCOMPARE(EraseChipMass(), 0);
    m_arm->withTarget([](SimArmTarget &t) {
        t.flashController().setWriteProtectedRange(kFlash + kFlashSize / 2, kFlash + kFlashSize);
        return 0;
    });
    QByteArray whole;
    const QByteArray file = path(QStringLiteral("whole.hex")).toUtf8();
    QVERIFY(TestPacks::writeRaw(QString::fromUtf8(file), randomFlashHex(kFlashSize, 4, whole)));
    int result = -1;
    QStringList lines;
    {
        LogCapture log;
        result = WriteChip(file.constData(), 0);
        lines = log.texts(QStringLiteral("coredll"), QtWarningMsg);
    }
    QCOMPARE(result, int(Status::WriteFailed));
    char text[256] = {};
    QCOMPARE(GetLastProblem(text, sizeof text), 0);
    const QString reason = QString::fromUtf8(text);
    QVERIFY2(reason.startsWith(QLatin1String("the flash algorithm reported error")),
             qPrintable(reason));
    const QString failed = reason.section(QLatin1Char(' '), -1);
    QVERIFY2(failed.toUInt(nullptr, 16) > kFlash, qPrintable(reason));
    const QStringList reported = lines.filter(QStringLiteral("the flash algorithm reported"));
    QVERIFY2(!reported.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    for (const QString &line : reported)
        QCOMPARE(line.section(QLatin1Char(' '), -1), failed);
}

void TestArmTargetFlat::partWithoutFlashWhereThePackSays_data()
{
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<QString>("call");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    // The image goes in one chunk, as much as the algorithm's RAM buffer holds.
    QTest::newRow("write") << kPart << "WriteChip" << int(Status::WriteFailed)
                           << "the flash algorithm reported error 2 programming 18688 bytes at "
                              "0x08000000";
    QTest::newRow("write of the memory buffer")
            << kPart << "DownloadMemBufferToTarget" << int(Status::WriteFailed)
            << "the flash algorithm reported error 2 programming 256 bytes at 0x08000000";
    QTest::newRow("sector erase")
            << kPart << "EraseChipBySector" << int(Status::SectorEraseFailed)
            << "the flash algorithm reported error 2 erasing the sector at offset 0x00000000 of "
               "the flash";
    // The read-back faults: the flash was not compared, so it is not said to differ.
    QTest::newRow("read-back verify")
            << kPart << "VerifyChip" << int(Status::ReadFailed)
            << "the verify could not read the flash: reading 8192 bytes at 0x08000000 failed";
    // The host drives the flash interface itself, and the part has none where the pack says.
    QTest::newRow("write through the flash interface")
            << "STM32L0SIM64" << "WriteChip" << int(Status::WriteFailed)
            << "the flash interface at 0x40022000 could not be unlocked for programming";
}

// The part behind the probe has the same identity as the pack's but its flash at 0, and nothing
// at the pack's 0x08000000: its flash controller refuses every page and sector the algorithm asks
// for there, a read there faults, and it has no flash interface for the host to drive. Nothing
// reports success that the part did not do, and the reason says what failed.
void TestArmTargetFlat::partWithoutFlashWhereThePackSays()
{
    QFETCH(QString, mcu);
    QFETCH(QString, call);
    QFETCH(int, status);
    QFETCH(QString, reason);
    SimPartDescription description;
    QString error;
    QVERIFY2(SimPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simcm4.json"), description,
                     &error),
             qPrintable(error));
    m_arm = SimArmAdapterCommands::install(m_link.probe().core(), description);
    QCOMPARE(CreateTarget(qPrintable(mcu)), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kVerifyType, kVerifyReadback), 0);
    const QByteArray file = path(QStringLiteral("firmware.hex")).toUtf8();
    bool verified = true;
    int result = -1;
    if (call == QLatin1String("WriteChip")) {
        result = WriteChip(file.constData(), 0);
    } else if (call == QLatin1String("DownloadMemBufferToTarget")) {
        QCOMPARE(CreateMemBuffer(), 0);
        const QByteArray data(0x100, char(0x5A));
        QCOMPARE(AddToMemBuffer(kFlash, data.constData(), uint32_t(data.size())), 0);
        result = DownloadMemBufferToTarget(0);
    } else if (call == QLatin1String("EraseChipBySector")) {
        result = EraseChipBySector(file.constData());
    } else {
        result = VerifyChip(file.constData(), &verified, kVerifyReadback);
        QVERIFY(!verified);
    }
    QCOMPARE(result, status);
    char text[256] = {};
    QCOMPARE(GetLastProblem(text, sizeof text), 0);
    QCOMPARE(QString::fromUtf8(text), reason);
    // The part's own flash at 0 is left as it was.
    QCOMPARE(flash(), QByteArray(int(description.flash.size), char(0xFF)));
}

void TestArmTargetFlat::otherPartIsTakenOrRefusedByProtocolNotPurpose_data()
{
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("purpose");
    QTest::addColumn<int>("status");
    QTest::newRow("SWD, programming") << "SWD" << "Programming" << 0;
    QTest::newRow("SWD, debugging") << "SWD" << "Debug" << 0;
    QTest::newRow("JTAG, programming")
            << "JTAG" << "Programming" << int(Status::TargetConnectFailed);
    QTest::newRow("JTAG, debugging") << "JTAG" << "Debug" << int(Status::TargetConnectFailed);
}

// The same part as above, with the pack's identity: the connect takes it over SWD, which has no
// scan chain to compare, and refuses it over JTAG, where its chain of one TAP does not hold the
// pack family's two; for programming and debugging alike, so no check is left out on one road.
void TestArmTargetFlat::otherPartIsTakenOrRefusedByProtocolNotPurpose()
{
    QFETCH(QString, protocol);
    QFETCH(QString, purpose);
    QFETCH(int, status);
    SimPartDescription description;
    QString error;
    QVERIFY2(SimPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simcm4.json"), description,
                     &error),
             qPrintable(error));
    m_arm = SimArmAdapterCommands::install(m_link.probe().core(), description);
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget(qPrintable(protocol), "Normal", qPrintable(purpose)), status);
}

void TestArmTargetFlat::writeVerifyReadOnTheOtherFamilies_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("mcu");
    QTest::addColumn<quint32>("flashBase");
    QTest::newRow("STM32L0") << "simstm32l0" << "STM32L0SIM64" << kFlash;
    QTest::newRow("Kinetis") << "simkinetis" << "MK20DX64SIM7" << 0u;
    // A family that adds only its identity check programs as every ARM family does.
    QTest::newRow("Tiva") << "simtiva" << "TM4CSIM64" << 0u;
}

void TestArmTargetFlat::writeVerifyReadOnTheOtherFamilies()
{
    QFETCH(QString, part);
    QFETCH(QString, mcu);
    QFETCH(quint32, flashBase);
    SimPartDescription description;
    QString error;
    QVERIFY2(SimPartDescription::fromFile(
                     QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/%1.json").arg(part),
                     description, &error),
             qPrintable(error));
    m_arm = SimArmAdapterCommands::install(m_link.probe().core(), description);
    QCOMPARE(CreateTarget(qPrintable(mcu)), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);

    QByteArray data;
    for (int i = 0; i < 0x800; ++i)
        data.append(char((i * 7 + 3) & 0xFF));
    // The Kinetis flash configuration byte left unsecured.
    data[0x40C] = char(0xFE);
    QCOMPARE(CreateMemBuffer(), 0);
    QCOMPARE(AddToMemBuffer(flashBase, data.constData(), uint32_t(data.size())), 0);
    QCOMPARE(DownloadMemBufferToTarget(0), 0);
    QCOMPARE(flash().left(data.size()), data);
    for (const uint32_t verifyType : {0u, 1u}) {
        bool verified = false;
        QCOMPARE(VerifyMemBuffer(&verified, verifyType), 0);
        QVERIFY(verified);
    }
    QCOMPARE(CreateMemBuffer(), 0);
    QCOMPARE(UploadMemBufferFromTarget(), 0);
    QByteArray read(data.size(), '\0');
    QCOMPARE(GetFromMemBuffer(flashBase, reinterpret_cast<uint8_t *>(read.data()),
                              uint32_t(read.size())),
             0);
    QCOMPARE(read, data);
}

// The Kinetis write keeps the flash configuration field from disabling the mass erase,
// whatever the file holds there; the verify of the same file after it, loaded afresh, compares
// the flash with the image as it was written, by CRC and by reading back, and finds it equal.
void TestArmTargetFlat::verifyComparesTheFlashConfigurationAsWritten()
{
    constexpr int kFsec = 0x40C;
    QVERIFY(connectToPart(QStringLiteral("simkinetis"), QStringLiteral("MK20DX64SIM7")));
    QByteArray data;
    for (int i = 0; i < 0x800; ++i)
        data.append(char((i * 7 + 3) & 0xFF));
    // Unsecured (SEC 10b), the mass erase disabled (MEEN 10b).
    data[kFsec] = char(0xE6);
    QByteArray hex;
    for (int offset = 0; offset < data.size(); offset += 16)
        hex += LoopbackHost::hexRecord(0, uint16_t(offset), data.mid(offset, 16));
    const QByteArray file = path(QStringLiteral("kinetis.hex")).toUtf8();
    QVERIFY(TestPacks::writeRaw(QString::fromUtf8(file),
                                hex + LoopbackHost::hexRecord(1, 0, QByteArray())));
    QCOMPARE(WriteChip(file.constData(), 0), 0);
    QByteArray written = data;
    written[kFsec] = char(0xF6);
    QCOMPARE(flash().left(data.size()), written);
    for (const uint32_t verifyType : {kVerifyReadback, kVerifyCrc}) {
        QCOMPARE(TargetOptionSetValue(kOperationGroup, kVerifyType, verifyType), 0);
        bool verified = false;
        QCOMPARE(VerifyChip(file.constData(), &verified, verifyType), 0);
        QVERIFY(verified);
    }
}

void TestArmTargetFlat::unknownVendorIsUnsupported()
{
    QJsonObject pack = QJsonDocument::fromJson(readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                                       "/packs/STM32SIM64.json")))
                               .object();
    pack[QStringLiteral("Name")] = QStringLiteral("ACMESIM64");
    pack[QStringLiteral("Vendor")] = QStringLiteral("Acme");
    QVERIFY(writePack(pack));
    QCOMPARE(CreateTarget("ACMESIM64"), int(Status::TargetUnsupported));
}

// A probe that takes the requests of the target connect and answers none: the connect fails
// after its first unanswered exchange, named as the probe that does not answer, with nothing
// more sent and the link not closed by a resync that would wait for it again.
void TestArmTargetFlat::frozenProbeAtTheConnectIsNamedAfterOneWait_data()
{
    QTest::addColumn<QByteArray>("connection");
    QTest::newRow("normal") << QByteArray("Normal");
    QTest::newRow("under reset") << QByteArray("Under reset");
}

void TestArmTargetFlat::frozenProbeAtTheConnectIsNamedAfterOneWait()
{
    QFETCH(QByteArray, connection);
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    const FlatHost::FrozenProbeCall call
            = FlatHost::callWithProbeFrozen(m_link.probe(), SimProbeLink::kNoReplyWaitMs, [&] {
                  return ConnectToTarget("SWD", connection.constData(), "Programming");
              });
    QVERIFY2(call.namedAfterOneWait(), qPrintable(call.toString()));
}

// A probe that answers the JTAG connect's first requests and nothing from the scan chain's
// configuration on is named as the probe that does not answer, and that is the one reason: the
// chain the pack gives was refused by no one.
void TestArmTargetFlat::probeFrozenAtTheScanChainIsTheOneReason()
{
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    const FlatHost::FrozenProbeCall call = FlatHost::callWithProbeFrozen(
            m_link.probe(), SimProbeLink::kNoReplyWaitMs,
            [] { return ConnectToTarget("JTAG", "Normal", "Programming"); }, kJtagConfigure);
    QVERIFY2(call.status == Status::ProbeNotAnswering
                     && call.text.contains(QLatin1String(" does not answer (no reply within "))
                     && call.problem.isEmpty() && call.linkOpen && call.reconnected == 0,
             qPrintable(call.toString()));
}

// probe again.
void TestArmTargetFlat::probeLostBetweenTwoCalls()
{
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);
    QCOMPARE(EraseChipMass(), 0);
    QVERIFY(FlatHost::closeLinksBetweenCalls(m_link.probe()));
    const QByteArray firmware = path(QStringLiteral("firmware.hex")).toUtf8();
    QCOMPARE(WriteChip(firmware.constData(), 0), int(Status::DeviceConnectFailed));
    QCOMPARE(DisconnectFromTarget(), int(Status::DeviceConnectFailed));
    QCOMPARE(LockTargetInterface(0), int(Status::DeviceConnectFailed));
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
    QCOMPARE(ConnectDevice(1), 0);
}

// The probe is stopped after the target connect, as a probe switched off then does: the erase's
// identity check fails on the link, which is what the engine reports, not an unrecognised part.
void TestArmTargetFlat::lostProbeIsTheLinksFailure()
{
    QCOMPARE(CreateTarget(kPart), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);
    m_link.stop();
    QCOMPARE(EraseChipMass(), int(Status::DeviceConnectFailed));
}

QTEST_GUILESS_MAIN(TestArmTargetFlat)
#include "tst_armtargetflat.moc"
