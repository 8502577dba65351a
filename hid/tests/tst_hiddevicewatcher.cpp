/*
 * Drives device watchers with hand-made events and checks which attached and detached signals come
 * out. postDeviceEvent() only queues a path and a direction; nothing is signalled until
 * deliverPostedEvents() runs, when an arrival is looked up in the fake backend and matched against
 * the attach filter, and a removal is matched by path against the detach filter. The last two
 * tests put HidEnumerationPoller in front, which finds changes by comparing device lists.
 * Notification sources are switched off before any watcher is built, so the events have no other
 * origin.
 */
#include "fakehidbackend.h"
#include "hiddevicenotificationsource.h"
#include "hidenumerationpoller.h"
#include "usbhiddevicewatcher.h"

#include <QtTest>

namespace {

const QString kProbePath = QStringLiteral("/dev/hidraw3");
const QString kOtherProbePath = QStringLiteral("/dev/hidraw4");
const QString kKeyboardPath = QStringLiteral("/dev/hidraw5");
const QString kSerial = QStringLiteral("BT-000123");

using Filter = QList<QPair<UsbHidDeviceFilterParam, QVariant>>;

// Every signal of a watcher, in the order it came.
class WatcherLog : public QObject
{
public:
    // One list takes both signals because two separate spies could not show how arrivals and
    // removals interleave. Passing this as context ends the connections when either the log or the
    // watcher is destroyed.
    explicit WatcherLog(UsbHidDeviceWatcher *watcher)
    {
        connect(watcher, &UsbHidDeviceWatcher::attached, this,
                [this](const UsbHidDeviceInfo &info) {
                    entries.append(QStringLiteral("attached ") + info.getPath());
                });
        connect(watcher, &UsbHidDeviceWatcher::detached, this, [this](const QString &path) {
            entries.append(QStringLiteral("detached ") + path);
        });
    }

    QStringList entries;
};

void deliverPostedEvents()
{
    // Dispatches what is queued for this thread at once, without an event loop, so a test decides
    // exactly when a watcher handles its events.
    QCoreApplication::sendPostedEvents();
}

} // namespace

class HidDeviceWatcherTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void attachFilter_data();
    void attachFilter();
    void nullValueRemovesAttachFilterEntry();
    void deviceGoneBeforeArrivalIsHandledEmitsNothing();
    void detachFilter_data();
    void detachFilter();
    void everyWatcherIsNotified();
    void watcherListFollowsLifetimes();
    void arrivalAndRemovalReportedOnceInOrder();
    void pollerPollsOnItsOwnThread();

private:
    std::unique_ptr<FakeHidBackend> m_fake;
};

// Runs once, ahead of the test functions and so ahead of their first watcher;
// everyWatcherIsNotified() confirms that None is what became active.
void HidDeviceWatcherTest::initTestCase()
{
    // Events come only from the test; the machine's own source stays out of it.
    HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
}

void HidDeviceWatcherTest::init()
{
    m_fake = std::make_unique<FakeHidBackend>();
    FakeHidDevice probe;
    probe.path = kProbePath;
    probe.vendorId = 0x6C3F;
    probe.productId = 0x5E8B;
    probe.serialNumber = kSerial;
    probe.manufacturer = QStringLiteral("Quillforge");
    probe.product = QStringLiteral("BRISKTAP");
    m_fake->addDevice(probe);
    // The second probe differs from the first in path and serial number alone, so a serial filter
    // is the one thing that can separate them.
    probe.path = kOtherProbePath;
    probe.serialNumber = QStringLiteral("BT-000999");
    m_fake->addDevice(probe);
    FakeHidDevice keyboard(kKeyboardPath, 0x046D, 0xC52B);
    keyboard.manufacturer = QStringLiteral("Logi");
    keyboard.product = QStringLiteral("Keyboard");
    m_fake->addDevice(keyboard);
}

void HidDeviceWatcherTest::cleanup()
{
    // Anything still queued runs while the fake exists, so no event is left over for the next row
    // or test.
    deliverPostedEvents();
    m_fake.reset();
}

void HidDeviceWatcherTest::attachFilter_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<QString>("arrivingPath");
    QTest::addColumn<bool>("emitted");

    // All entries of a filter must match. The other probe passes vendor and product but fails on
    // the serial; the keyboard already fails on the vendor.
    const Filter probeWithSerial = {{UsbHidDeviceFilterParam::VendorId, 0x6C3F},
                                    {UsbHidDeviceFilterParam::ProductId, 0x5E8B},
                                    {UsbHidDeviceFilterParam::SerialNumber, kSerial}};
    QTest::newRow("empty filter passes everything") << Filter() << kKeyboardPath << true;
    QTest::newRow("probe with the serial") << probeWithSerial << kProbePath << true;
    QTest::newRow("probe with another serial") << probeWithSerial << kOtherProbePath << false;
    QTest::newRow("another vendor") << probeWithSerial << kKeyboardPath << false;
    // Ids are compared by number, not by the type inside the QVariant: 0x6C3F matches as int,
    // quint16 and quint64 alike.
    QTest::newRow("vendor id as u16")
            << Filter{{UsbHidDeviceFilterParam::VendorId, QVariant::fromValue(quint16(0x6C3F))}}
            << kOtherProbePath << true;
    QTest::newRow("vendor id as u64")
            << Filter{{UsbHidDeviceFilterParam::VendorId, QVariant::fromValue(quint64(0x6C3F))}}
            << kProbePath << true;
    // A value that no 16-bit id can have counts as a mismatch. Were the entry ignored instead, the
    // filter would be empty and the probe would pass.
    QTest::newRow("negative vendor id")
            << Filter{{UsbHidDeviceFilterParam::VendorId, -1}} << kProbePath << false;
    QTest::newRow("manufacturer") << Filter{{UsbHidDeviceFilterParam::ManufacturerString,
                                             QStringLiteral("Logi")}}
                                  << kKeyboardPath << true;
    // Unlike device paths, string fields are compared with letter case.
    QTest::newRow("manufacturer letter case counts")
            << Filter{{UsbHidDeviceFilterParam::ManufacturerString, QStringLiteral("logi")}}
            << kKeyboardPath << false;
    QTest::newRow("product string")
            << Filter{{UsbHidDeviceFilterParam::ProductString, QStringLiteral("BRISKTAP")}}
            << kKeyboardPath << false;
}

void HidDeviceWatcherTest::attachFilter()
{
    QFETCH(Filter, filter);
    QFETCH(QString, arrivingPath);
    QFETCH(bool, emitted);

    UsbHidDeviceWatcher watcher;
    for (const auto &[param, value] : filter)
        watcher.setAttachFilter(param, value);
    QSignalSpy attached(&watcher, &UsbHidDeviceWatcher::attached);

    // The event names just a path, so the ids and strings that the filter tests have to come from
    // a lookup in the fake.
    UsbHidDeviceWatcher::postDeviceEvent(arrivingPath, true);
    deliverPostedEvents();

    QCOMPARE(attached.size(), emitted ? 1 : 0);
    if (emitted) {
        const auto info = attached.at(0).at(0).value<UsbHidDeviceInfo>();
        QCOMPARE(info.getPath(), arrivingPath);
    }
}

void HidDeviceWatcherTest::nullValueRemovesAttachFilterEntry()
{
    UsbHidDeviceWatcher watcher;
    watcher.setAttachFilter(UsbHidDeviceFilterParam::VendorId, 0x6C3F);
    watcher.setAttachFilter(UsbHidDeviceFilterParam::SerialNumber, kSerial);
    QSignalSpy attached(&watcher, &UsbHidDeviceWatcher::attached);

    UsbHidDeviceWatcher::postDeviceEvent(kOtherProbePath, true);
    deliverPostedEvents();
    QCOMPARE(attached.size(), 0);

    // A null QVariant takes the entry out rather than demanding an empty serial. The other probe,
    // with serial BT-000999, is refused before this call and accepted after it.
    watcher.setAttachFilter(UsbHidDeviceFilterParam::SerialNumber, QVariant());
    UsbHidDeviceWatcher::postDeviceEvent(kOtherProbePath, true);
    UsbHidDeviceWatcher::postDeviceEvent(kKeyboardPath, true);
    deliverPostedEvents();
    // The serial no longer counts; the vendor still does.
    QCOMPARE(attached.size(), 1);
    QCOMPARE(attached.at(0).at(0).value<UsbHidDeviceInfo>().getPath(), kOtherProbePath);
}

void HidDeviceWatcherTest::deviceGoneBeforeArrivalIsHandledEmitsNothing()
{
    UsbHidDeviceWatcher watcher;
    QSignalSpy attached(&watcher, &UsbHidDeviceWatcher::attached);

    UsbHidDeviceWatcher::postDeviceEvent(kProbePath, true);
    // Unplugging between posting and delivery imitates a device that vanishes quickly: the lookup
    // at delivery finds nothing, and no attached signal with a null info may follow.
    m_fake->removeDevice(kProbePath);
    deliverPostedEvents();

    QCOMPARE(attached.size(), 0);
}

// Each row gives the starting filter, the removals in order, and the paths that should be
// signalled. The filter shrinks as exact matches arrive, so the order of removals matters.
void HidDeviceWatcherTest::detachFilter_data()
{
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QStringList>("removals");
    QTest::addColumn<QStringList>("detached");

    // This path is in no fake device, which shows that removals are judged by their text alone,
    // without a lookup. Its letters make the upper-case variant differ.
    const QString pathP = QStringLiteral("\\\\?\\hid#vid_6c3f&pid_5e8b#7&1a2b&0&0000#{4d1e55b2}");
    QTest::newRow("empty filter passes every removal")
            << QStringList() << QStringList{kProbePath, kKeyboardPath}
            << QStringList{kProbePath, kKeyboardPath};
    // The exact match empties the filter, and an empty filter passes everything, so the keyboard's
    // removal is then reported too.
    QTest::newRow("exact path passes and leaves the filter")
            << QStringList{pathP} << QStringList{pathP, kKeyboardPath}
            << QStringList{pathP, kKeyboardPath};
    // The upper-case path is reported but leaves the entry in place, so the keyboard is still held
    // back; the exact path passes afterwards.
    QTest::newRow("other letter case passes, path stays in the filter")
            << QStringList{pathP} << QStringList{pathP.toUpper(), kKeyboardPath, pathP}
            << QStringList{pathP.toUpper(), pathP};
    QTest::newRow("other path does not pass")
            << QStringList{pathP} << QStringList{kKeyboardPath} << QStringList();
    // A removal without a path is reported even though the filter holds a different entry.
    QTest::newRow("empty path always passes")
            << QStringList{pathP} << QStringList{QString()} << QStringList{QString()};
    // One exact removal must leave no copy behind; a remaining one would keep the filter non-empty
    // and block the keyboard.
    QTest::newRow("every copy of an exact path leaves")
            << QStringList{pathP, pathP} << QStringList{pathP, kKeyboardPath}
            << QStringList{pathP, kKeyboardPath};
    // Once pathP has gone, kProbePath still keeps the filter active: the keyboard is blocked and
    // kProbePath itself passes.
    QTest::newRow("one of two paths leaves")
            << QStringList{pathP, kProbePath} << QStringList{pathP, kKeyboardPath, kProbePath}
            << QStringList{pathP, kProbePath};
}

void HidDeviceWatcherTest::detachFilter()
{
    QFETCH(QStringList, filter);
    QFETCH(QStringList, removals);
    QFETCH(QStringList, detached);

    UsbHidDeviceWatcher watcher;
    // Each call adds a path to the filter instead of replacing the earlier one, as the rows with
    // two different paths need.
    for (const QString &path : filter)
        watcher.setDetachFilter(path);
    QSignalSpy spy(&watcher, &UsbHidDeviceWatcher::detached);

    for (const QString &path : removals) {
        // Delivered one at a time, so that each removal meets the filter as the previous one left
        // it.
        UsbHidDeviceWatcher::postDeviceEvent(path, false);
        deliverPostedEvents();
    }

    QStringList paths;
    for (const QList<QVariant> &arguments : spy)
        paths.append(arguments.at(0).toString());
    QCOMPARE(paths, detached);
}

void HidDeviceWatcherTest::everyWatcherIsNotified()
{
    UsbHidDeviceWatcher first;
    UsbHidDeviceWatcher second;
    second.setAttachFilter(UsbHidDeviceFilterParam::VendorId, 0x6C3F);
    WatcherLog firstLog(&first);
    WatcherLog secondLog(&second);

    UsbHidDeviceWatcher::postDeviceEvent(kProbePath, true);
    UsbHidDeviceWatcher::postDeviceEvent(kProbePath, false);
    // Both events go out in one pass, and Qt keeps their posting order, so each log must show the
    // arrival first.
    deliverPostedEvents();

    const QStringList expected{QStringLiteral("attached ") + kProbePath,
                               QStringLiteral("detached ") + kProbePath};
    QCOMPARE(firstLog.entries, expected);
    QCOMPARE(secondLog.entries, expected);
    QVERIFY(UsbHidDeviceWatcher::isInitialized);
    QCOMPARE(HidDeviceNotificationSource::activeKind(), HidDeviceNotificationSource::Kind::None);
}

void HidDeviceWatcherTest::watcherListFollowsLifetimes()
{
    // Counts are taken relative to this value, so the test does not assume that the list starts
    // empty.
    const qsizetype before = UsbHidDeviceWatcher::getWatchers().size();
    // Allocated on the heap so that it can be destroyed at a chosen moment below, between posting
    // and delivery; the second watcher leaves by scope instead.
    auto *first = new UsbHidDeviceWatcher;
    {
        UsbHidDeviceWatcher second;
        QCOMPARE(UsbHidDeviceWatcher::getWatchers().size(), before + 2);
        QVERIFY(UsbHidDeviceWatcher::getWatchers().contains(first));
        QVERIFY(UsbHidDeviceWatcher::getWatchers().contains(&second));
    }
    QCOMPARE(UsbHidDeviceWatcher::getWatchers().size(), before + 1);

    // An event already posted to a watcher that is then destroyed goes nowhere.
    UsbHidDeviceWatcher::postDeviceEvent(kProbePath, true);
    // QObject's destructor discards events pending for the object, so the delivery that follows
    // does not reach freed memory.
    delete first;
    deliverPostedEvents();
    QCOMPARE(UsbHidDeviceWatcher::getWatchers().size(), before);
}

void HidDeviceWatcherTest::arrivalAndRemovalReportedOnceInOrder()
{
    const QString newPath = QStringLiteral("/dev/hidraw8");
    UsbHidDeviceWatcher watcher;
    watcher.setAttachFilter(UsbHidDeviceFilterParam::VendorId, 0x6C3F);
    WatcherLog log(&watcher);

    HidEnumerationPoller poller(0);
    // Poller and receiver share this thread, so the lambdas run inside poll() and the watcher's
    // event is already queued when poll() returns.
    connect(&poller, &HidEnumerationPoller::deviceArrived, this,
            [](const QString &path) { UsbHidDeviceWatcher::postDeviceEvent(path, true); });
    connect(&poller, &HidEnumerationPoller::deviceRemoved, this,
            [](const QString &path) { UsbHidDeviceWatcher::postDeviceEvent(path, false); });
    // start() must come before the new device is added, because the devices it finds form the
    // baseline for later comparisons.
    poller.start();
    poller.poll();
    deliverPostedEvents();
    QCOMPARE(log.entries, QStringList()); // devices present at the start are no arrivals

    m_fake->addDevice({newPath, 0x6C3F, 0x3A1D, QStringLiteral("BT-000123")});
    poller.poll();
    // The arrival has to be delivered while the device is still in the fake, or its lookup would
    // fail as in deviceGoneBeforeArrivalIsHandledEmitsNothing().
    deliverPostedEvents();
    // A second poll with an unchanged list must stay silent; the same is repeated after the
    // removal.
    poller.poll();
    deliverPostedEvents();
    m_fake->removeDevice(newPath);
    poller.poll();
    deliverPostedEvents();
    poller.poll();
    deliverPostedEvents();

    QCOMPARE(log.entries,
             (QStringList{QStringLiteral("attached ") + newPath,
                          QStringLiteral("detached ") + newPath}));
}

void HidDeviceWatcherTest::pollerPollsOnItsOwnThread()
{
    // The notification source runs the poller on a thread of its own; its timer must go with it.
    const QString newPath = QStringLiteral("/dev/hidraw9");
    QThread thread;
    // Created without a parent, since Qt does not move an object with a parent to another thread;
    // it is deleted through the finished signal instead.
    auto *poller = new HidEnumerationPoller(5);
    poller->moveToThread(&thread);
    connect(&thread, &QThread::finished, poller, &QObject::deleteLater);
    QStringList arrived;
    // The receiver lives in the test's thread, so the call is queued there and the list is touched
    // by that thread alone.
    connect(poller, &HidEnumerationPoller::deviceArrived, this,
            [&arrived](const QString &path) { arrived << path; });
    thread.start();
    // Runs even when a failed check returns early. Destroying a QThread that is still running
    // aborts the program, and waiting here also ends polling before cleanup() drops the fake.
    const auto stopThread = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    // Qt timers must be started from the thread their object lives in. The blocking call returns
    // after start() has finished, so the baseline is taken before the new device appears.
    QMetaObject::invokeMethod(poller, [poller] { poller->start(); }, Qt::BlockingQueuedConnection);

    // Plugged in on the poller's thread, so the fake backend is never touched from two threads.
    QMetaObject::invokeMethod(
        poller,
        [this, newPath] {
            m_fake->addDevice({newPath, 0x6C3F, 0x3A1D, QStringLiteral("BT-000124")});
        },
        Qt::BlockingQueuedConnection);
    // Nobody calls poll() here, so the poller's own timer has to find the device. QTRY_COMPARE
    // keeps processing events while it waits, which lets the queued arrival in.
    QTRY_COMPARE(arrived, QStringList{newPath});

    // Stopped on its own thread for the same reason as it was started there.
    QMetaObject::invokeMethod(poller, [poller] { poller->stop(); }, Qt::BlockingQueuedConnection);
}

QTEST_GUILESS_MAIN(HidDeviceWatcherTest)
#include "tst_hiddevicewatcher.moc"
