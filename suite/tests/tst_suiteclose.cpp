// Closing the window while something still talks to the probe in the background, with the real
// engine and a simulated probe that accepts the link and never answers: the status bar's find
// command, a power reading, a scan pass. The engine must not go before they end; under the
// sanitizers a use of the released engine ends the run. And the suite program itself, closed
// during a scan of the simulated probe program, ends once the scan pass is over.

#include "customstatusbar.h"
#include "halvaneinterface.h"
#include "loopbackhost.h"
#include "powerfirboardreading.h"
#include "powermonitoringworker.h"
#include "probesimcore.h"
#include "scandeviceinterface.h"
#include "scanprogdevicewidget.h"
#include "simfault.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "testwaits.h"

#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QToolButton>

namespace {

// Short enough to keep the loop quick, long enough that every close finds the work in flight.
constexpr int kSilenceMs = 300;
const QStringList kShortTimes{QString::number(kSilenceMs), QString::number(kSilenceMs)};
constexpr int kCloses = 3;

// The suite program may take the rest of its scan pass (one scan window of 1 s) to end.
constexpr int kProgramEndMs = 10000;
const QByteArray kClosedLine = "suiteclosedriver: window closed during the scan";

// The simulated probe program on `address`, on ports the system picks; its ports are read from
// what it prints once it listens.
class SimProgram
{
public:
    ~SimProgram()
    {
        process.kill();
        process.waitForFinished();
    }

    bool start(const QString &address)
    {
        process.setProgram(QStringLiteral(BRISKTAP_SIM_PROGRAM));
        process.setArguments({"--address", address, "--udp-port", "0", "--debug-port", "0",
                              "--part", BRISKTAP_SIM_ARM_DATA_DIR "/parts/simstm32.json"});
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted())
            return false;
        QByteArray output;
        const QRegularExpression debug(QStringLiteral("^Debug port: (\\d+)$"),
                                       QRegularExpression::MultilineOption);
        const bool listening = QTest::qWaitFor(
                [&] {
                    output += process.readAll();
                    return debug.match(QString::fromLatin1(output)).hasMatch()
                            || process.state() == QProcess::NotRunning;
                },
                TestWaits::kAnswerMs);
        const QString text = QString::fromLatin1(output);
        debugPort = debug.match(text).captured(1).toInt();
        udpPort = QRegularExpression(QStringLiteral("^UDP port: (\\d+)$"),
                                     QRegularExpression::MultilineOption)
                          .match(text)
                          .captured(1)
                          .toInt();
        if (!listening || debugPort == 0 || udpPort == 0)
            qWarning("The simulated probe did not start: %s", output.constData());
        return listening && debugPort != 0 && udpPort != 0;
    }

    QProcess process;
    int udpPort = 0;
    int debugPort = 0;
};

// The probe choice page as the scan plug-in hands it to the window.
class ScanPages : public QObject, public ScanDeviceInterface
{
    Q_OBJECT
    Q_INTERFACES(ScanDeviceInterface)

public:
    explicit ScanPages(HalvaneInterface *engine)
        : page(new ScanProgDeviceWidget(nullptr, engine))
    {
    }
    ~ScanPages() override { delete page.data(); }

    QWidget *getProgWidget() override { return page.data(); }
    QWidget *getBootloaderWidget() override { return nullptr; }

public slots:
    void slotShowBootloaderWidget() override { }
    void slotShowProgWidget() override { }

private:
    QPointer<QWidget> page;
};

} // namespace

class TestSuiteClose : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;
    QString engineSettings;

private slots:
    void initTestCase()
    {
        SimProbeSettings settings;
        settings.serial = "SIM-SILENT";
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        QString error;
        probe = host.startProbe(settings, endpoint, &error);
        QVERIFY2(probe, qPrintable(error));
        // It takes the link and every request, and answers none.
        SimFault silence;
        silence.kind = SimFault::Kind::DropReply;
        silence.count = -1;
        probe->core().injectFault(silence);

        engineSettings = dir.filePath("engine.ini");
        QSettings store(engineSettings, QSettings::IniFormat);
        LoopbackHost::writeNetworkLink(store, QStringLiteral("127.0.0.2"), probe->udpPort());
        for (const char *key : {"ConnectTimeoutMs", "ReadTimeoutMs", "ExchangeTimeoutMs"})
            store.setValue(QStringLiteral("NetworkLink/") + QLatin1String(key), kSilenceMs);
        SuiteTestHarness::clearSettings();
        // The scan page scans the network only.
        SuiteTestHarness::suiteSettings().setValue("Scan interface selection/Interface0",
                                                   int(COMMUNICATION_NETWORK));
    }

    // The real program in a throwaway profile, with remote scan on for the simulated probe and
    // only the network scanned: the driver clicks SCAN DEVICES and closes the window while the
    // scan's overlay is up. The program's event loop must return, not only its window hide.
    void programClosedDuringAScanEnds()
    {
        const QString address = QStringLiteral("127.0.0.3");
        SimProgram sim;
        QVERIFY(sim.start(address));

        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString config = home.filePath("config");
        const QString runtime = home.filePath("runtime");
        QVERIFY(QDir().mkpath(config + "/Quillforge") && QDir().mkpath(runtime)
                && QDir().mkpath(home.filePath("data")));
        QFile::setPermissions(
                runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        {
            // Discovery goes to the probe's address and port, from ports the system picks.
            QSettings engine(config + "/Quillforge/BRISKTAP.conf", QSettings::IniFormat);
            engine.setValue("NetworkLink/BroadcastAddress", address);
            engine.setValue("NetworkLink/ProbeUdpPort", sim.udpPort);
            engine.setValue("NetworkLink/DefaultDebugPort", sim.debugPort);
            engine.setValue("NetworkLink/DiscoveryLocalPort", 0);
            engine.setValue("NetworkLink/LinkStateLocalPort", 0);
            QSettings suite(config + "/Quillforge/BRISKTAP Suite.conf", QSettings::IniFormat);
            suite.setValue("Network Addresses/RemoteEnabled", true);
            suite.setValue("Network Addresses/Address0", address);
            suite.setValue("Scan interface selection/Interface0", int(COMMUNICATION_NETWORK));
        }

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", config);
        environment.insert("XDG_DATA_HOME", home.filePath("data"));
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("QT_PLUGIN_PATH", BRISKTAP_CLOSE_DRIVER_DIR);
        environment.insert("QT_QPA_GENERIC_PLUGINS", "suiteclosedriver");
        QProcess suite;
        suite.setProcessEnvironment(environment);
        suite.setProgram(QStringLiteral(BRISKTAP_SUITE_PROGRAM));
        suite.start();
        QVERIFY(suite.waitForStarted());
        QByteArray errors;
        const bool closed = QTest::qWaitFor(
                [&] {
                    errors += suite.readAllStandardError();
                    return errors.contains(kClosedLine) || suite.state() == QProcess::NotRunning;
                },
                TestWaits::kAnswerMs * 6);
        const bool ended = closed
                && QTest::qWaitFor([&] { return suite.state() == QProcess::NotRunning; },
                                   kProgramEndMs);
        if (suite.state() != QProcess::NotRunning) {
            suite.kill();
            suite.waitForFinished();
        }
        errors += suite.readAllStandardError();
        QVERIFY2(errors.contains(kClosedLine), errors.constData());
        QVERIFY2(ended, "the suite was still running 10 s after its window was closed");
        QCOMPARE(suite.exitStatus(), QProcess::NormalExit);
        QVERIFY2(suite.exitCode() == 0, errors.constData());
    }

    void closeWhileTheProbeIsBusy_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("status bar's find") << "find";
        QTest::newRow("power reading") << "reading";
        QTest::newRow("scan pass") << "scan";
    }

    void closeWhileTheProbeIsBusy()
    {
        QFETCH(QString, user);
        for (int close = 0; close < kCloses; ++close) {
            HalvaneInterface *engine = InitializeHalvane(engineSettings, dir.filePath("packs"));
            QVERIFY(engine);
            QCOMPARE(engine->SelectDevice(recordFor(probe), probe->core().featureList()), 0);
            auto *window = new SuiteWindow(nullptr);
            engine->ConfigureCommunication(COMMUNICATION_NETWORK, 1, kShortTimes);
            ScanPages scan(engine);
            QVERIFY(window->registerPlugin(&scan, SuiteWindow::kScanInterfaceId));
            PowerMonitoringWorker *reader = nullptr;

            if (user == "find") {
                auto *statusbar = window->findChild<CustomStatusbar *>();
                QVERIFY(statusbar);
                statusbar->on_toolButton_connectionIcon_clicked();
            } else if (user == "reading") {
                reader = new PowerMonitoringWorker(engine, PowerFirboardReading::kLength);
                reader->slotUpdateReadings();
                QVERIFY(reader->isReadingInFlight());
            } else {
                auto *scanButton = scan.getProgWidget()->findChild<QToolButton *>(
                        "toolButton_scanDevices");
                QVERIFY(scanButton);
                scanButton->click();
            }
            delete window;
            if (reader)
                reader->dispose();
            // Whatever completions were queued arrive now, with no engine behind them.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
};

SUITE_TEST_MAIN(TestSuiteClose)
#include "tst_suiteclose.moc"
