// The engine runner through the real engine and a simulated probe on loopback: a control
// procedure over the link, and a probe that drops the link in the middle of one.

#include "halvanefixture.h"
#include "link/records/tconfiguration.h"
#include "memorymanager.h"
#include "targetdescriptor.h"
#include "targetoptionsconnection.h"
#include "targetoptionsoperation.h"
#include "link/records/tscaninfo.h"
#include "runnerprobe.h"
#include "simfault.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "tlssimprobe.h"
#include "testwaits.h"
#include "link/transport/networkcontroller.h"
#include "runners/utilshalvanethread.h"

#include <QtTest>

#include <cstring>

using namespace HalvaneFixture;
using Completion = QPair<int, QString>;

// Runs engine procedures through UtilsHalvaneThread against simulated probes on loopback and
// compares the outcome a RunnerProbe collects: completions as status and text, log lines as a
// level, a colon and the text. The init slot builds one engine, starts one probe and selects it,
// and the later slots share both, so a slot that selects another device has to select this one
// again. Each procedure is started by a call on the runner, then awaited through the event loop
// before its results are compared. Link settings belong to the NetworkController instance, outside
// the engine, and are put back after use.
class TestRunnerSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SimNetworkHost host;
    // Obtained from host.startProbe and not deleted here; the later slots use it to inject faults
    // and to build device records.
    SimNetworkProbe *probe = nullptr;
    std::unique_ptr<Halvane> engine;

private slots:
    void initTestCase()
    {
        TestPacks::useTestPassPhrase();
        QVERIFY(dir.isValid());
        engine = makeEngine(dir);
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        // Port 0 lets the system choose a free port, so a fixed number cannot clash with another
        // process. The port actually bound is read back with debugPort() where a text needs it.
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        SimProbeSettings settings;
        settings.deviceName = "Bench";
        QString error;
        probe = host.startProbe(settings, endpoint, &error);
        QVERIFY2(probe, qPrintable(error));
        TSelectedDevice device = recordFor(probe);
        // Six bytes are the five letters of "Bench" and the terminating null.
        std::memcpy(device.deviceName, "Bench", 6);
        device.productId = kProbeProductId;
        engine->SelectDevice(device, QByteArray(""));
    }

    // Ends the engine while the simulated host and the temporary directory still exist, as both
    // are members destroyed later with the test object.
    void cleanupTestCase() { engine.reset(); }

    // A write through the engine's own facade, the target being a stand-in family: the frame
    // and the erase, write, verify and reset rules reach the target in order.
    void writesThroughTheEngine()
    {
        // The pack has to be on disk before CreateTarget asks for the part by the same name.
        QVERIFY(writePack(dir, armPack("FAKEMCU")));
        QCOMPARE(engine->CreateTarget(QStringLiteral("FAKEMCU")), 0);
        FakeTargetAccess *target = FakeTargetAccess::last;
        QVERIFY(target);
        // Creating the target already records calls. Their number is kept so that the comparison
        // below can skip them and see the write procedure alone.
        const QStringList creation = target->calls();
        QSharedPointer<TargetDescriptor> descriptor = engine->GetTargetDescriptor();
        // These options shape the expected sequence: "Sector erase" gives eraseChipBySector, and
        // the enabled verify gives verifyChip after writeChip.
        descriptor->getOperationOptions()->setValue("Erase Type", "Sector erase");
        descriptor->getOperationOptions()->setValue("Verify after Write", "Enabled");
        descriptor->getConnectionOptions()->setValue("Halt on Connect", "Disabled");
        UtilsHalvaneThread runner(engine.get());
        RunnerProbe report(&runner);
        MemoryManager image;

        // The 0 returned here is not the outcome of the write; that arrives later as a completion,
        // awaited on the next line.
        QCOMPARE(runner.WriteTarget(&image), 0);
        QTRY_COMPARE_WITH_TIMEOUT(report.finishedCount, 1, TestWaits::kAnswerMs);
        QCOMPARE(report.completions, (QList<Completion>{{0, QString()}}));
        // mid() drops the calls made at creation: with 2 of them, the comparison would start at
        // index 2.
        QCOMPARE(target->calls().mid(creation.size()),
                 (QStringList{"setCommunication", "lockTargetInterface", "setClock", "setClock",
                              "connectTarget", "detectTarget", "eraseChipBySector", "writeChip",
                              "detectTarget", "verifyChip", "detectTarget", "resetTarget",
                              "disconnectTarget", "setCommunication", "lockTargetInterface"}));
        // Writing connects to write or erase.
        QCOMPARE(target->lastConnectMode, 3);
        QCOMPARE(report.log,
                 (QStringList{"0:Starting operation...", "0:Connecting to target MCU...",
                              "0:Erasing MCU (sector erase)...", "0:Writing MCU...",
                              "0:Verifying...", "3:Write operation done and verified.",
                              "0:Chip is running.", "0:Disconnected from target."}));
    }

    void readsTheProbeConfiguration()
    {
        UtilsHalvaneThread runner(engine.get());
        runner.setObjectName("Configuration Thread");
        RunnerProbe report(&runner);
        TConfiguration configuration;

        QCOMPARE(runner.GetDeviceConfiguration(&configuration), 0);
        QTRY_COMPARE_WITH_TIMEOUT(report.finishedCount, 1, TestWaits::kAnswerMs);
        QCOMPARE(report.completions, (QList<Completion>{{0, QString()}}));
        QCOMPARE(report.log,
                 (QStringList{"0:Starting operation...", "3:Getting device config done."}));
        QVERIFY(engine->CheckIfConfigurationExists());
    }

    void probeDropsTheLinkMidway()
    {
        UtilsHalvaneThread runner(engine.get());
        RunnerProbe report(&runner);
        TConfiguration configuration;
        // Once connected, the probe closes the link instead of signalling itself.
        probe->core().injectFault(
                {SimFault::Kind::CloseConnection, 0, SimRequestFilter::control(7, 3), 1});

        QCOMPARE(runner.FindDevice(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(report.finishedCount, 1, TestWaits::kAnswerMs * 3);
        // Waits on after the first completion, so that a second one sent by mistake would be
        // counted by the size check below.
        QTest::qWait(TestWaits::kSilenceMs);
        // The runner relays the engine's status for the lost link, with its own text.
        QCOMPARE(report.completions.size(), 1);
        QVERIFY(report.completions.at(0).first != 0);
        QCOMPARE(report.completions.at(0).second, QString("Operation failed."));
        QCOMPARE(report.log, (QStringList{"0:Starting operation...", "4:Operation failed."}));
        QVERIFY(!runner.IsProcedureInProgress());

        // The runner and the lock are free for the next procedure, which the probe answers.
        QCOMPARE(runner.GetDeviceConfiguration(&configuration), 0);
        // The same report object counts on from the failed procedure, so the second completion
        // makes the count 2.
        QTRY_COMPARE_WITH_TIMEOUT(report.finishedCount, 2, TestWaits::kAnswerMs * 3);
        QCOMPARE(report.completions.last(), Completion(0, QString()));
    }

    // A TLS probe whose certificate is not the pinned one: the runner's log line gives the
    // engine's reason, with the check that failed and the certificate's fingerprint.
    void tlsProbeRefusedForItsCertificateIsLoggedWithWhy()
    {
        TestCertificates certificates;
        QVERIFY2(certificates.create(QStringLiteral("127.0.0.3")),
                 qPrintable(certificates.error()));
        QString error;
        SimNetworkProbe *tlsProbe = startTlsProbe(host, QStringLiteral("127.0.0.3"), "TLS-7",
                                                  certificates, &error);
        QVERIFY2(tlsProbe, qPrintable(error));
        NetworkController *link = NetworkController::instance();
        // The controller is shared by the whole process, so its settings are copied before the pin
        // changes them.
        const NetworkLinkSettings saved = link->settings();
        NetworkLinkSettings pinned = saved;
        // A SHA-256 digest is 32 bytes, or 64 hex digits: the pin has the right form but does not
        // match the generated certificate.
        pinned.tlsPinnedSha256 = QString(64, QLatin1Char('e'));
        link->applySettings(pinned);
        TSelectedDevice device = recordFor(tlsProbe);
        std::memcpy(device.serialNumber, "TLS-7", 6);
        device.productId = kProbeProductId;
        engine->SelectDevice(device, QByteArray(""));

        UtilsHalvaneThread runner(engine.get());
        RunnerProbe report(&runner);
        TConfiguration configuration;
        QCOMPARE(runner.GetDeviceConfiguration(&configuration), 0);
        QTRY_COMPARE_WITH_TIMEOUT(report.finishedCount, 1, TestWaits::kAnswerMs * 3);
        // Settings and device are restored before the results are compared, since a failing
        // QCOMPARE returns from the slot at once.
        link->applySettings(saved);
        TSelectedDevice plain = recordFor(probe);
        std::memcpy(plain.deviceName, "Bench", 6);
        plain.productId = kProbeProductId;
        engine->SelectDevice(plain, QByteArray(""));

        // The expected text takes the port from the running probe and the fingerprint without its
        // colons, so "AB:CD" would appear as "ABCD".
        const QString reason
                = QStringLiteral("The TLS link to the probe TLS-7 at 127.0.0.3:%1 is refused: its "
                                 "certificate matches none of the pinned SHA-256 fingerprints; "
                                 "its SHA-256 fingerprint, as a pin takes it, is %2.")
                          .arg(tlsProbe->debugPort())
                          .arg(certificates.serverFingerprint().remove(QLatin1Char(':')));
        QCOMPARE(report.completions.size(), 1);
        QCOMPARE(report.completions.at(0).first, 33);
        // The reason follows a line break inside the same log entry, so the list holds two
        // entries, not three.
        QCOMPARE(report.log, (QStringList{"0:Starting operation...",
                                          "4:Connecting to device failed.\n" + reason}));
    }
};

QTEST_MAIN(TestRunnerSimulatedProbe)
#include "tst_runnersimulatedprobe.moc"
