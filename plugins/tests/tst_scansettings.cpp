// The scan pages' settings: the remote scan switch and addresses, and the link types to scan;
// what is stored, what is read back, and what reaches the engine as discovery targets.

#include "remotescanaddresses.h"
#include "scaninterfaceoptions.h"
#include "scantestsupport.h"

// Writes raw keys into the suite's settings, builds the class under test on them, then compares
// what it reports or what it leaves in the file. init() empties the settings first, so a test sees
// just what it stored itself. The inner blocks matter: a QSettings or options object has to be
// destroyed, and its values written, before the next one reads them.
class TestScanSettings : public QObject
{
    Q_OBJECT

    static QString settingsFile() { return ScanTestSupport::suiteSettings().fileName(); }

    // Gives an empty array when the file can't be opened, so a missing file and an empty one
    // compare as equal.
    static QByteArray settingsBytes()
    {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    // Runs before each data row too. Without it, Interface1 from the row "USB, network" would
    // still be there for the row after it, which stores Interface0 alone and expects USB alone.
    void init() { ScanTestSupport::clearSettings(); }

    void firstStart()
    {
        RemoteScanAddresses addresses;
        QVERIFY(!addresses.isRemoteEnabled());
        QVERIFY(addresses.addressList().isEmpty());
        ScanInterfaceOptions options(nullptr, true);
        // The comparison covers the order as well: network comes first in the default. The outer
        // parentheses keep the macro from splitting the braced list at its comma.
        QCOMPARE(options.interfaces(),
                 (QList<COMMUNICATION_TYPE>{COMMUNICATION_NETWORK, COMMUNICATION_USB_HID}));
    }

    // The stored column holds variants, so a row can put a text where a number belongs. Position i
    // in the list becomes the key Interface&lt;i&gt;.
    void storedLinkTypes_data()
    {
        QTest::addColumn<QVariantList>("stored");
        QTest::addColumn<QList<COMMUNICATION_TYPE>>("loaded");
        using L = QList<COMMUNICATION_TYPE>;
        QTest::newRow("USB only") << QVariantList{0} << L{COMMUNICATION_USB_HID};
        QTest::newRow("USB, network")
                << QVariantList{0, 1} << L{COMMUNICATION_USB_HID, COMMUNICATION_NETWORK};
        // A text that is no number converts to 0, and 0 is the stored form of USB.
        QTest::newRow("no number reads as USB") << QVariantList{"x"} << L{COMMUNICATION_USB_HID};
        // 255 and 7 name no link type and go; the first 1 gives network and the second 1 is a
        // repeat, so one entry is left of four.
        QTest::newRow("unknown types and repeats dropped")
                << QVariantList{255, 1, 7, 1} << L{COMMUNICATION_NETWORK};
        // With 9 dropped the list would be empty, so the result is the same default as on a first
        // start.
        QTest::newRow("nothing usable: the default")
                << QVariantList{9} << L{COMMUNICATION_NETWORK, COMMUNICATION_USB_HID};
    }
    void storedLinkTypes()
    {
        QFETCH(QVariantList, stored);
        QFETCH(QList<COMMUNICATION_TYPE>, loaded);
        {
            QSettings settings = ScanTestSupport::suiteSettings();
            // Keys count up from 0 without gaps, and their order is the order expected back.
            for (int i = 0; i < stored.size(); ++i)
                settings.setValue(QStringLiteral("Scan interface selection/Interface%1").arg(i),
                                  stored.at(i));
        }
        ScanInterfaceOptions options(nullptr, true);
        QCOMPARE(options.interfaces(), loaded);
    }

    // The stored order is network, USB. Once network is removed, USB moves from Interface1 to
    // Interface0, and the old Interface1 has to disappear from the file.
    void savingReplacesTheGroup()
    {
        {
            QSettings settings = ScanTestSupport::suiteSettings();
            settings.setValue("Scan interface selection/Interface0", 1);
            settings.setValue("Scan interface selection/Interface1", 0);
        }
        {
            ScanInterfaceOptions options(nullptr, true);
            options.removeInterface(COMMUNICATION_NETWORK);
            // USB is already in the list; a second entry for it would show up below as a key
            // Interface1.
            options.addInterface(COMMUNICATION_USB_HID);
        }
        QSettings settings = ScanTestSupport::suiteSettings();
        settings.beginGroup("Scan interface selection");
        QCOMPARE(settings.childKeys(), QStringList{"Interface0"});
        QCOMPARE(settings.value("Interface0").toInt(), 0);
    }

    // With false as the second argument the file is neither read nor written: it holds network,
    // yet the list starts with USB alone, and the added type leaves the bytes unchanged.
    void notPersistentTouchesNothing()
    {
        {
            QSettings settings = ScanTestSupport::suiteSettings();
            settings.setValue("Scan interface selection/Interface0", 1);
        }
        // Taken after the block above has closed, when its value has reached the file.
        const QByteArray before = settingsBytes();
        {
            ScanInterfaceOptions options(nullptr, false);
            QCOMPARE(options.interfaces(), QList<COMMUNICATION_TYPE>{COMMUNICATION_USB_HID});
            options.addInterface(COMMUNICATION_NETWORK);
        }
        QCOMPARE(settingsBytes(), before);
    }

    // Targets are listed in sorted order, because the test sorts what it gets. An address without
    // a port is expected with 49001 added.
    void addressList_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QStringList>("targets");
        QTest::newRow("disabled") << false << QStringList{"192.168.1.20"} << QStringList{};
        QTest::newRow("one address")
                << true << QStringList{"192.168.1.20"} << QStringList{"192.168.1.20:49001"};
        QTest::newRow("placeholders never reach the engine")
                << true << QStringList{"0.0.0.0", "0.0.0.0", "127.0.0.3"}
                << QStringList{"127.0.0.3:49001"};
        QTest::newRow("ports kept")
                << true << QStringList{"127.0.0.3:40001", "127.0.0.4:40001:40002"}
                << QStringList{"127.0.0.3:40001", "127.0.0.4:40001:40002"};
        // Ports must lie in 1 to 65535, so 0 and 70000 fail; two ports after an address pass in
        // the row above, three do not.
        QTest::newRow("not addresses") << true << QStringList{"",
                                                              "probe.local",
                                                              "1.2.3",
                                                              "::1",
                                                              "127.0.0.3:0",
                                                              "127.0.0.3:70000",
                                                              "127.0.0.3:1:2:3",
                                                              "127.0.0.3:x"}
                                       << QStringList{};
    }
    void addressList()
    {
        QFETCH(bool, enabled);
        QFETCH(QStringList, stored);
        QFETCH(QStringList, targets);
        {
            QSettings settings = ScanTestSupport::suiteSettings();
            settings.beginGroup("Network Addresses");
            settings.setValue("RemoteEnabled", enabled);
            for (int i = 0; i < stored.size(); ++i)
                settings.setValue(QStringLiteral("Key%1").arg(i), stored.at(i));
        }
        RemoteScanAddresses addresses;
        QCOMPARE(addresses.isRemoteEnabled(), enabled);
        QStringList list = addresses.addressList();
        // The order in which addresses come back is left open; only the set of them counts here.
        list.sort();
        QCOMPARE(list, targets);
    }

    void addressesSavedWhole()
    {
        {
            QSettings settings = ScanTestSupport::suiteSettings();
            settings.setValue("Network Addresses/Stale", "10.0.0.1");
            settings.setValue("Network Addresses/Other", "kept text");
        }
        {
            RemoteScanAddresses addresses;
            addresses.setRemoteEnabled(true);
            addresses.setAddress("Address0", "127.0.0.3");
            QCOMPARE(addresses.value("Other"), QStringLiteral("kept text"));
            // Drops the loaded entries, Stale and Other among them, but must leave the remote
            // switch alone: it was turned on before this call and is expected to be true in the
            // file.
            addresses.clear();
            addresses.setAddress("Address0", "127.0.0.3");
        }
        QSettings settings = ScanTestSupport::suiteSettings();
        settings.beginGroup("Network Addresses");
        QCOMPARE(settings.childKeys(), (QStringList{"Address0", "RemoteEnabled"}));
        QCOMPARE(settings.value("RemoteEnabled").toBool(), true);
    }
};

SCAN_TEST_MAIN(TestScanSettings)
#include "tst_scansettings.moc"
