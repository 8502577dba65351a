// The scan worker and its list element: the record that selects a found probe, the merge of one
// pass's answers by serial number, what the engine is asked before each link type, and the
// worker's thread, which ends with the worker.

#include "remotescanaddresses.h"
#include "scandeviceworker.h"
#include "scantestsupport.h"
#include "testwaits.h"

#include <QMutex>
#include <QSignalSpy>
#include <QThread>

using ScanTestSupport::Probe;

namespace {
// The address is a plain number with the first octet highest: 0x7F000002 is 127.0.0.2. Every field
// differs from kB's, so a mixed-up record shows in a comparison.
const Probe kA{"SER-A", "Probe A", 0x7F000002, 1, -61, 49002, 49003, QByteArray::fromHex("0400")};
const Probe kB{"SER-B", "Probe B", 0x7F000003, 0, -70, 40002, 40003, QByteArray()};

// Keeps the list's order and its repeats, so one comparison checks both the order of entries and
// that no probe was entered twice.
QStringList serials(const QList<ScanListItem> &list)
{
    QStringList out;
    for (const ScanListItem &item : list)
        out.append(item.getSerialNumber());
    return out;
}
} // namespace

// Each pass test sets what the fake engine answers, lets a real worker run over chosen link types,
// and then looks at the shared list or at the calls the engine recorded. The engine, the list and
// its mutex belong to the test object and are handed to each worker as pointers, so they outlive
// the single test. Link types are scanned in the order given, and that order decides which answer
// creates an entry and which one only adds a type to it.
class TestScanWorker : public QObject
{
    Q_OBJECT

    FakeEngine engine;
    QList<ScanListItem> list;
    // Goes to the worker together with the list. The pass tests read the list without locking it,
    // because they do so only after the pass has signalled its end.
    QMutex lock;

    // Runs one pass over `types` and waits for its end.
    bool onePass(const QList<COMMUNICATION_TYPE> &types, RemoteScanAddresses *addresses = nullptr,
                 uint16_t productId = kProbeProductId)
    {
        // Created with new because it deletes itself through the connection below; an object on
        // the stack would be destroyed a second time.
        auto *worker = new ScanDeviceWorker(&engine, &list, &lock);
        worker->setInterfaces(types);
        worker->setRemoteScanAddresses(addresses);
        worker->setScanProductId(productId);
        // Spy and deleteLater are both connected before the start, since a short pass could
        // otherwise finish unseen. Once started, the worker may be gone at any moment, so the wait
        // below looks at the spy and not at the worker.
        QSignalSpy finished(worker, &ScanDeviceWorker::finished);
        connect(worker, &ScanDeviceWorker::finished, worker, &QObject::deleteLater);
        worker->startOneShot();
        // The pass may end before this thread gets here again: wait for the count, as a spy's
        // wait() would ask for one more signal after it.
        return QTest::qWaitFor([&] { return !finished.isEmpty(); }, TestWaits::kAnswerMs);
    }

private slots:
    void init()
    {
        ScanTestSupport::clearSettings();
        engine.clearCalls();
        // A pass merges into what the list already holds, so entries left by an earlier test would
        // change the order and the link types of this one.
        list.clear();
    }

    // Fills one item from a fake answer and checks the record made from it field by field,
    // including the password and proxy fields, which have to be empty.
    void selectionRecord()
    {
        Probe probe = kA;
        // A name that fills its whole field: the record's name stays a terminated text.
        probe.name = QByteArray(33, 'N');
        const ScanListItem item(ScanTestSupport::item(probe), COMMUNICATION_NETWORK);
        const TSelectedDevice device = item.toSelectedDevice(COMMUNICATION_NETWORK);
        QCOMPARE(device.productId, kProbeProductId);
        QCOMPARE(QByteArray(device.deviceName), QByteArray(32, 'N'));
        // Compares all 16 bytes of the field: five characters of the serial number, then eleven
        // zeros, so stray bytes after the text would fail.
        QCOMPARE(QByteArray(device.serialNumber, 16), QByteArray("SER-A").leftJustified(16, '\0'));
        QCOMPARE(device.ipAddress, 0x7F000002u);
        QCOMPARE(device.linkType, COMMUNICATION_NETWORK);
        QCOMPARE(device.sslFlag, quint8(1));
        QCOMPARE(device.signalStrength, qint16(-61));
        QCOMPARE(device.configurationPort, quint16(49002));
        QCOMPARE(device.debugPort, quint16(49003));
        QVERIFY(device.configurationLinkPassword.isEmpty());
        QVERIFY(device.debugLinkPassword.isEmpty());
        QVERIFY(!device.proxyFlag && device.proxyUser.isEmpty() && device.proxyPassword.isEmpty());
        // The link type in the record is the one asked for, not the one the item was found on:
        // this item came from the network and still gives a USB record.
        QCOMPARE(item.toSelectedDevice(COMMUNICATION_USB_HID).linkType, COMMUNICATION_USB_HID);
        QVERIFY(item.isSelectedDevice(device));
        QCOMPARE(item.getSslFlagText(), QStringLiteral("1"));
    }

    void probeTexts_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownSerial");
        QTest::newRow("terminated")
                << QByteArray("Bench probe") << QByteArray("SN1") << "Bench probe"
                << "SN1";
        // Neither text has a terminator inside its field. The name is cut from 33 to 32
        // characters, while the serial number keeps all 16, so the two fields follow different
        // rules.
        QTest::newRow("unterminated name and serial") << QByteArray(33, 'x') << QByteArray(16, '7')
                                                      << QString(32, 'x') << QString(16, '7');
        // The characters come back as sent, neither stripped nor escaped; whoever displays the
        // name has to treat it as plain text.
        QTest::newRow("markup is text")
                << QByteArray("<b>probe</b>") << QByteArray("S") << "<b>probe</b>"
                << "S";
    }
    void probeTexts()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, serial);
        Probe probe;
        probe.name = name;
        probe.serial = serial;
        const ScanListItem item(ScanTestSupport::item(probe), COMMUNICATION_USB_HID);
        QTEST(item.getDeviceName(), "shownName");
        QTEST(item.getSerialNumber(), "shownSerial");
    }

    // The first link type creates the entries and a later one appends to them. Network first gives
    // A, then USB adds B behind it and a second type to A; USB first gives B, A, and the network
    // answer then only adds its type to A.
    void merge_data()
    {
        QTest::addColumn<QList<COMMUNICATION_TYPE>>("types");
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QList<COMMUNICATION_TYPE>>("typesOfA");
        using L = QList<COMMUNICATION_TYPE>;
        const COMMUNICATION_TYPE usb = COMMUNICATION_USB_HID, net = COMMUNICATION_NETWORK;
        QTest::newRow("network, then USB")
                << L{net, usb} << QStringList{"SER-A", "SER-B"} << L{net, usb};
        QTest::newRow("USB, then network")
                << L{usb, net} << QStringList{"SER-B", "SER-A"} << L{usb, net};
        QTest::newRow("USB only") << L{usb} << QStringList{"SER-B", "SER-A"} << L{usb};
    }
    void merge()
    {
        QFETCH(QList<COMMUNICATION_TYPE>, types);
        QFETCH(QStringList, order);
        QFETCH(QList<COMMUNICATION_TYPE>, typesOfA);
        // A answers on both links, B only over USB; over USB B comes first.
        Probe usbA = kA;
        // Address 0 marks A's USB answer, so getIp() tells below which of A's two answers made the
        // entry.
        usbA.ip = 0;
        ScanTestSupport::answerScans(
                engine, {{COMMUNICATION_NETWORK, {kA}}, {COMMUNICATION_USB_HID, {kB, usbA}}});
        QVERIFY(onePass(types));
        QCOMPARE(serials(list), order);
        // The comparison above ends the test if the list differs from the expected order, so this
        // index is valid. The reference is not used after the second pass, which may change the
        // list; the entry is looked up again there.
        const ScanListItem &a = list.at(order.indexOf("SER-A"));
        QCOMPARE(a.communicationTypes(), typesOfA);
        // The record is the one of the first answer.
        QCOMPARE(a.getIp(), types.first() == COMMUNICATION_NETWORK ? kA.ip : 0u);

        // A later pass into the same list adds no entry and no type twice.
        QVERIFY(onePass(types));
        QCOMPARE(serials(list), order);
        QCOMPARE(list.at(order.indexOf("SER-A")).communicationTypes(), typesOfA);
    }

    // Anybody may answer with a probe's serial number: two network addresses that claim one
    // are two entries, each kept by later passes; a USB answer joins the first of them.
    void serialClaimedAtTwoAddressesIsTwoEntries()
    {
        Probe copy = kA;
        copy.name = "Copy";
        copy.ip = 0x7F000009;
        copy.configPort = 40001;
        Probe usbA = kA;
        usbA.ip = 0;
        ScanTestSupport::answerScans(
                engine, {{COMMUNICATION_NETWORK, {kA, copy}}, {COMMUNICATION_USB_HID, {usbA}}});
        using L = QList<COMMUNICATION_TYPE>;
        // The second round finds both entries already present and must match each answer by
        // address as well as serial number; by serial number alone the copy would end up in the
        // first entry.
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(onePass({COMMUNICATION_NETWORK, COMMUNICATION_USB_HID}));
            QCOMPARE(serials(list), (QStringList{"SER-A", "SER-A"}));
            QCOMPARE(list.at(0).getIp(), kA.ip);
            QCOMPARE(list.at(0).communicationTypes(),
                     (L{COMMUNICATION_NETWORK, COMMUNICATION_USB_HID}));
            QCOMPARE(list.at(1).getIp(), copy.ip);
            // Port 40001 instead of A's 49002 shows that the second entry kept its own record.
            QCOMPARE(list.at(1).getProbe().getPortConfig(), copy.configPort);
            QCOMPARE(list.at(1).communicationTypes(), L{COMMUNICATION_NETWORK});
        }
    }

    void enginePerLinkType()
    {
        // No link type gets an answer; the calls to the engine are what is checked, and they
        // happen regardless.
        ScanTestSupport::answerScans(engine, {});
        RemoteScanAddresses addresses;
        addresses.setAddress("Address0", "127.0.0.3");
        QVERIFY(onePass({COMMUNICATION_NETWORK, COMMUNICATION_USB_HID}, &addresses, 0x3A1D));
        // Remote scan disabled: the extra list is emptied before every type, a USB one included.
        QStringList seen;
        // Writes the two calls of interest as short texts in the order they came. Other engine
        // calls are passed over, so they can't upset the comparison.
        for (const FakeEngine::Call &call : engine.calls()) {
            if (call.name == "ConfigureCommunication")
                seen << QStringLiteral("configure %1 %2 [%3]")
                                .arg(call.arguments.value(0).toInt())
                                .arg(call.arguments.value(1).toInt())
                                .arg(call.arguments.value(2).toStringList().join(','));
            else if (call.name == "ScanDevices")
                seen << QStringLiteral("scan %1 %2")
                                .arg(call.arguments.value(1).toInt())
                                .arg(call.arguments.value(2).toInt(), 0, 16);
        }
        // Network is 1 and USB is 0. The first argument of the configure call stays 1 even before
        // the USB scan, while the scan call carries the type of its turn and the product id
        // unchanged.
        QCOMPARE(seen,
                 (QStringList{"configure 1 0 []", "scan 1 3a1d", "configure 1 0 []",
                              "scan 0 3a1d"}));

        engine.clearCalls();
        addresses.setRemoteEnabled(true);
        QVERIFY(onePass({COMMUNICATION_USB_HID}, &addresses));
        const auto configured = engine.callsNamed("ConfigureCommunication");
        QCOMPARE(configured.size(), 1);
        QCOMPARE(configured.first().arguments.value(2).toStringList(),
                 QStringList{"127.0.0.3:49001"});
    }

    // A pass with nothing to scan must still signal its end, or onePass() would time out and
    // return false.
    void emptyTypeListCallsNothing()
    {
        QVERIFY(onePass({}));
        QVERIFY(engine.calls().isEmpty());
    }

    // Without a list both start calls do nothing: no pass ends and the worker stays in the test's
    // thread. That is also why it can live on the stack here.
    void workerWithoutListNeverStarts()
    {
        ScanDeviceWorker worker(&engine, nullptr, &lock);
        worker.setInterfaces({COMMUNICATION_USB_HID});
        QSignalSpy finished(&worker, &ScanDeviceWorker::finished);
        worker.startOneShot();
        worker.startPeriodic();
        QVERIFY(!finished.wait(TestWaits::kSilenceMs));
        QCOMPARE(worker.thread(), QThread::currentThread());
    }

    void periodicWorkerDestroyedBetweenPassesLeavesNoThread()
    {
        ScanTestSupport::answerScans(engine, {{COMMUNICATION_USB_HID, {kB}}});
        auto *worker = new ScanDeviceWorker(&engine, &list, &lock);
        worker->setInterfaces({COMMUNICATION_USB_HID});
        QSignalSpy finished(worker, &ScanDeviceWorker::finished);
        worker->startPeriodic();
        // Read after the start, because until then the worker still belongs to the test's thread.
        // QPointer turns null when the thread object is deleted, which the end of the test waits
        // for.
        QPointer<QThread> thread = worker->thread();
        QVERIFY(thread && thread != QThread::currentThread());
        // Two passes, 900 ms apart; the list keeps the probe once.
        QVERIFY(QTest::qWaitFor([&] { return finished.size() >= 2; }, TestWaits::kAnswerMs));
        QCOMPARE(serials(list), QStringList{"SER-B"});
        QPointer<ScanDeviceWorker> guard(worker);
        // The worker lives in another thread, so its deletion is queued to that thread instead of
        // being done here.
        worker->deleteLater();
        QTRY_VERIFY_WITH_TIMEOUT(!guard, TestWaits::kAnswerMs);
        QTRY_VERIFY_WITH_TIMEOUT(!thread, TestWaits::kAnswerMs);
        // Counted once worker and thread are gone, then again after more than a full period. A
        // timer that had survived would have scanned at least once in that time.
        const int scans = engine.callsNamed("ScanDevices").size();
        QTest::qWait(ScanDeviceWorker::kPeriodMs + TestWaits::kSilenceMs);
        QCOMPARE(engine.callsNamed("ScanDevices").size(), scans);
    }
};

SCAN_TEST_MAIN(TestScanWorker)
#include "tst_scanworker.moc"
