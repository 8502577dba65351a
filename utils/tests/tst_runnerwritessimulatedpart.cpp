// A runner's write of a cross-built firmware image through the real engine into the simulated
// probe's STM32-like part: the log and the progress as a window sees them, the flash holding the
// image; and a probe that goes away in the middle of the write, as its erase starts, or as it
// ends.

#include "halvanefixture.h"
#include "link/records/tscaninfo.h"
#include "link/transport/networkcontroller.h"
#include "memorydescriptor.h"
#include "memorymanager.h"
#include "runnerprobe.h"
#include "simarmadaptercommands.h"
#include "simarmtarget.h"
#include "simbus.h"
#include "simfault.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simproberecord.h"
#include "statustable.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"
#include "targetoptionsoperation.h"
#include "testwaits.h"
#include "runners/utilshalvanethread.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QSemaphore>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>

using namespace HalvaneFixture;
using Completion = QPair<int, QString>;

namespace {

const QString kPart = QStringLiteral("STM32SIM64");
constexpr quint32 kFlash = 0x08000000;
const QString kFirmwareHex
        = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/simstm32_firmware.hex");
// The same image as the cross toolchain's objcopy writes it in binary.
const QString kFirmwareBinary
        = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/simstm32_firmware.bin");
// The debug adapter command that carries the image's blocks to the part's RAM.
constexpr int kTransferBlock = 0x06;
// A write takes longer than a control exchange: the whole image crosses the link.
constexpr int kWriteWaitMs = TestWaits::kAnswerMs * 6;
// A probe link closed before a step sends anything, in place of a command that closes it.
constexpr int kBeforeTheStep = -2;

// Closes every link of `probe` and waits, on the calling thread and without running its events,
// until the engine's network link has seen it close (bounded).
void closeLinksAndWait(SimNetworkProbe &probe)
{
    probe.closeAllConnections();
    const QDeadlineTimer deadline(TestWaits::kAnswerMs);
    while (NetworkController::instance()->isOpen() && !deadline.hasExpired())
        QThread::msleep(1);
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One simulated probe with the STM32-like part behind its debug port.
struct Bench
{
    SimNetworkProbe *probe = nullptr;
    std::shared_ptr<SimArmAdapterCommands> arm;

    bool start(SimNetworkHost &host, const char *address)
    {
        SimPartDescription part;
        QString error;
        if (!SimPartDescription::fromFile(
                    QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"), part,
                    &error)) {
            qWarning() << error;
            return false;
        }
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QLatin1String(address));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        SimProbeSettings settings;
        settings.deviceName = "Bench";
        probe = host.startProbe(settings, endpoint, &error);
        if (!probe) {
            qWarning() << error;
            return false;
        }
        arm = SimArmAdapterCommands::install(probe->core(), part);
        return true;
    }

    // The runner's line for this probe lost in `step` ("the erase").
    QString lostIn(const QString &step) const
    {
        return QStringLiteral("The brisktap device at 127.0.0.2:%1 stopped answering during %2.")
                .arg(probe->debugPort())
                .arg(step);
    }

    TSelectedDevice record() const
    {
        TSelectedDevice device = recordFor(probe);
        std::memcpy(device.deviceName, "Bench", 6);
        device.productId = kProbeProductId;
        return device;
    }

    QByteArray flash(int length)
    {
        return arm->withTarget([length](SimArmTarget &target) {
            QByteArray bytes;
            for (int i = 0; i < length; ++i) {
                quint32 value = 0;
                target.bus().read(kFlash + quint32(i), 1, value, SimBusMaster::Debugger);
                bytes.append(char(value));
            }
            return bytes;
        });
    }
};

} // namespace

class TestRunnerWritesSimulatedPart : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SimNetworkHost host;
    std::unique_ptr<Halvane> engine;
    std::unique_ptr<MemoryManager> image;

    // Starts a probe with the part at `address` and makes it the engine's probe and the part
    // its target, the image taking the part's memory map.
    void startBench(Bench &bench, const char *address)
    {
        QVERIFY(bench.start(host, address));
        QCOMPARE(engine->SelectDevice(bench.record(), QByteArray("")), 0);
        QCOMPARE(engine->CreateTarget(kPart), 0);
        QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
        descriptor->getOperationOptions()->setValue("Erase Type", "Sector erase");
        descriptor->getOperationOptions()->setValue("Verify after Write", "Enabled");
        descriptor->getConnectionOptions()->setValue("Halt on Connect", "Disabled");
        image = std::make_unique<MemoryManager>(QSharedPointer<MemoryDescriptor>::create());
        QVERIFY(image->loadSourceFile(kFirmwareHex));
    }

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(dir.isValid());
        engine = makeEngine(dir, false);
        const QJsonObject pack
                = QJsonDocument::fromJson(readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR
                                                                  "/packs/STM32SIM64.json")))
                          .object();
        QVERIFY(writePack(dir, pack));
        QVERIFY(TestPacks::writeRaw(
                dir.filePath("packs/simstm32_algo.bin"),
                readFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/packs/simstm32_algo.bin"))));
    }

    void cleanupTestCase() { engine.reset(); }

    void writesTheFirmware()
    {
        Bench bench;
        startBench(bench, "127.0.0.2");
        if (QTest::currentTestFailed())
            return;
        UtilsHalvaneThread runner(engine.get());
        RunnerProbe seen(&runner);

        QCOMPARE(runner.WriteTarget(image.get()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.completions.size(), 1, kWriteWaitMs);
        QCOMPARE(seen.completions.first(), Completion(0, QString()));
        QCOMPARE(seen.log,
                 (QStringList{"0:Starting operation...", "0:Connecting to target MCU...",
                              "0:Erasing MCU (sector erase)...", "0:Writing MCU...",
                              "0:Verifying...", "3:Write operation done and verified.",
                              "0:Chip is running.", "0:Disconnected from target."}));
        const QList<int> writing = seen.progressAfter("0:Writing MCU...");
        QVERIFY2(!writing.isEmpty(), qPrintable(seen.events.join(' ')));
        QVERIFY2(std::is_sorted(writing.begin(), writing.end()), qPrintable(seen.events.join(' ')));
        QVERIFY(writing.first() >= 0);
        QCOMPARE(writing.last(), 100);

        const QByteArray binary = readFile(kFirmwareBinary);
        QVERIFY(!binary.isEmpty());
        QCOMPARE(bench.flash(int(binary.size())), binary);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), TestWaits::kAnswerMs);
        host.stopProbe(bench.probe);
    }

    // The probe drops the link while the image crosses it, as a probe switched off does: one
    // completion that names the lost probe, and the runner and the engine take the next write,
    // to a probe that is there.
    void probeGoneMidWrite()
    {
        Bench bench;
        startBench(bench, "127.0.0.2");
        if (QTest::currentTestFailed())
            return;
        UtilsHalvaneThread runner(engine.get());
        RunnerProbe seen(&runner);
        // Both run on the procedure's thread, inside the engine's write: once a part of the image
        // is written, the probe closes the link at the next block the engine sends.
        std::atomic_bool writing{false};
        std::atomic_bool dropped{false};
        connect(
                &runner, &UtilsHalvaneThread::SignalOperationLogMessage, this,
                [&writing](const QString &text) {
                    if (text == QLatin1String("Writing MCU..."))
                        writing = true;
                },
                Qt::DirectConnection);
        connect(
                &runner, &UtilsHalvaneThread::SignalOperationProgress, this,
                [&](int percent) {
                    if (writing && percent > 0 && percent < 100 && !dropped.exchange(true))
                        bench.probe->core().injectFault(
                                {SimFault::Kind::CloseConnection, 0,
                                 SimRequestFilter::adapterCommand(kTransferBlock), 1});
                },
                Qt::DirectConnection);

        QCOMPARE(runner.WriteTarget(image.get()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.completions.size(), 1, kWriteWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), kWriteWaitMs);
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(dropped);
        QCOMPARE(seen.completions.size(), 1);
        // The lost probe is named with its address and the step, with what to do. The last
        // block may have left before the link closed: the verify then finds it gone.
        const QString inWrite = bench.lostIn("the write");
        const QString inVerify = bench.lostIn("the verify");
        const Completion completion = seen.completions.first();
        QCOMPARE(completion.first, int(Status::DeviceConnectFailed));
        QVERIFY2(completion.second == inWrite || completion.second == inVerify,
                 qPrintable(completion.second));
        const QStringList log = seen.log;
        const QStringList start{"0:Starting operation...", "0:Connecting to target MCU...",
                                "0:Erasing MCU (sector erase)...", "0:Writing MCU..."};
        const QString advice = "1:The device stopped answering: check that it is on and "
                               "reachable, then scan again.";
        const QStringList inTheWrite = start + QStringList{"4:" + inWrite, advice};
        const QStringList inTheVerify
                = start + QStringList{"0:Verifying...", "4:" + inVerify, advice};
        QVERIFY2(log == inTheWrite || log == inTheVerify, qPrintable(log.join('\n')));

        host.stopProbe(bench.probe);

        Bench next;
        startBench(next, "127.0.0.3");
        if (QTest::currentTestFailed())
            return;
        seen.events.clear();
        seen.log.clear();
        QCOMPARE(runner.WriteTarget(image.get()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.completions.size(), 2, kWriteWaitMs);
        QCOMPARE(seen.completions.last(), Completion(0, QString()));
        QVERIFY(seen.log.contains("3:Write operation done and verified."));
        const QByteArray binary = readFile(kFirmwareBinary);
        QCOMPARE(next.flash(int(binary.size())), binary);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), TestWaits::kAnswerMs);
        host.stopProbe(next.probe);
    }

    // The probe is stopped as the write starts its erase, as a probe switched off then does:
    // the log gives the engine's text for the lost link and then what to do. The part is not
    // called unrecognised, nor is the disconnect that fails for the same reason reported.
    void probeStoppedAtTheErase()
    {
        Bench bench;
        startBench(bench, "127.0.0.2");
        if (QTest::currentTestFailed())
            return;
        UtilsHalvaneThread runner(engine.get());
        RunnerProbe seen(&runner);
        // The procedure waits at the erase line until this thread has stopped the probe.
        QSemaphore stopped;
        std::atomic_bool erasing{false};
        connect(
                &runner, &UtilsHalvaneThread::SignalOperationLogMessage, this,
                [&](const QString &text) {
                    if (text == QLatin1String("Erasing MCU (sector erase)...")) {
                        erasing = true;
                        stopped.acquire();
                    }
                },
                Qt::DirectConnection);
        // Released also when a check below fails, before the runner awaits its procedure.
        QSemaphoreReleaser release(stopped);

        QCOMPARE(runner.WriteTarget(image.get()), 0);
        QVERIFY(QTest::qWaitFor([&] { return erasing.load(); }, kWriteWaitMs));
        const QString named = bench.lostIn("the erase");
        host.stopProbe(bench.probe);
        stopped.release();
        QTRY_COMPARE_WITH_TIMEOUT(seen.completions.size(), 1, kWriteWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), kWriteWaitMs);

        const Completion completion = seen.completions.first();
        QCOMPARE(completion.first, int(Status::DeviceConnectFailed));
        QCOMPARE(completion.second, named);
        QCOMPARE(seen.log,
                 (QStringList{"0:Starting operation...", "0:Connecting to target MCU...",
                              "0:Erasing MCU (sector erase)...", "4:" + completion.second,
                              "1:The device stopped answering: check that it is on and "
                              "reachable, then scan again."}));
    }

    // The probe closes its link inside a step, past the check of the part's identity, or right
    // before the step's first exchange (as a probe switched off as the erase ends): the log
    // names the lost probe and says what to do, as for a probe lost before the step; a verify
    // that could not read the part does not say that the flash differs, nor is the disconnect
    // that fails for the same reason reported.
    void probeLostInsideAStep_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("stepName");
        QTest::addColumn<int>("command"); // kBeforeTheStep: closed before the step sends anything
        QTest::addColumn<QStringList>("before");
        const QStringList start{"0:Starting operation...", "0:Connecting to target MCU...",
                                "0:Erasing MCU (sector erase)..."};
        // The erase loads its flash algorithm in blocks; the identity check reads words.
        QTest::newRow("erase") << "Erasing MCU (sector erase)..."
                               << "the erase" << kTransferBlock << start;
        QTest::newRow("verify") << "Verifying..." << "the verify" << -1
                                << start + QStringList{"0:Writing MCU...", "0:Verifying..."};
        QTest::newRow("between the erase and the write")
                << "Writing MCU..." << "the write" << kBeforeTheStep
                << start + QStringList{"0:Writing MCU..."};
    }

    void probeLostInsideAStep()
    {
        QFETCH(QString, step);
        QFETCH(QString, stepName);
        QFETCH(int, command);
        QFETCH(QStringList, before);
        Bench bench;
        startBench(bench, "127.0.0.2");
        if (QTest::currentTestFailed())
            return;
        UtilsHalvaneThread runner(engine.get());
        RunnerProbe seen(&runner);
        // On the procedure's thread, as the step begins: the next matching request closes the
        // link.
        connect(
                &runner, &UtilsHalvaneThread::SignalOperationLogMessage, this,
                [&](const QString &text) {
                    if (text != step)
                        return;
                    if (command == kBeforeTheStep)
                        closeLinksAndWait(*bench.probe);
                    else
                        bench.probe->core().injectFault(
                                {SimFault::Kind::CloseConnection, 0,
                                 SimRequestFilter::adapterCommand(command), 1});
                },
                Qt::DirectConnection);

        QCOMPARE(runner.WriteTarget(image.get()), 0);
        QTRY_COMPARE_WITH_TIMEOUT(seen.completions.size(), 1, kWriteWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!runner.IsProcedureInProgress(), kWriteWaitMs);
        const QString named = bench.lostIn(stepName);
        host.stopProbe(bench.probe);

        const Completion completion = seen.completions.first();
        QCOMPARE(completion.first, int(Status::DeviceConnectFailed));
        QCOMPARE(completion.second, named);
        const QStringList told{"4:" + completion.second,
                               "1:The device stopped answering: check that it is on and "
                               "reachable, then scan again."};
        QCOMPARE(seen.log, before + told);
    }
};

QTEST_MAIN(TestRunnerWritesSimulatedPart)
#include "tst_runnerwritessimulatedpart.moc"
