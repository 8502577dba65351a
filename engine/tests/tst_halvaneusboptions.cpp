// The engine's link to a probe on USB (the simulated probe on the HID library's fake backend)
// when the settings file it was handed holds operation options that another user could have
// changed: the link is refused with the reason before a report reaches the probe, as the
// options decide how the target is erased and verified; the user's own file connects.

#include "fakehidbackend.h"
#include "fakehidnode.h"
#include "fileowners.h"
#include "halvanefixture.h"
#include "hiddevicenotificationsource.h"
#include "lastproblem.h"
#include "link/records/tselecteddevice.h"
#include "simusbprobe.h"

#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <memory>

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestHalvaneUsbOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Arrivals and removals come only from the simulated probe.
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        TestPacks::useTestPassPhrase();
    }

    void usbLinkRefusedForOptionsOthersCouldChange_data()
    {
        QTest::addColumn<QString>("grant"); // "none", "acl", a mode in octal, or "owner"
        QTest::addColumn<QString>("remedy");
        QTest::newRow("the user's own file") << "none" << QString();
        QTest::newRow("writable by another user's ACL entry") << "acl" << "setfacl -x user:12345";
        QTest::newRow("writable by all") << "666" << "chmod go-w";
        QTest::newRow("of another user") << "owner" << "chown";
    }

    void usbLinkRefusedForOptionsOthersCouldChange()
    {
        QFETCH(QString, grant);
        QFETCH(QString, remedy);
        if (grant == "owner" && !FileOwners::canGiveAway())
            QSKIP("giving a file to another user needs root");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(HalvaneFixture::writePack(dir, HalvaneFixture::armPack("ARMUSB")));
        const QString settings = HalvaneFixture::settingsFile(dir);
        HalvaneFixture::writeNetworkSettings(dir);
        {
            QSettings store(settings, QSettings::IniFormat);
            store.setValue(QStringLiteral("TargetOptionsOperationARM/Verify after Write"),
                           QStringLiteral("Disabled"));
        }
        QVERIFY(FileOwners::setMode(settings, 0600));
        const auto restore = qScopeGuard([&] { FileOwners::setOwner(settings, ::geteuid()); });
        const FileOwners::Grant given = FileOwners::letAnotherUserChange(
            grant, settings, settings, "u::rw-,u:12345:rw-,g::---,m::rw-,o::---");
        if (given == FileOwners::Grant::NoAcls)
            QSKIP("the file system holds no ACLs");
        QCOMPARE(given, FileOwners::Grant::Given);
        const QByteArray before = readFile(settings);

        FakeHidBackend fake;
        SimProbeSettings probeSettings;
        probeSettings.serial = "SIMUSB01";
        SimUsbProbe probe(fake, fakeHidNode(dir, "hidraw0"), probeSettings);
        TSelectedDevice device;
        device.linkType = COMMUNICATION_USB_HID;
        device.productId = kProbeProductId;
        std::memcpy(device.serialNumber, "SIMUSB01", 9);
        int connected = -1;
        QString reason;
        {
            Halvane engine(settings, dir.filePath(QStringLiteral("packs")));
            engine.setFactoryProvider(&FakeTargetFactory::provide);
            QCOMPARE(engine.CreateTarget(QStringLiteral("ARMUSB")), 0);
            connected = engine.ConnectSelectedDevice(&device, OPERATION_DEBUG_LINK);
            reason = LastProblem::text();
            engine.DisconnectDevice();
        }

        if (grant == "none") {
            QCOMPARE(connected, 0);
            QVERIFY(!probe.packetLog().entries().isEmpty());
            return;
        }
        QCOMPARE(connected, 33);
        QVERIFY2(reason.startsWith(QStringLiteral("The target options cannot be used: ") + settings
                                   + QStringLiteral(": ")),
                 qPrintable(reason));
        QVERIFY2(reason.contains(remedy) && reason.contains(' ' + settings + ')'),
                 qPrintable(reason));
        QCOMPARE(probe.packetLog().entries().size(), 0);
        // Neither the options nor the probe selection went back into the file.
        QCOMPARE(readFile(settings), before);
    }
};

QTEST_GUILESS_MAIN(TestHalvaneUsbOptions)
#include "tst_halvaneusboptions.moc"
