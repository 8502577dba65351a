// A power plug-in built with a module firmware image (the build option that embeds one, here with
// a container written at build time): the update page offers that image at once to a module that
// reports an older version, and the update writes it into the simulated module over the fake USB
// link.

#include "fakehidbackend.h"
#include "hiddevicenotificationsource.h"
#include "link/records/tconfiguration.h"
#include "link/records/tscaninfo.h"
#include "link/records/tselecteddevice.h"
#include "powerfirboarddriver.h"
#include "powertestsupport.h"
#include "powerupdatewidget.h"
#include "simconfigurationrecords.h"
#include "simusbprobe.h"

#include <QApplication>
#include <QSignalSpy>
#include <QToolButton>
#include <QVersionNumber>

#include <memory>

using namespace PowerTestSupport;

namespace {
// The module's version in the probe's configuration record (TConfiguration).
constexpr int kModuleVersionOffset = 103;
constexpr int kModuleVersionWidth = 16;
const QByteArray kModuleVersion = "1.0.0";
// The flags of the record's debug and configuration link passwords.
constexpr int kDebugPasswordFlagOffset = 168;
constexpr int kConfigurationPasswordFlagOffset = 202;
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

        SimProbeSettings settings;
        settings.serial = "SIMPWR02";
        settings.featureList = SimPowerBoards::featureListWithModuleType(1);
        settings.configuration = SimConfigurationRecords::full();
        settings.configuration.replace(kModuleVersionOffset, kModuleVersionWidth,
                                       kModuleVersion.leftJustified(kModuleVersionWidth, '\0'));
        // No link passwords: the record is read without one.
        settings.configuration[kDebugPasswordFlagOffset] = 0;
        settings.configuration[kConfigurationPasswordFlagOffset] = 0;
        QFile node(dir.filePath("hidraw-pm"));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        usbProbe = std::make_unique<SimUsbProbe>(*fakeHid, node.fileName(), settings);
        TSelectedDevice device;
        device.linkType = COMMUNICATION_USB_HID;
        device.productId = kProbeProductId;
        std::memcpy(device.serialNumber, "SIMPWR02", 8);
        engine->SelectDevice(device, usbProbe->core().featureList());

        PowerFirboardDriver driver;
        driver.initializeMonitoring();
        driver.slotSelectedDeviceExists(true);
        PowerUpdateWidget *page = driver.update();
        // No file given: the page offers the image the build embedded.
        QCOMPARE(page->findChild<QLabel *>("label_availableVersion")->text(), embeddedVersion);
        // The module's record, read as the suite reads it on selection, reports an older version
        // than the image's.
        TConfiguration configuration{};
        QCOMPARE(engine->ConnectDevice(OPERATION_CONFIGURATION_LINK), 0);
        QCOMPARE(engine->GetDeviceConfiguration(&configuration), 0);
        engine->DisconnectDevice();
        QCOMPARE(page->findChild<QLabel *>("label_currentVersion")->text(),
                 QString::fromLatin1(kModuleVersion));
        QVERIFY(QVersionNumber::fromString(QString::fromLatin1(kModuleVersion))
                < QVersionNumber::fromString(embeddedVersion));
        QTRY_VERIFY(page->updateButton()->isEnabled());

        QSignalSpy finished(page, &PowerUpdateWidget::signalBootloadingFinished);
        page->updateButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(page->lastDialog(), TestWaits::kAnswerMs);
        page->lastDialog()->getAcceptButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, TestWaits::kAnswerMs);
        const SimPowerModule::State state = usbProbe->core().powerState();
        QCOMPARE(state.blocksWritten, 2);
        QCOMPARE(state.flash.left(image.size()), image);
        QTRY_VERIFY(!page->runningWorker());
    }
};

POWER_TEST_MAIN(TestPowerModuleImage)
#include "tst_powermoduleimage.moc"
