// Closing the window while something still talks to the probe in the background, with the real
// engine and a simulated probe that accepts the link and never answers: the status bar's find
// command, a power reading, a scan pass. The engine must not go before they end; under the
// sanitizers a use of the released engine ends the run.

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

#include <QPointer>
#include <QToolButton>

namespace {

// Short enough to keep the loop quick, long enough that every close finds the work in flight.
constexpr int kSilenceMs = 300;
const QStringList kShortTimes{QString::number(kSilenceMs), QString::number(kSilenceMs)};
constexpr int kCloses = 3;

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
