// The plug-in host against real plug-in files: which files are loaded and listed, which plug-in
// of an id is kept, and the wiring between the status bar and the plug-ins' slots and signals.

#include "customstatusbar.h"
#include "deviceconfiginterface.h"
#include "powerinterface.h"
#include "scandeviceinterface.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilssidebar.h"
#include "utilsstackedwidget.h"

#include <QPluginLoader>
#include <QRegularExpression>

namespace {
const QString kTestPlugins = QStringLiteral(BRISKTAP_TEST_PLUGIN_DIR);

QString pluginFile(const QString &name)
{
    return kTestPlugins + QStringLiteral("/lib") + name + QStringLiteral(".so");
}

// The root object of the plug-in file at `path` (the loader hands out the loaded one).
QObject *instanceOf(const QString &path)
{
    return QPluginLoader(path).instance();
}

QStringList callsOf(QObject *plugin)
{
    return plugin ? plugin->property("calls").toStringList() : QStringList();
}
} // namespace

class TestPluginHost : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString folder;
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<SuiteTestHarness::EngineLease> lease;
    SuiteWindow *window = nullptr;

    // Copies the test plug-in `name` into the plug-in folder as `file`; its path there.
    QString install(const QString &name, const QString &file)
    {
        const QString target = folder + QLatin1Char('/') + file;
        return QFile::copy(pluginFile(name), target) ? target : QString();
    }

    CustomStatusbar *statusbar() const { return window->findChild<CustomStatusbar *>(); }

    // The versions map's entries that are not the suite's own libraries.
    QMap<QString, QString> pluginVersions() const
    {
        QMap<QString, QString> versions = window->getVersions();
        for (auto it = versions.begin(); it != versions.end();) {
            if (it.key().contains(QLatin1String("brisktap-dll")) || it.key().contains("hid-port"))
                it = versions.erase(it);
            else
                ++it;
        }
        return versions;
    }

private slots:
    void init()
    {
        SuiteTestHarness::clearSettings();
        engine = std::make_unique<FakeEngine>();
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine.get());
        folder = dir.filePath(QString::number(QDateTime::currentMSecsSinceEpoch()));
        window = new SuiteWindow(nullptr);
    }

    void cleanup()
    {
        delete window;
        window = nullptr;
        lease.reset();
        engine.reset();
    }

    void emptyOrMissingFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void emptyOrMissingFolder()
    {
        QFETCH(bool, exists);
        if (exists)
            QVERIFY(QDir().mkpath(folder));
        // The one line that says where no plug-in was found.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Path %1: no plug-in found")
                                                .arg(QDir(folder).absolutePath())));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Path ")));
        window->loadPluginsFrom(folder);
        QVERIFY(pluginVersions().isEmpty());
        QVERIFY(!window->getScanPlugin());
        QVERIFY(!window->getPowerPlugin());
        QVERIFY(!window->getDeviceConfigPlugin());
        // A click on the device label reaches nobody; the start page is the programming page.
        emit statusbar()->SignalShowScanning();
        emit statusbar()->SignalShowConfiguration();
        window->showStartPage(QStringLiteral("brisktap-suite"));
        QTRY_COMPARE(window->getSidebar()->getUtilsStackedWidget()->currentWidget()->objectName(),
                     QStringLiteral("Programming"));
    }

    void versionsMapAndTheFirstPluginOfAnId()
    {
        QVERIFY(QDir().mkpath(folder));
        const QString first = install("testscanplugin", "a_scan.so");
        const QString second = install("testscanplugin", "b_scan.so");
        QVERIFY(!install("testpowerplugin", "c_power.so").isEmpty());
        QVERIFY(!install("testdeviceconfigplugin", "d_config.so").isEmpty());
        const QString unknown = install("testunknownplugin", "e_unknown.so");
        // Not plug-ins: a text file, and a text file named like a library.
        QVERIFY(!SuiteTestHarness::writeFile(dir, QFileInfo(folder).fileName() + "/notes.txt", "x")
                         .isEmpty());
        QVERIFY(!SuiteTestHarness::writeFile(dir, QFileInfo(folder).fileName() + "/f_broken.so",
                                             "not a library")
                         .isEmpty());

        window->loadPluginsFrom(folder);

        const QString version = QStringLiteral("1.4.0.0");
        const QMap<QString, QString> expected{{"a_scan.so", version},
                                              {"b_scan.so", version},
                                              {"c_power.so", version},
                                              {"d_config.so", version},
                                              {"e_unknown.so", version}};
        QCOMPARE(pluginVersions(), expected);
        // Name order: the first file of an id is kept, the later one only listed: its code is
        // never loaded, so its root object cannot build anything.
        QVERIFY(!QPluginLoader(second).isLoaded());
        QCOMPARE(dynamic_cast<QObject *>(window->getScanPlugin()), instanceOf(first));
        QVERIFY(instanceOf(second) != instanceOf(first));
        QVERIFY(window->getPowerPlugin());
        QVERIFY(window->getDeviceConfigPlugin());

        for (const QString &path : {first, second, unknown})
            instanceOf(path)->setProperty("calls", QStringList());
        emit statusbar()->SignalShowScanning();
        QCOMPARE(callsOf(instanceOf(first)), QStringList{"slotShowProgWidget"});
        QVERIFY(callsOf(instanceOf(second)).isEmpty());
        QVERIFY(callsOf(instanceOf(unknown)).isEmpty());
    }

    void statusBarAndPluginsAreWired()
    {
        QVERIFY(QDir().mkpath(folder));
        const QString power = install("testpowerplugin", "power.so");
        const QString config = install("testdeviceconfigplugin", "config.so");
        // A folder that gave its plug-ins is nothing to tell the user about.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Path ")));
        window->loadPluginsFrom(folder);
        QObject *powerPlugin = instanceOf(power);
        QObject *configPlugin = instanceOf(config);
        QVERIFY(powerPlugin && configPlugin);
        powerPlugin->setProperty("calls", QStringList());
        configPlugin->setProperty("calls", QStringList());

        emit statusbar()->SignalShowPowerNotifications();
        emit statusbar()->SignalShowPowerOptions();
        emit statusbar()->SignalShowConfiguration();
        QCOMPARE(callsOf(powerPlugin),
                 (QStringList{"slotShowNotificationWidget", "slotShowOptionsWidget"}));
        QCOMPARE(callsOf(configPlugin), QStringList{"slotShowWidget"});

        QVERIFY(QMetaObject::invokeMethod(powerPlugin, "emitMonitoringActive", Q_ARG(bool, true)));
        QVERIFY(QMetaObject::invokeMethod(powerPlugin, "emitNotifications", Q_ARG(int, 3)));
        QVERIFY(statusbar()->isPowerMonitoringActive());
        QCOMPARE(statusbar()->numberOfPowerNotifications(), 3);

        // The start page's power requests reach the plug-in as well.
        window->showStartPage(QStringLiteral("brisktap-suite -w 8"));
        QCOMPARE(callsOf(powerPlugin).last(), QStringLiteral("slotShowOutputsWidget"));
    }
};

SUITE_TEST_MAIN(TestPluginHost)
#include "tst_pluginhost.moc"
