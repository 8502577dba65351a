// A power plug-in built with a module firmware image (the build option that embeds one, here with
// a container written at build time): the update page offers that image at once to a module that
// reports an older version, and the update writes it into the simulated module over the fake USB
// link.

#include "hiddevicenotificationsource.h"
#include "powerfirboarddriver.h"
#include "powertestsupport.h"
#include "powerusbmodule.h"

#include <QApplication>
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
    std::unique_ptr<FakeHidBackend> fakeHid;
    std::unique_ptr<SimUsbProbe> usbProbe;
    HalvaneInterface *engine = nullptr;

private slots:
    void initTestCase()
    {
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        fakeHid = std::make_unique<FakeHidBackend>();
        engine = InitializeHalvane(QString(), QString());
        QVERIFY(engine);
    }

    void cleanupTestCase()
    {
        usbProbe.reset();
        fakeHid.reset();
    }

    void embeddedImageUpdatesAnOlderModule()
    {
        QFile embedded(QStringLiteral("://bin/pm_enc"));
        QVERIFY(embedded.open(QIODevice::ReadOnly));
        const QByteArray container = embedded.readAll();
        QString embeddedVersion;
        QVERIFY(PowerUpdateWidget::readContainerVersion(container, &embeddedVersion));
        QCOMPARE(embeddedVersion, QStringLiteral(BRISKTAP_TEST_POWER_MODULE_VERSION));
        const QByteArray image = container.mid(8 + embeddedVersion.size());

        usbProbe = PowerUsbModule::attachAndSelect(engine, *fakeHid, dir.filePath("hidraw-pm"),
                                                   "SIMPWR02", {"PM-0002", "2.0", kModuleVersion});
        QVERIFY(usbProbe);

        PowerFirboardDriver driver;
        driver.initializeMonitoring();
        driver.slotSelectedDeviceExists(true);
        PowerUpdateWidget *page = driver.update();
        // No file given: the page offers the image the build embedded.
        QCOMPARE(page->findChild<QLabel *>("label_availableVersion")->text(), embeddedVersion);
        // The module's record, read as the suite reads it on selection, reports an older version
        // than the image's.
        QVERIFY(PowerUsbModule::readConfiguration(engine));
        QCOMPARE(page->findChild<QLabel *>("label_currentVersion")->text(),
                 QString::fromLatin1(kModuleVersion));
        QVERIFY(QVersionNumber::fromString(QString::fromLatin1(kModuleVersion))
                < QVersionNumber::fromString(embeddedVersion));
        QTRY_VERIFY(page->updateButton()->isEnabled());

        QVERIFY(PowerUsbModule::runUpdate(page, TestWaits::kAnswerMs));
        const SimPowerModule::State state = usbProbe->core().powerState();
        QCOMPARE(state.blocksWritten, 2);
        QCOMPARE(state.flash.left(image.size()), image);
        QTRY_VERIFY(!page->runningWorker());
    }
};

POWER_TEST_MAIN(TestPowerModuleImage)
#include "tst_powermoduleimage.moc"
