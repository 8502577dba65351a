// The power plug-in file built with a module firmware image through the build option's own path
// (the function that builds the suite's power plug-in, given a container written when
// configuring), loaded as the suite loads a plug-in: its update page offers that image to a module
// that reports an older version, and the update writes it into the simulated module over the fake
// USB link. The test program carries no image of its own; the page is reached through the
// plug-in's interface, by object names and signals, as the plug-in's classes are its own copy.

#include "hiddevicenotificationsource.h"
#include "powerinterface.h"
#include "powertestsupport.h"
#include "powerusbmodule.h"
#include "utilssidebar.h"

#include <QApplication>
#include <QPluginLoader>
#include <QVersionNumber>

#include <memory>

using namespace PowerTestSupport;

namespace {
// The version the module reports in the probe's configuration record.
const QByteArray kModuleVersion = "1.0.0";
} // namespace

class TestPowerModuleImage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QWidget window;
    std::unique_ptr<FakeHidBackend> fakeHid;
    std::unique_ptr<SimUsbProbe> usbProbe;
    HalvaneInterface *engine = nullptr;
    QObject *root = nullptr;
    PowerInterface *plugin = nullptr;

private slots:
    void initTestCase()
    {
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        fakeHid = std::make_unique<FakeHidBackend>();
        new UtilsSidebar(&window);
        engine = InitializeHalvane(QString(), QString());
        QVERIFY(engine);
        // No image until the plug-in brings one.
        QVERIFY(!QFile::exists(QStringLiteral("://bin/pm_enc")));
        QPluginLoader loader(QStringLiteral(BRISKTAP_POWER_PLUGIN_FILE));
        root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        plugin = qobject_cast<PowerInterface *>(root);
        QVERIFY(plugin);
    }

    void cleanupTestCase()
    {
        usbProbe.reset();
        fakeHid.reset();
    }

    void embeddedImageUpdatesAnOlderModule()
    {
        QFile given(QStringLiteral(BRISKTAP_TEST_POWER_MODULE_IMAGE));
        QVERIFY(given.open(QIODevice::ReadOnly));
        const QByteArray container = given.readAll();
        const QString version = QStringLiteral(BRISKTAP_TEST_POWER_MODULE_VERSION);
        const QByteArray image = container.mid(8 + version.size());

        usbProbe = PowerUsbModule::attachAndSelect(engine, *fakeHid, dir.filePath("hidraw-pm"),
                                                   "SIMPWR02", {"PM-0002", "2.0", kModuleVersion});
        QVERIFY(usbProbe);
        QWidget *page = plugin->getUpdateWidget();
        QVERIFY(page);
        // No file named: the page offers the image the plug-in was built with.
        QCOMPARE(page->findChild<QLabel *>("label_availableVersion")->text(), version);
        // The module's record, read as the suite reads it on selection, reports an older version
        // than the image's.
        QVERIFY(PowerUsbModule::readConfiguration(engine));
        QCOMPARE(page->findChild<QLabel *>("label_currentVersion")->text(),
                 QString::fromLatin1(kModuleVersion));
        QVERIFY(QVersionNumber::fromString(QString::fromLatin1(kModuleVersion))
                < QVersionNumber::fromString(version));
        auto *updateButton = page->findChild<QToolButton *>("toolButton_updateFw");
        QVERIFY(updateButton);
        QTRY_VERIFY(updateButton->isEnabled());
        // Started from the keyboard's focus, the update leaves it on the button at its end.
        page->show();
        QVERIFY(QTest::qWaitForWindowActive(page->window()));
        updateButton->setFocus(Qt::TabFocusReason);

        QVERIFY(PowerUsbModule::runUpdate(page, TestWaits::kAnswerMs));
        const SimPowerModule::State state = usbProbe->core().powerState();
        QCOMPARE(state.blocksWritten, 2);
        QCOMPARE(state.flash.left(image.size()), image);
        QTRY_VERIFY(updateButton->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget(), updateButton);
    }
};

POWER_TEST_MAIN(TestPowerModuleImage)
#include "tst_powermoduleimage.moc"
