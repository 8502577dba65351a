/*
 * Runs enumeration, opening, access checks, the udev monitor and watcher start-up without a fake
 * backend. Expectations follow what the machine offers: device nodes are compared with sysfs, and
 * checks that need a netlink socket or an ordinary user are skipped where those are lacking. The
 * last test builds a watcher and checks which notification source became active.
 */
#include "hiddevicenotificationsource.h"
#include "hidudevmonitor.h"
#include "usbhiddevice.h"
#include "usbhiddeviceinfo.h"
#include "usbhiddevicewatcher.h"

#include <QtTest>

#include <hidapi.h>
#include <unistd.h>

// The library over the machine's own HID stack. Build machines have no HID devices, so this
// checks that an empty machine is handled quietly and that the notification sources run.
class HidRealBackendTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();

    void enumerationListsAttachedNodes();
    void unknownPathIsNotFound();
    void openOfMissingNodeFails();
    void nodeWithoutRightsIsAccessDenied();
    void udevMonitorStartsAndStops();
    void firstWatcherStartsANotificationSource();
};

void HidRealBackendTest::cleanupTestCase()
{
    // Called once after all tests, to release what hidapi set up when it was first used.
    hid_exit();
}

void HidRealBackendTest::enumerationListsAttachedNodes()
{
    const QList<UsbHidDeviceInfo> infos = UsbHidDeviceInfo::enumerateAll();
    // A missing directory gives an empty list too, so a machine without hidraw support counts as
    // one without devices.
    const QStringList nodes = QDir(QStringLiteral("/sys/class/hidraw"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (nodes.isEmpty())
        QVERIFY(infos.isEmpty());
    // Where nodes exist, just the form of each path is checked; the number of entries is not
    // compared with sysfs.
    for (const UsbHidDeviceInfo &info : infos)
        QVERIFY(info.getPath().startsWith(QStringLiteral("/dev/hidraw")));
}

void HidRealBackendTest::unknownPathIsNotFound()
{
    QVERIFY(UsbHidDeviceInfo::getFromPath(QStringLiteral("/dev/hidraw-none")).isNull());
}

void HidRealBackendTest::openOfMissingNodeFails()
{
    UsbHidDevice device;
    QVERIFY(!device.open(QStringLiteral("/dev/hidraw-none")));
    QVERIFY(!device.isOpen());
    // After a failed open the object must still answer calls, with a zero length and empty data.
    QCOMPARE(device.getMaxReportLength(), 0);
    QVERIFY(device.read(64, 0).isEmpty());
    // A missing node is not reported as a refused one, so callers can tell the two apart.
    QVERIFY(!UsbHidDevice::isAccessDenied(QStringLiteral("/dev/hidraw-none")));
}

void HidRealBackendTest::nodeWithoutRightsIsAccessDenied()
{
    // A plain file stands for a device node whose mode leaves this user out.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString node = dir.filePath(QStringLiteral("hidraw0"));
    QFile file(node);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!UsbHidDevice::isAccessDenied(node));
    // An empty permission set takes all rights from the owner as well. The check before it shows
    // that the file itself was not the cause.
    QVERIFY(file.setPermissions(QFileDevice::Permissions()));
    // Permission bits do not stop root, so the final check would fail there.
    if (::geteuid() == 0)
        QSKIP("the superuser is never refused");
    QVERIFY(UsbHidDevice::isAccessDenied(node));
}

void HidRealBackendTest::udevMonitorStartsAndStops()
{
    HidUdevMonitor monitor;
    if (!monitor.start())
        QSKIP("this machine gives no udev netlink socket");
    QVERIFY(monitor.isRunning());
    // Starting a running monitor reports success, and the second stop() below must do no harm.
    QVERIFY(monitor.start());
    monitor.stop();
    QVERIFY(!monitor.isRunning());
    monitor.stop();
    // A stopped monitor can be started again; it is left running so that its destructor has to
    // deal with that state.
    QVERIFY(monitor.start());
    QVERIFY(monitor.isRunning());
    QCoreApplication::processEvents();
}

void HidRealBackendTest::firstWatcherStartsANotificationSource()
{
    UsbHidDeviceWatcher watcher;
    QVERIFY(UsbHidDeviceWatcher::isInitialized);
    const HidDeviceNotificationSource::Kind kind = HidDeviceNotificationSource::activeKind();
    // Which source is active depends on the machine: udev where it works, otherwise polling. None
    // would mean that the watcher started nothing.
    QCOMPARE(kind,
             HidUdevMonitor::isUdevActive() ? HidDeviceNotificationSource::Kind::Udev
                                            : HidDeviceNotificationSource::Kind::EnumerationPoll);
    // Gives the active source one pass of event handling before the watcher is destroyed.
    QCoreApplication::processEvents();
}

QTEST_GUILESS_MAIN(HidRealBackendTest)
#include "tst_hidrealbackend.moc"
