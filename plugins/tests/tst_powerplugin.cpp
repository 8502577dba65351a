// The power plug-in's file as the suite loads it, against the process's engine and a simulated
// probe whose power module changes: the host's connections, the driver per module type, and the
// Alderboard's outputs page end to end.

#include "powerinterface.h"
#include "powertestsupport.h"
#include "utilshidingwidget.h"
#include "utilssidebar.h"
#include "utilsstackedwidget.h"
#include "utilstoggleswitch.h"

#include <QApplication>
#include <QLabel>
#include <QPluginLoader>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtEndian>

using namespace PowerTestSupport;

namespace {

// Stands in for the host's status bar: the slots and signals the host connects by signature.
class StatusBarStandIn : public QObject
{
    Q_OBJECT

public:
    QList<bool> monitoring;
    QList<int> notifications;

signals:
    void SignalShowPowerNotifications();
    void SignalShowPowerOptions();

public slots:
    void SlotMonitoringActive(bool active) { monitoring << active; }
    void SlotNumberOfPowerNotificationsChanged(int count) { notifications << count; }
};

QWidget *rowOf(QWidget *page, int channel)
{
    for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("PowerSwitchWidget"))) {
        if (row->property("channel").toInt() == channel)
            return row;
    }
    return nullptr;
}

QObject *currentDriver(QObject *root)
{
    // The driver in use is the plug-in's one child driver not scheduled for deletion yet.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QObjectList children = root->children();
    for (QObject *child : children) {
        if (QByteArray(child->metaObject()->className()).endsWith("Driver"))
            return child;
    }
    return nullptr;
}

// The driver's object name.
QString driverClass(QObject *root)
{
    QObject *driver = currentDriver(root);
    return driver ? driver->objectName() : QString();
}

} // namespace

class TestPowerPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void hostConnectionsAndMetadata();
    void moduleTypeSwitchesDrivers_data();
    void moduleTypeSwitchesDrivers();
    void alderboardOutputsEndToEnd();
    void firboardPagesEndToEnd();
    void driverBuiltOnAProbeReportFollowsIt();
    void monitoredSessionWithTheProbeSelected();

private:
    void selectModule(int type);

    QWidget window;
    UtilsSidebar *sidebar = nullptr;
    HalvaneInterface *engine = nullptr;
    QObject *root = nullptr;
    PowerInterface *plugin = nullptr;
    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;
};

void TestPowerPlugin::initTestCase()
{
    sidebar = new UtilsSidebar(&window);
    engine = InitializeHalvane(QString(), QString());
    probe = startProbe(host, 1);
    QVERIFY(probe);
    QPluginLoader loader(QStringLiteral(BRISKTAP_POWER_PLUGIN_FILE));
    QCOMPARE(loader.metaData().value("IID").toString(),
             QStringLiteral("org.qforge.Qt.PowerInterface"));
    QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("PowerPlugin"));
    root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    plugin = qobject_cast<PowerInterface *>(root);
    QVERIFY(plugin);
    QCOMPARE(root->qt_metacast("PowerInterface"), static_cast<void *>(plugin));
    QCOMPARE(root->qt_metacast("PowerPlugin"), static_cast<void *>(root));
}

void TestPowerPlugin::cleanupTestCase()
{
    delete sidebar;
}

void TestPowerPlugin::selectModule(int type)
{
    probe->core().setPowerModuleType(type);
    reselect(engine, probe);
}

void TestPowerPlugin::hostConnectionsAndMetadata()
{
    window.show();
    // Before any probe: the Firboard driver, its outputs page registered.
    QCOMPARE(driverClass(root), QStringLiteral("PowerFirboardDriver"));
    QVERIFY(plugin->getOutputsWidget());
    StatusBarStandIn statusBar;
    QVERIFY(connect(root, SIGNAL(signalMonitoringActive(bool)), &statusBar,
                    SLOT(SlotMonitoringActive(bool))));
    QVERIFY(connect(root, SIGNAL(signalNumberOfNotificationsChanged(int)), &statusBar,
                    SLOT(SlotNumberOfPowerNotificationsChanged(int))));
    QVERIFY(connect(&statusBar, SIGNAL(SignalShowPowerNotifications()), root,
                    SLOT(slotShowNotificationWidget())));
    QVERIFY(connect(&statusBar, SIGNAL(SignalShowPowerOptions()), root,
                    SLOT(slotShowOptionsWidget())));

    selectModule(4);
    QCOMPARE(driverClass(root), QStringLiteral("PowerAlderboardDriver"));
    QVERIFY(!plugin->getUpdateWidget());
    // No options or notification page: the outputs page instead.
    emit statusBar.SignalShowPowerOptions();
    QTRY_COMPARE(sidebar->getUtilsStackedWidget()->currentWidget(), plugin->getOutputsWidget());
    QTRY_VERIFY_WITH_TIMEOUT(statusBar.monitoring.contains(true), TestWaits::kAnswerMs);
    plugin->getOutputsWidget()->hide();
    QTRY_COMPARE(statusBar.monitoring.last(), false);
}

void TestPowerPlugin::moduleTypeSwitchesDrivers_data()
{
    QTest::addColumn<QByteArray>("featureList");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("driver");
    QTest::addColumn<bool>("sameObject");
    QTest::addColumn<bool>("covered");

    const auto list = [](int type) { return SimPowerBoards::featureListWithModuleType(type); };
    QTest::newRow("Firboard") << list(1) << true << "PowerFirboardDriver" << false << false;
    QTest::newRow("Firboard again") << list(1) << true << "PowerFirboardDriver" << true << false;
    QTest::newRow("probe's own") << list(2) << true << "PowerBriskTapDriver" << false << false;
    QTest::newRow("Elmboard") << list(3) << true << "PowerElmboardDriver" << false << false;
    QTest::newRow("Alderboard 7") << list(7) << true << "PowerAlderboardDriver" << false << false;
    QTest::newRow("Alderboard 9") << list(9) << true << "PowerAlderboardDriver" << false << false;
    QTest::newRow("Birchboard") << list(5) << true << "PowerBirchboardDriver" << false << false;
    QTest::newRow("Cedarboard") << list(8) << true << "PowerCedarBoardDriver" << false << false;
    QTest::newRow("Cedarboard again") << list(8) << true << "PowerCedarBoardDriver" << true
                                      << false;
    QTest::newRow("unknown 0A") << list(10) << true << "PowerBriskTapDriver" << false << true;
    QTest::newRow("no group 2") << QByteArray::fromHex("07000000010101") << true
                                << "PowerBriskTapDriver" << false << true;
    QTest::newRow("two tokens") << QByteArray::fromHex("0b00000001010102020404") << true
                                << "PowerBriskTapDriver" << false << true;
    QTest::newRow("gone") << list(4) << false << "PowerBriskTapDriver" << false << true;
    QTest::newRow("gone again") << list(4) << false << "PowerBriskTapDriver" << false << true;
}

void TestPowerPlugin::moduleTypeSwitchesDrivers()
{
    QFETCH(QByteArray, featureList);
    QFETCH(bool, exists);
    QFETCH(QString, driver);
    QFETCH(bool, sameObject);
    QFETCH(bool, covered);

    QPointer<QWidget> before = plugin->getOutputsWidget();
    probe->core().setFeatureList(featureList);
    if (exists)
        reselect(engine, probe);
    else
        plugin->slotDeviceChangedStatus(false);
    QCOMPARE(driverClass(root), driver);
    QWidget *page = plugin->getOutputsWidget();
    QVERIFY(page);
    QCOMPARE(page == before.data(), sameObject);
    auto *overlay = page->findChild<UtilsHidingWidget *>();
    QCOMPARE(overlay && !overlay->isHidden(), covered);
    // A covered page says why: no probe is selected, or its power module is not known.
    if (covered) {
        QStringList texts;
        for (QLabel *label : overlay->findChildren<QLabel *>())
            texts << label->text();
        QVERIFY2(texts.contains(exists ? QStringLiteral("Unknown power module.")
                                       : QStringLiteral("No device selected")),
                 qPrintable(texts.join(" | ")));
    }
    // Only the Firboard has the inputs, notification and update pages.
    const bool firboard = driver == QStringLiteral("PowerFirboardDriver");
    QCOMPARE(plugin->getUpdateWidget() != nullptr, firboard);
    QCOMPARE(plugin->getInputsWidget() != nullptr, firboard);
    QCOMPARE(plugin->getNotificationWidget() != nullptr, firboard);
}

void TestPowerPlugin::alderboardOutputsEndToEnd()
{
    probe->core().setExternalSupply(false, 0.0f);
    selectModule(4);
    QWidget *page = plugin->getOutputsWidget();
    QVERIFY(page);
    window.show();
    plugin->slotShowOutputsWidget();
    QTRY_VERIFY(page->isVisible());

    QWidget *supply = rowOf(page, 13);
    QVERIFY(supply);
    auto *toggle = supply->findChild<UtilsToggleSwitch *>();
    // A new page shows every output off until a reading says otherwise; a click asks for on,
    // and the reading after the command shows the supply the module has had on all along.
    QVERIFY(!toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(toggle->isChecked(), TestWaits::kAnswerMs);
    const auto boardVoltage = [page] {
        const QList<QLabel *> labels = page->findChildren<QLabel *>(
                QStringLiteral("label_measure_value"));
        return labels.isEmpty() ? QString() : labels.first()->text();
    };
    QCOMPARE(boardVoltage(), QStringLiteral("3.30"));

    // Switched off, the supply goes to the module; the page follows the next reading.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(probe->core().powerState().outputs.value(13), 0u,
                              TestWaits::kAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT(!toggle->isChecked(), TestWaits::kAnswerMs);
    QTRY_COMPARE(boardVoltage(), QString());

    // Choose 5.0 V for the board supply (refused while a supply is on), then switch it on.
    supply->findChild<QToolButton *>(QStringLiteral("toolButton_changeValue"))->click();
    auto *dialog = supply->findChild<UtilsDialog *>();
    QVERIFY(dialog);
    for (QRadioButton *button : dialog->findChildren<QRadioButton *>()) {
        if (button->text() == QStringLiteral("5.0 V"))
            button->click();
    }
    QSignalSpy ended(currentDriver(root), SIGNAL(signalBlockSignals(bool)));
    dialog->getAcceptButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, TestWaits::kAnswerMs);
    QCOMPARE(probe->core().powerState().voltages.value(13), 5.0f);
    QVERIFY(dialogMessages(page).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!toggle->isChecked(), TestWaits::kAnswerMs);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boardVoltage(), QStringLiteral("5.00"), TestWaits::kAnswerMs);
    QVERIFY(toggle->isChecked());

    // A switch on output 5 is not a row of this page; the driver's slot is reached by name.
    const SimPowerModule::State before = probe->core().powerState();
    QObject *driver = currentDriver(root);
    QVERIFY(driver);
    QVERIFY(QMetaObject::invokeMethod(driver, "slotSwitchPowerOutput", Q_ARG(bool, true),
                                      Q_ARG(int, 5)));
    QTRY_COMPARE_WITH_TIMEOUT(probe->core().powerState().outputs.value(5), 1u,
                              TestWaits::kAnswerMs);
    QTRY_COMPARE_WITH_TIMEOUT(probe->core().powerState().readingCount, before.readingCount + 1,
                              TestWaits::kAnswerMs);
    QCOMPARE(probe->core().powerState().saveCount, before.saveCount + 1);
    window.hide();
}

// Monitoring stored on, the probe selected as the scan page selects it (the old selection
// dropped, then the new one made): the Firboard's readings keep coming for several periods, and
// the drivers that came and went on the way leave nothing running behind them.
void TestPowerPlugin::monitoredSessionWithTheProbeSelected()
{
    constexpr int kPeriodSeconds = 2;
    constexpr int kReadings = 4;
    {
        QSettings settings(UtilsSingleInstance::getOrganization(),
                           UtilsSingleInstance::getApplicationName());
        settings.setValue("TPowerOptionsData/MonitoringEnabled", 1);
        settings.setValue("TPowerOptionsData/MonitoringPeriod", kPeriodSeconds);
    }
    probe->core().setPowerFirboard(SimFirboardReading::Measured());
    probe->core().setPowerModuleType(1);
    for (int selection = 0; selection < 2; ++selection) {
        engine->DeselectDevice();
        reselect(engine, probe);
    }
    QObject *driver = currentDriver(root);
    QCOMPARE(driverClass(root), QStringLiteral("PowerFirboardDriver"));
    QSignalSpy readings(driver, SIGNAL(signalDataReceived(TMonitoringData)));
    QVERIFY(readings.isValid());
    QTRY_VERIFY_WITH_TIMEOUT(readings.size() >= kReadings,
                             kReadings * (kPeriodSeconds * 1000 + TestWaits::kAnswerMs));
    QCOMPARE(currentDriver(root), driver);

    QSettings(UtilsSingleInstance::getOrganization(), UtilsSingleInstance::getApplicationName())
            .remove("TPowerOptionsData");
    plugin->slotDeviceChangedStatus(false);
}

POWER_TEST_MAIN(TestPowerPlugin)
#include "tst_powerplugin.moc"

void TestPowerPlugin::firboardPagesEndToEnd()
{
    probe->core().setPowerFirboard(SimFirboardReading::Measured());
    selectModule(1);
    QCOMPARE(driverClass(root), QStringLiteral("PowerFirboardDriver"));
    QWidget *page = plugin->getOutputsWidget();
    QVERIFY(page);
    QCOMPARE(plugin->getInputsWidget()->objectName(), QStringLiteral("Inputs"));
    QCOMPARE(plugin->getNotificationWidget()->objectName(), QStringLiteral("Notifications"));
    QCOMPARE(plugin->getOptionsWidget()->objectName(), QStringLiteral("Options"));
    QCOMPARE(plugin->getUpdateWidget()->objectName(), QStringLiteral("Update"));

    // Socket 3's 5 V line is output 9; the reading after the command shows it on.
    QWidget *socket3 = page->findChild<QWidget *>(QStringLiteral("widget_dockBus3"));
    QVERIFY(socket3);
    auto *line5V = socket3->findChild<UtilsToggleSwitch *>(QStringLiteral("toggleSwitch_line5V"));
    QVERIFY(line5V);
    QVERIFY(!line5V->isChecked());
    emit line5V->clicked(false);
    QTRY_COMPARE_WITH_TIMEOUT(probe->core().powerState().outputs.value(9), 1u,
                              TestWaits::kAnswerMs);
    QTRY_VERIFY_WITH_TIMEOUT(line5V->isChecked(), TestWaits::kAnswerMs);
}

// A driver built while the engine reports the probe: started with no probe, a Firboard selected
// afterwards offers its update for a firmware image, and the host hears that the new driver
// monitors nothing and has no notifications, whatever the old one had said.
void TestPowerPlugin::driverBuiltOnAProbeReportFollowsIt()
{
    StatusBarStandIn statusBar;
    QVERIFY(connect(root, SIGNAL(signalMonitoringActive(bool)), &statusBar,
                    SLOT(SlotMonitoringActive(bool))));
    QVERIFY(connect(root, SIGNAL(signalNumberOfNotificationsChanged(int)), &statusBar,
                    SLOT(SlotNumberOfPowerNotificationsChanged(int))));
    plugin->slotDeviceChangedStatus(false);
    QCOMPARE(driverClass(root), QStringLiteral("PowerBriskTapDriver"));

    selectModule(1);
    QCOMPARE(driverClass(root), QStringLiteral("PowerFirboardDriver"));
    QWidget *update = plugin->getUpdateWidget();
    QVERIFY(update);
    // A well-formed container: the version's length at byte 4, the version, one 992-byte block.
    QTemporaryDir dir;
    QByteArray bytes(8, '\0');
    const QByteArray version = "9.9.9-test";
    qToLittleEndian<quint32>(quint32(version.size()), bytes.data() + 4);
    QFile image(dir.filePath("pm.bin"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(bytes + version + QByteArray(992, '\x5A'));
    image.close();
    QVERIFY(QMetaObject::invokeMethod(update, "setFirmwareFile", Q_ARG(QString, image.fileName())));
    auto *button = update->findChild<QToolButton *>(QStringLiteral("toolButton_updateFw"));
    QVERIFY(button);
    QVERIFY(button->isEnabled());

    QObject *firboard = currentDriver(root);
    QVERIFY(QMetaObject::invokeMethod(firboard, "signalNumberOfNotificationsChanged",
                                      Q_ARG(int, 3)));
    QVERIFY(QMetaObject::invokeMethod(firboard, "signalMonitoringActive", Q_ARG(bool, true)));
    QCOMPARE(statusBar.notifications.last(), 3);
    QVERIFY(statusBar.monitoring.last());
    selectModule(4);
    QCOMPARE(driverClass(root), QStringLiteral("PowerAlderboardDriver"));
    QCOMPARE(statusBar.notifications.last(), 0);
    QVERIFY(!statusBar.monitoring.last());
}
