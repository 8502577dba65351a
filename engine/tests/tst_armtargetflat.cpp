// An ARM part through the engine's flat functions, as a host program drives it: the engine finds
// the simulated probe on loopback, builds the STM32 family target from the part's pack and
// erases the simulated STM32-like part with and without unlocking it first; the target's own
// failures come out as the engine's codes.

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
#include <QTemporaryDir>
#include <QtTest>

namespace {

const char *const kPart = "STM32SIM64";
// The same part with a flash algorithm file that is not there.
const char *const kNoAlgorithm = "STM32SIM64X";
constexpr quint32 kFlash = 0x08000000;
constexpr int kFlashSize = 0x10000;
// The operation options: group 1, "Erase Type" option 0 with 0 "Mass erase" and 1 "Erase and
// unlock".
constexpr int kOperationGroup = 1;
constexpr uint32_t kEraseType = 0;
constexpr uint32_t kMassErase = 0;
constexpr uint32_t kEraseAndUnlock = 1;
// "Verify Type" option 1: 0 "CRC", 1 "Readback".
constexpr uint32_t kVerifyType = 1;
constexpr uint32_t kVerifyCrc = 0;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    void targetFailuresAsTheEnginesCodes();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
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
    QVERIFY(TestPacks::writeRaw(
            m_dir.filePath(FlatHost::kPacks + QStringLiteral("simstm32_algo.bin")),
            readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"))));
    pack[QStringLiteral("Name")] = QLatin1String(kNoAlgorithm);
    pack[QStringLiteral("Flash algorithm")] = QStringLiteral("absent.bin");
    QVERIFY(writePack(pack));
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

    // The algorithm's erase fails on the protected flash; the engine does not read its result.
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kEraseType, kMassErase), 0);
    QCOMPARE(EraseChipMass(), 0);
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

void TestArmTargetFlat::targetFailuresAsTheEnginesCodes()
{
    QCOMPARE(CreateTarget(kNoAlgorithm), 0);
    QCOMPARE(LockTargetInterface(1), 0);
    QCOMPARE(ConnectToTarget("SWD", "Normal", "Programming"), 0);
    const QByteArray firmware = path(QStringLiteral("firmware.hex")).toUtf8();
    bool verified = true;
    // Verification by the algorithm's CRC.
    QCOMPARE(TargetOptionSetValue(kOperationGroup, kVerifyType, kVerifyCrc), 0);
    QCOMPARE(WriteChip(firmware.constData(), 0), int(Status::WriteFailed));
    QCOMPARE(EraseChipMass(), int(Status::MassEraseFailed));
    QCOMPARE(VerifyChip(firmware.constData(), &verified, 0), int(Status::VerifyFailed));
    QCOMPARE(EraseChipBySector(firmware.constData()), int(Status::SectorEraseFailed));
    QCOMPARE(flash(), QByteArray(kFlashSize, char(0xFF)));
}

QTEST_GUILESS_MAIN(TestArmTargetFlat)
#include "tst_armtargetflat.moc"
