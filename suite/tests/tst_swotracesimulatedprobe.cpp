// The SWO trace page end to end: the real engine, a simulated probe on 127.0.0.2 with the
// STM32-like simulated part running the trace firmware, which writes "Hi\n" to ITM stimulus
// port 31 in a loop.

#include "halvanefixture.h"
#include "simulatedpartfixture.h"
#include "suitesimulatedarm.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetprogrammingwidget.h"
#include "targetswotracedialog.h"
#include "targetswotracefilterwidget.h"
#include "targetswotracewidget.h"
#include "testwaits.h"
#include "utilslogger.h"
#include "utilssourcefile.h"
#include "utilstoggleswitch.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

namespace {
using SimulatedPartFixture::kPart;
const QString kTraceFirmware
        = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/itm_hello.hex");
} // namespace

class TestSwoTraceSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SuiteSimulatedArm sim;
    std::unique_ptr<Halvane> engine;
    SuiteWindow *window = nullptr;

    TargetSwoTraceWidget *swo() const { return window->getSwoPage(); }
    template<typename T> T *child(const char *name) const
    {
        return swo()->findChild<T *>(QString::fromLatin1(name));
    }
    UtilsToggleSwitch *toggle() const { return child<UtilsToggleSwitch>("toggleSwitch_startMonitor"); }
    QString trace() const { return child<UtilsLogger>("utilsLogger_swo")->getLoggerData(); }
    QString status() const { return child<QLabel>("label_monitorStatus")->text(); }

    bool write()
    {
        TargetProgrammingWidget *page = window->getProgrammingPage();
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        page->findChild<QToolButton *>("toolButton_write")->click();
        return QTest::qWaitFor([&] { return busy.size() >= 2 && !busy.last().first().toBool(); },
                               TestWaits::kAnswerMs * 12);
    }

    QString programmingLog() const
    {
        return window->getProgrammingPage()
                ->findChild<UtilsLogger *>("utilsLogger_program")
                ->getLoggerData();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(SimulatedPartFixture::writePacks(dir.filePath("packs")));
        QString error;
        QVERIFY2(sim.start("simstm32", &error), qPrintable(error));
        engine = HalvaneFixture::makeEngine(dir, false);
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [this] { engine.reset(); });
        SuiteTestHarness::clearSettings();
        auto settings = SuiteTestHarness::suiteSettings();
        settings.setValue("TargetOptions/Vendor", "ST");
        settings.setValue("TargetOptions/Target", kPart);
        settings.setValue("TTargetOptions/Swo Monitoring Interval", 100);
        settings.sync();
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(kTraceFirmware));
        window = new SuiteWindow(nullptr);
        window->showStartPage(QStringLiteral("brisktap-suite"));
        QVERIFY(swo());
        QVERIFY2(write(), qPrintable(programmingLog()));
    }

    void cleanupTestCase()
    {
        delete window;
        window = nullptr;
        QVERIFY(!engine);
        SuiteEngineLink::replace({}, {});
    }

    void monitoringShowsTheTargetsTrace()
    {
        toggle()->setChecked(true);
        QCOMPARE(status(), QStringLiteral("Active"));
        QVERIFY(!child<QSpinBox>("spinBox_baudRate")->isEnabled());
        QVERIFY2(QTest::qWaitFor([&] { return trace().count(QStringLiteral("\nHi\n")) >= 2; },
                                 TestWaits::kAnswerMs * 2),
                 qPrintable(trace()));
        QVERIFY(trace().startsWith(QStringLiteral("[INFO=31]:\nHi\n")));
    }

    void filterWithoutPortGoesOnWithoutHeaders()
    {
        child<QToolButton>("toolButton_setFilters")->click();
        auto *dialog = swo()->findChild<TargetSwoTraceDialog *>();
        QVERIFY(dialog);
        dialog->filterWidget()->setPort(false);
        dialog->on_toolButton_accept_clicked();
        QVERIFY(!trace().contains(QStringLiteral("[INFO=31]:")));
        QVERIFY(trace().startsWith(QStringLiteral("Hi\n")));
        const int shown = int(trace().count(QStringLiteral("Hi")));
        // Monitoring goes on: the capture was switched on again and new lines keep coming.
        QVERIFY2(QTest::qWaitFor([&] { return trace().count(QStringLiteral("Hi")) >= shown + 2; },
                                 TestWaits::kAnswerMs * 2),
                 qPrintable(trace()));
        QVERIFY(!trace().contains(QStringLiteral("[INFO=31]:")));
        QVERIFY(toggle()->isChecked());
    }

    // While the capture runs the probe keeps the target interface: a write waits for it and
    // then ends with its own outcome in the programming page's log.
    void writeWhileMonitoringEndsWithItsOutcome()
    {
        QVERIFY(write());
        QVERIFY2(programmingLog().contains(QStringLiteral("Write operation done")) ||
                         programmingLog().contains(QStringLiteral("Operation failed.")) ||
                         programmingLog().contains(QStringLiteral("Interface to target")),
                 qPrintable(programmingLog()));
    }

    void stoppedProbeSwitchesMonitoringOffAndKeepsTheTrace()
    {
        const QString before = trace();
        QVERIFY(before.contains(QStringLiteral("Hi")));
        sim.host.stopProbe(sim.probe);
        sim.probe = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return !toggle()->isChecked(); }, TestWaits::kAnswerMs * 4));
        QCOMPARE(status(), QStringLiteral("Paused"));
        QVERIFY(child<QSpinBox>("spinBox_baudRate")->isEnabled());
        QVERIFY(trace().startsWith(before.left(before.size() - 1)));
    }
};

SUITE_TEST_MAIN(TestSwoTraceSimulatedProbe)
#include "tst_swotracesimulatedprobe.moc"
