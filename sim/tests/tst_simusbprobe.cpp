// The simulated probe as a USB HID device, seen through the HID library over its fake backend:
// its identity and string descriptors, report ids and padding, fragments on short reports,
// and plug, unplug and re-enumeration.

#include "hiddevicenotificationsource.h"
#include "simtestbytes.h"
#include "simusbprobe.h"
#include "usbhiddevice.h"
#include "usbhiddeviceinfo.h"
#include "usbhiddevicewatcher.h"

#include <QtTest>

namespace {

const QString kPath = QStringLiteral("/dev/hidraw-sim0");
// A test that expects silence waits this long in full, so it is short; kReplyWaitMs is only an
// upper limit, since a read ends when its report arrives.
constexpr int kNoReplyWaitMs = 50;
constexpr int kReplyWaitMs = 2000;

// Group 1 command 2 (read configuration) with sequence 0x1234.
const QByteArray kConfigurationRead = hex("a0 01 02 3412 0f 0000 45");

} // namespace

// Drives a simulated probe through the HID library's own calls, with the fake backend in place of
// real devices. A written report reaches the probe's handler, which logs the packet, lets the core
// answer and queues padded input reports for the device to read. Each test declares the backend
// before the probe, because the probe keeps a reference to it and removes its device on
// destruction.
class TestSimUsbProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Set before any watcher exists, so the plug tests rely on the events the probe posts
        // itself.
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
    }

    void enumeratesWithTheProbesIdentity_data()
    {
        QTest::addColumn<bool>("bootloader");
        QTest::addColumn<int>("reportLength");
        QTest::newRow("normal mode") << false << 1024;
        QTest::newRow("normal mode, short reports") << false << 64;
        QTest::newRow("bootloader mode") << true << 1024;
    }
    void enumeratesWithTheProbesIdentity()
    {
        QFETCH(bool, bootloader);
        QFETCH(int, reportLength);
        FakeHidBackend fake;
        SimProbeSettings settings;
        settings.serial = "SIM00077";
        settings.registeredHost = 0x7F000001;
        settings.bootloaderMode = bootloader;
        SimUsbProbe probe(fake, kPath, settings, reportLength);

        // Product id 0 matches any product, so the same call finds the probe in normal and in
        // bootloader mode.
        const QList<UsbHidDeviceInfo> devices = UsbHidDeviceInfo::enumerate(0x6C3F, 0);
        QCOMPARE(devices.size(), 1);
        const UsbHidDeviceInfo &info = devices.first();
        QCOMPARE(info.getProductId(), quint16(bootloader ? 0x3A1D : 0x5E8B));
        QCOMPARE(info.getSerialNumber(), QStringLiteral("SIM00077"));
        QCOMPARE(info.getProductString(), QStringLiteral("BRISKTAP [CMSIS-DAP]"));
        QCOMPARE(info.getManufacturerString(), QStringLiteral("Quillforge"));

        UsbHidDevice device;
        QVERIFY(device.open(info));
        QCOMPARE(device.getMaxReportLength(), reportLength);
        if (bootloader) {
            // The probe fills its indexed strings only outside bootloader mode.
            QVERIFY(device.getStringDescriptor(4).isNull());
            QVERIFY(device.getStringDescriptor(5).isNull());
            QVERIFY(device.getStringDescriptor(6).isNull());
        } else {
            QCOMPARE(device.getStringDescriptor(4), QStringLiteral("7F000001"));
            // The default feature list: total 10, records 01 01 01 02 01 01.
            QCOMPARE(device.getStringDescriptor(5), QStringLiteral("A"));
            // The descriptor skips the list's 4-byte header, so 6 of the 10 bytes remain. They
            // travel as Latin-1 characters, and toLatin1 gives the bytes back.
            QCOMPARE(device.getStringDescriptor(6).toLatin1(), hex("010101020101"));
        }
    }

    void reportsCarryOnePacketEach()
    {
        FakeHidBackend fake;
        SimUsbProbe probe(fake, kPath);
        UsbHidDevice device;
        QVERIFY(device.open(kPath));

        // Report id 0 is not part of the packet; the reply comes back padded to the report.
        QCOMPARE(device.write(hex("00") + kConfigurationRead), 10);
        const QByteArray report = device.read(4096, kReplyWaitMs);
        QCOMPARE(report.size(), 1024);
        QVERIFY(report.startsWith(hex("a0 01 02 3412 00 e801")));
        // The header takes 8 bytes and the record 488 (0x01E8), so the closing 45 is byte 496 and
        // the remaining 527 bytes are padding.
        QCOMPARE(report.mid(8 + 488), hex("45") + QByteArray(1024 - 497, '\0'));
        QCOMPARE(probe.packetLog().packets(SimDirection::In),
                 QList<QByteArray>{kConfigurationRead});

        // Reports the probe does not declare never reach it.
        QVERIFY(device.write(hex("01") + kConfigurationRead) > 0);
        // One byte over the 1024-byte report. Both writes still report success, so only the
        // missing reply and the unchanged log count show that the packets were dropped.
        QVERIFY(device.write(hex("00") + kConfigurationRead.leftJustified(1025, '\0')) > 0);
        QVERIFY(device.read(4096, kNoReplyWaitMs).isEmpty());
        QCOMPARE(probe.packetLog().count(SimDirection::In), 1);
    }

    void longRepliesTravelAsFragmentsOfTheReport()
    {
        FakeHidBackend fake;
        // The report length also becomes the core's packet size, which is what makes it split the
        // reply.
        SimUsbProbe probe(fake, kPath, SimProbeSettings(), 64);
        UsbHidDevice device;
        QVERIFY(device.open(kPath));
        QVERIFY(device.write(hex("00") + kConfigurationRead) > 0);

        // 497 reply bytes: eight fragments of 61, one of 9, then the closing fragment.
        QByteArray reply;
        for (int i = 0; i < 9; ++i) {
            const QByteArray report = device.read(64, kReplyWaitMs);
            QCOMPARE(report.size(), 64);
            QCOMPARE(quint8(report.at(0)), quint8(0xA1));
            // Every report is padded to 64 bytes, so the payload size must come from the two
            // length bytes after the A1. A full fragment carries 64 - 3 = 61 bytes, and 8 * 61 + 9
            // = 497.
            const int length = qFromLittleEndian<quint16>(report.constData() + 1);
            QCOMPARE(length, i < 8 ? 61 : 9);
            reply += report.mid(3, length);
        }
        QCOMPARE(device.read(64, kReplyWaitMs), hex("a2 0000").leftJustified(64, '\0'));
        QCOMPARE(reply.mid(8, 488), probe.core().configuration());
    }

    void plugUnplugAndReenumeration()
    {
        FakeHidBackend fake;
        SimUsbProbe probe(fake, kPath);
        // The watcher and both spies must exist before the first unplug, or its event would be
        // missed.
        UsbHidDeviceWatcher watcher;
        QSignalSpy attached(&watcher, &UsbHidDeviceWatcher::attached);
        QSignalSpy detached(&watcher, &UsbHidDeviceWatcher::detached);
        UsbHidDevice device;
        QVERIFY(device.open(kPath));

        probe.unplug();
        QVERIFY(UsbHidDeviceInfo::getFromPath(kPath).isNull());
        // The handle opened before the unplug is now dead, which is why the test closes it and
        // opens the path again after plugging.
        QCOMPARE(device.write(hex("00") + kConfigurationRead), -1);
        QTRY_COMPARE_WITH_TIMEOUT(detached.size(), 1, kReplyWaitMs);
        QCOMPARE(detached.first().first().toString(), kPath);
        device.close();

        probe.plug();
        QTRY_COMPARE_WITH_TIMEOUT(attached.size(), 1, kReplyWaitMs);
        QVERIFY(device.open(kPath));
        // Group 4 command 1 puts the probe into bootloader mode; it comes back under the
        // bootloader's product id.
        QVERIFY(device.write(hex("00 a0 04 01 0000 0f 0000 45")) > 0);
        QVERIFY(device.read(1024, kReplyWaitMs).startsWith(hex("a0 04 01 0000 00")));
        device.close();
        // The product id is read from the core when the device is attached, so the new mode shows
        // only after a detach and attach. This is the second attach the spy counts.
        probe.reenumerate();
        QCOMPARE(UsbHidDeviceInfo::getFromPath(kPath).getProductId(), quint16(0x3A1D));
        QTRY_COMPARE_WITH_TIMEOUT(attached.size(), 2, kReplyWaitMs);
    }
};

QTEST_GUILESS_MAIN(TestSimUsbProbe)
#include "tst_simusbprobe.moc"
