// The SWO trace page end to end: the real engine, a simulated probe on 127.0.0.2 with the
// STM32-like simulated part running the trace firmware, which writes "Hi\n" to stimulus port 31.

#include "mcufixtures.h"
#include "suitesimulatedarm.h"
#include "simitm.h"
#include "suitewindow.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "targetswotracedialog.h"
#include "targetswotracefilterwidget.h"
#include "targetswotracewidget.h"
#include "testwaits.h"
#include "utilslogger.h"
#include "utilssourcefile.h"
#include "utilstoggleswitch.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

namespace {
const QString kTraceFirmware = QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/firmware/itm_hello.hex");
// Long enough for several reads and a written flash.
constexpr int kTraceWaitMs = TestWaits::kAnswerMs * 6;
} // namespace

class TestSwoTraceSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SuiteSimulatedArm sim;
    std::unique_ptr<Halvane> engine;
    SuiteWindow *window = nullptr;

    TargetProgrammingWidget *programming() const { return window->getProgrammingPage(); }
    TargetSwoTraceWidget *swo() const { return window->getSwoPage(); }
    template<typename T> T *swoChild(const char *name) const
    {
        return swo()->findChild<T *>(QLatin1String(name));
    }
    UtilsToggleSwitch *toggle() const { return swoChild<UtilsToggleSwitch>("toggleSwitch_startMonitor"); }
    QString trace() const { return swoChild<UtilsLogger>("utilsLogger_swo")->getLoggerData(); }
    QString programmingLog() const
    {
        return programming()->findChild<UtilsLogger *>("utilsLogger_program")->getLoggerData();
    }

    // The debug-adapter commands the probe received, without the queue's lead byte.
    QList<QByteArray> commands() const
    {
        QList<QByteArray> frames;
        for (const QByteArray &packet : sim.probe->packetLog().packets(SimDirection::In))
            frames.append(packet.startsWith('\xA1') ? packet.mid(1) : packet);
        return frames;
    }

    // Choosing a vendor chooses its first MCU.
    void chooseVendor(const QString &vendor)
    {
        window->getTargetOptionsPage()->findChild<QComboBox *>("comboBox_vendor")->setCurrentText(vendor);
    }

    bool write()
    {
        QSignalSpy busy(programming(), &TargetProgrammingWidget::SignalWidgetBusy);
        programming()->findChild<QToolButton *>("toolButton_write")->click();
        return QTest::qWaitFor([&] { return busy.size() >= 2 && !busy.last().first().toBool(); },
                               kTraceWaitMs)
                && programmingLog().contains("Write operation done");
    }

    // Switches monitoring on at the shortest interval and waits for a whole line of trace.
    bool monitorUntilHi()
    {
        swoChild<QSpinBox>("spinBox_monitoringInterval")->setValue(100);
        toggle()->setChecked(true);
        return QTest::qWaitFor([this] { return trace().contains("Hi\nHi"); }, kTraceWaitMs);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sim.start("simstm32", &error), qPrintable(error));
        engine = McuFixtures::makeEngine(dir);
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [this] { engine.reset(); });
        SuiteTestHarness::clearSettings();
        QVERIFY(McuFixtures::installDevicesCsv());
        McuFixtures::storeChoice("ST", McuFixtures::kArm);
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(kTraceFirmware));

        window = new SuiteWindow(nullptr);
        window->showStartPage(QStringLiteral("brisktap-suite"));
        QVERIFY2(write(), qPrintable(programmingLog()));
    }

    void cleanupTestCase()
    {
        delete window;
        window = nullptr;
        SuiteEngineLink::replace({}, {});
        engine.reset();
    }

    void traceOfTheRunningFirmware()
    {
        QVERIFY(swo());
        sim.probe->packetLog().clear();
        QVERIFY2(monitorUntilHi(), qPrintable(trace()));
        QCOMPARE(swoChild<QLabel>("label_monitorStatus")->text(), QStringLiteral("Active"));
        QVERIFY(!swoChild<QSpinBox>("spinBox_baudRate")->isEnabled());
        QVERIFY(trace().startsWith("[INFO=31]:\nHi\n"));
        // SWO set up at 57600 baud, then reads.
        const QList<QByteArray> sent = commands();
        QVERIFY(sent.contains(QByteArray::fromHex("1800e10000")));
        QVERIFY(sent.contains(QByteArray::fromHex("17")));
    }

    // The kept trace is shown again without its header, and monitoring goes on.
    void filterWithoutPort()
    {
        swoChild<QToolButton>("toolButton_setFilters")->click();
        auto *dialog = swo()->findChild<TargetSwoTraceDialog *>();
        QVERIFY(dialog);
        dialog->filterWidget()->setPort(false);
        dialog->on_toolButton_accept_clicked();
        QVERIFY2(trace().startsWith("Hi\nHi"), qPrintable(trace()));
        QVERIFY(!trace().contains("[INFO=31]:"));
        QVERIFY(toggle()->isChecked());
        const int lines = int(trace().count('\n'));
        QVERIFY(QTest::qWaitFor([&] { return trace().count('\n') > lines + 1; }, kTraceWaitMs));
    }

    // The page goes while it monitors; nothing stays claimed, so the next write goes through.
    void microchipPartRemovesThePage()
    {
        QPointer<TargetSwoTraceWidget> page = swo();
        chooseVendor("Microchip");
        QVERIFY(!swo());
        QTRY_VERIFY_WITH_TIMEOUT(!page, TestWaits::kAnswerMs);
        chooseVendor("ST");
        QCOMPARE(programming()->findChild<QToolButton *>("toolButton_mcuName")->text(),
                 McuFixtures::kArm);
        QVERIFY(swo());
        QVERIFY2(write(), qPrintable(programmingLog()));
    }

    // More trace than the probe keeps: the read that reports the overflow shows its bytes, then
    // the banner, and monitoring goes on.
    void overflowShowsTheBanner()
    {
        QVERIFY2(monitorUntilHi(), qPrintable(trace()));
        sim.arm->withTarget([](SimArmTarget &target) {
            for (int i = 0; i <= SimItm::kSwoCapacity; ++i)
                target.bus().write(0xE000007C, 1, 'x', SimBusMaster::Cpu);
            return 0;
        });
        QVERIFY(QTest::qWaitFor(
                [this] { return trace().contains("xx\n\n************** OVERFLOW DETECTED **************\n"); },
                kTraceWaitMs));
        QVERIFY(toggle()->isChecked());
    }

    // A probe that goes away ends monitoring: the switch shows it off, the trace stays on
    // screen and says that the probe stopped answering; once the probe is back, one click on
    // the switch starts the trace again.
    void stoppedProbePausesAndKeepsTheTrace()
    {
        QVERIFY2(monitorUntilHi(), qPrintable(trace()));
        const QString gone = QStringLiteral("The brisktap device at 127.0.0.2:%1 stopped answering")
                                     .arg(sim.record().debugPort);
        sim.host.stopProbe(sim.probe);
        sim.probe = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(!toggle()->isChecked(), kTraceWaitMs);
        QCOMPARE(swoChild<QLabel>("label_monitorStatus")->text(), QStringLiteral("Paused"));
        QVERIFY(swoChild<QSpinBox>("spinBox_baudRate")->isEnabled());
        QVERIFY(trace().contains("Hi\nHi"));
        QVERIFY2(trace().contains(gone), qPrintable(trace()));
        // Drawn off: the thumb goes to the off end.
        QVERIFY(!toggle()->getState());
        QTRY_COMPARE_WITH_TIMEOUT(toggle()->getThumbXPos(), toggle()->offPosition(),
                                  TestWaits::kAnswerMs);

        QString error;
        QVERIFY2(sim.start("simstm32", &error), qPrintable(error));
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        QVERIFY2(write(), qPrintable(programmingLog()));
        swoChild<UtilsLogger>("utilsLogger_swo")->clear();
        QTest::mouseClick(toggle(), Qt::LeftButton);
        QVERIFY(toggle()->isChecked());
        QCOMPARE(swoChild<QLabel>("label_monitorStatus")->text(), QStringLiteral("Active"));
        QVERIFY2(QTest::qWaitFor([this] { return trace().contains("Hi\nHi"); }, kTraceWaitMs),
                 qPrintable(trace()));
    }
};

SUITE_TEST_MAIN(TestSwoTraceSimulatedProbe)
#include "tst_swotracesimulatedprobe.moc"
