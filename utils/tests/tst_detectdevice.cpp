/*
 * Drives the device detector with made-up arrivals, removals and lists of present devices, and
 * checks which signals come out. The detector is one shared instance, so init() empties its watch
 * list and installs the test's own device list before each test or data row. A test then registers
 * product and vendor pairs, which searches the present devices at once, or feeds single events
 * through deviceEvent().
 */
#include "utilsdetectdevicewindows.h"

#include <QtTest>

using Pair = QPair<int, int>;
using Events = QList<QPair<bool, QString>>; // attached?, device name

class TestDetectDevice : public QObject
{
    Q_OBJECT

    UtilsDetectDeviceWindows &detector = UtilsDetectDeviceWindows::getInstance();
    // Stands in for the devices plugged in. The detector reads it through a lambda at each search,
    // so a test sets it before it registers a pair.
    QStringList present;

private slots:
    void init()
    {
        present.clear();
        detector.setPresentDevicesSource([this] { return present; });
        // Pairs left by an earlier test would otherwise still match events in the next one.
        for (const Pair &pair : detector.getMonitoringDevices())
            detector.unregisterDeviceByPidVid(pair.first, pair.second);
    }

    void textForm_data()
    {
        QTest::addColumn<int>("productId");
        QTest::addColumn<int>("vendorId");
        QTest::addColumn<QString>("text");
        // The pair holds the product first, but the text puts the vendor first. Four digits are a
        // minimum, not a limit: 0xC is padded to 000c, while 0x12345 keeps all five.
        QTest::newRow("padded lower-case hex") << 0xC << 0x12AB << "VID_12ab&PID_000c";
        QTest::newRow("product 1") << 0x1 << 0x0483 << "VID_0483&PID_0001";
        QTest::newRow("wider than four digits") << 0x12345 << 0xFFFF << "VID_ffff&PID_12345";
    }
    void textForm()
    {
        QFETCH(int, productId);
        QFETCH(int, vendorId);
        QFETCH(QString, text);
        QCOMPARE(UtilsDetectDeviceWindows::getVidPidString(Pair(productId, vendorId)), text);
    }

    void matcher_data()
    {
        QTest::addColumn<Events>("events");
        QTest::addColumn<QStringList>("signals_");

        QTest::newRow("arrival in upper case matches")
                << Events{{true, "USB\\VID_12AB&PID_000C\\5&1a2b"}}
                << QStringList{"attached c 12ab"};
        QTest::newRow("removal of the watched device")
                << Events{{false, "VID_0483&PID_a4f1"}} << QStringList{"detached a4f1 483"};
        QTest::newRow("removal of an unwatched device")
                << Events{{false, "VID_0483&PID_a4f2"}} << QStringList{};
        // The watched text ends in PID_000c, so a name that stops at PID_000 does not contain it.
        QTest::newRow("product id is not a prefix match")
                << Events{{true, "VID_12ab&PID_000"}} << QStringList{};
        QTest::newRow("events in order")
                << Events{{true, "vid_0483&pid_a4f1"}, {false, "VID_12AB&PID_000C"}}
                << QStringList{"attached a4f1 483", "detached c 12ab"};
    }
    void matcher()
    {
        QFETCH(Events, events);
        QFETCH(QStringList, signals_);

        detector.registerDeviceByPidVid(0xC, 0x12AB);
        detector.registerDeviceByPidVid(0xA4F1, 0x0483);
        QStringList seen;
        // Makes one slot per signal that notes its name and both ids in unpadded hex, so vendor
        // 0x0483 is seen as "483".
        auto record = [&seen](const char *what) {
            return [&seen, what](int pid, int vid) {
                seen << QStringLiteral("%1 %2 %3").arg(what).arg(pid, 0, 16).arg(vid, 0, 16);
            };
        };
        auto a = connect(&detector, &UtilsDetectDeviceWindows::signalAttached, this,
                         record("attached"));
        auto d = connect(&detector, &UtilsDetectDeviceWindows::signalDetached, this,
                         record("detached"));
        for (const auto &event : events)
            detector.deviceEvent(event.first, event.second);
        // The detector outlives this function while the slots refer to the local list, so they are
        // cut off first. They go before the comparison because a failed QCOMPARE returns at once.
        disconnect(a);
        disconnect(d);
        QCOMPARE(seen, signals_);
    }

    void registeringTwiceSearchesTwice()
    {
        present = QStringList{"VID_12ab&PID_000c", "VID_0001&PID_0002", "VID_12AB&PID_000C"};
        QSignalSpy attached(&detector, &UtilsDetectDeviceWindows::signalAttached);
        detector.registerDeviceByPidVid(0xC, 0x12AB);
        detector.registerDeviceByPidVid(0xC, 0x12AB);
        // The second registration adds no second entry to the watch list, yet it repeats the
        // search and reports both matching devices again.
        QCOMPARE(detector.getMonitoringDevices(), QList<Pair>{Pair(0xC, 0x12AB)});
        QCOMPARE(attached.count(), 4); // two matching devices, two searches
        QCOMPARE(attached.at(0), (QList<QVariant>{0xC, 0x12AB}));

        detector.unregisterDeviceByPidVid(0xC, 0x12AB);
        QVERIFY(detector.getMonitoringDevices().isEmpty());
        detector.deviceEvent(true, "VID_12ab&PID_000c");
        QCOMPARE(attached.count(), 4);
        QCOMPARE(detector.getHwnd(), quintptr(0));
    }

    void systemEventSourceOpensWithoutDevices()
    {
        // Smoke test of the udev backend: whether it opens depends on the machine; it must not
        // report anything for pairs nobody attaches.
        detector.setPresentDevicesSource({});
        QSignalSpy attached(&detector, &UtilsDetectDeviceWindows::signalAttached);
        detector.registerDeviceNotification(QUuid::createUuid());
        detector.registerDeviceByPidVid(0xFFFE, 0xFFFE);
        // Runs the event loop for a moment, so that a report queued by the backend would arrive
        // before the count is checked.
        QTest::qWait(50);
        QCOMPARE(attached.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDetectDevice)
#include "tst_detectdevice.moc"
