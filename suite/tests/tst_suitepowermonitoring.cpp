// The power plug-in's monitoring in the suite end to end: the scan and power plug-in files loaded
// by the window, the real engine and a simulated probe on 127.0.0.2 with a Firboard, monitoring
// stored on. The probe is selected on the scan page, as a user does, and the readings keep
// coming for several monitoring periods.

#include "halvaneinterface.h"
#include "powerinterface.h"
#include "scandeviceinterface.h"
#include "suiteprobe.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "testwaits.h"
#include "utilssidebar.h"

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>

namespace {
constexpr int kPeriodSeconds = 2;
// Past the half minute after which idle pooled threads of the process end (and the memory of
// ended threads is given back): a runner that kept an ended thread's data fails by then.
constexpr int kReadings = 18;
} // namespace

class TestSuitePowerMonitoring : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;
    SuiteWindow *window = nullptr;

    QWidget *page() const { return window->getScanPlugin()->getProgWidget(); }
    QListWidget *list() const { return page()->findChild<QListWidget *>("listWidget_devices"); }
    QToolButton *rowButton(const QString &serial, const char *name) const
    {
        for (int i = 0; i < list()->count(); ++i) {
            QWidget *row = list()->itemWidget(list()->item(i));
            if (row && row->findChild<QLabel *>("label_deviceSerial")->text() == serial)
                return row->findChild<QToolButton *>(name);
        }
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        const QString engineSettings = dir.filePath("engine.ini");
        QString error;
        probe = SuiteProbe::startWithFirboard(host, "SIM-P", engineSettings, &error);
        QVERIFY2(probe, qPrintable(error));
        QVERIFY(InitializeHalvane(engineSettings, dir.filePath("packs")));

        SuiteTestHarness::clearSettings();
        {
            auto stored = SuiteTestHarness::suiteSettings();
            stored.setValue("TPowerOptionsData/MonitoringEnabled", 1);
            stored.setValue("TPowerOptionsData/MonitoringPeriod", kPeriodSeconds);
        }
        const QString plugins = dir.filePath("plugins");
        QVERIFY(QDir().mkpath(plugins));
        QVERIFY(QFile::copy(BRISKTAP_SCAN_PLUGIN_FILE,
                            plugins + "/libbrisktap-plugin-scan-devices.so"));
        QVERIFY(QFile::copy(BRISKTAP_POWER_PLUGIN_FILE, plugins + "/libbrisktap-plugin-power.so"));
        window = new SuiteWindow(nullptr);
        window->loadPluginsFrom(plugins);
        QVERIFY(window->getScanPlugin());
        QVERIFY(window->getPowerPlugin());
        window->resize(1280, 800);
        window->show();
        window->showStartPage(QStringLiteral("brisktap-suite"));
        QTRY_VERIFY(page()->isVisible());
    }

    void cleanupTestCase()
    {
        delete window;
        window = nullptr;
        // What the window handed over for deletion goes before the process ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void monitoredSessionWithTheProbeSelected()
    {
        auto *scan = page()->findChild<QToolButton *>("toolButton_scanDevices");
        QVERIFY(scan);
        QTRY_VERIFY_WITH_TIMEOUT(scan->isEnabled(), TestWaits::kAnswerMs);
        scan->click();
        QTRY_VERIFY_WITH_TIMEOUT(rowButton("SIM-P", "toolButton_wifi"), TestWaits::kAnswerMs * 2);
        QObject *power = dynamic_cast<QObject *>(window->getPowerPlugin());
        QVERIFY(power);
        QSignalSpy monitoring(power, SIGNAL(signalMonitoringActive(bool)));
        rowButton("SIM-P", "toolButton_wifi")->click();
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        QTRY_VERIFY_WITH_TIMEOUT(engine->CheckIfDeviceExists(), TestWaits::kAnswerMs);

        // Every successful reading says that monitoring is active.
        const auto readings = [&monitoring] {
            int count = 0;
            for (const QList<QVariant> &signal : monitoring)
                count += signal.first().toBool() ? 1 : 0;
            return count;
        };
        QTRY_VERIFY_WITH_TIMEOUT(readings() >= kReadings,
                                 kReadings * (kPeriodSeconds * 1000 + TestWaits::kAnswerMs));
        QVERIFY(engine->CheckIfDeviceExists());
    }

    // The outputs page's dockBUS tab at the window's minimum width, the probe selected: every
    // caption and every threshold shows whole ("Threshold (mA):", 2000.0), never cut to another
    // text or number.
    void dockBusShowsItsTextsWholeAtTheMinimumWidth()
    {
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        QVERIFY(engine->CheckIfDeviceExists());
        QWidget *outputs = window->getPowerPlugin()->getOutputsWidget();
        window->getSidebar()->slotShowWidget(outputs);
        window->resize(window->minimumWidth(), window->height());
        auto *tabs = outputs->findChild<QTabWidget *>("tabWidget");
        QVERIFY(tabs);
        auto *dockBus = outputs->findChild<QWidget *>("tab_dockBus");
        tabs->setCurrentWidget(dockBus);
        QTRY_VERIFY(dockBus->isVisible() && window->width() == window->minimumWidth());
        QCoreApplication::processEvents();
        QStringList cut;
        for (QLabel *label : dockBus->findChildren<QLabel *>()) {
            if (!label->isVisible() || label->text().isEmpty() || label->wordWrap())
                continue;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            if (label->contentsRect().width() < needed)
                cut << QString("%1 \"%2\" %3 of %4 px")
                               .arg(label->objectName(), label->text())
                               .arg(label->contentsRect().width())
                               .arg(needed);
        }
        int thresholds = 0;
        for (QDoubleSpinBox *box : dockBus->findChildren<QDoubleSpinBox *>()) {
            if (!box->isVisible())
                continue;
            ++thresholds;
            QLineEdit *field = box->findChild<QLineEdit *>();
            const QMargins margins = field->textMargins();
            const int room = field->contentsRect().width() - margins.left() - margins.right();
            const int needed = field->fontMetrics().horizontalAdvance(field->text());
            if (room < needed)
                cut << QString("%1 \"%2\" %3 of %4 px")
                               .arg(box->objectName(), field->text())
                               .arg(room)
                               .arg(needed);
        }
        QVERIFY(thresholds >= 2);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
    }
};

SUITE_TEST_MAIN(TestSuitePowerMonitoring)
#include "tst_suitepowermonitoring.moc"
