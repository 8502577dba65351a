/*
 * Checks how lookups by vendor and product id, and by path, turn backend entries into
 * UsbHidDeviceInfo values. init() fills a fresh fake backend with three devices, two of them
 * sharing a vendor. The tests then call static lookup functions that take no backend argument and
 * see whatever the fake holds at that moment. Data functions supply the rows for id matching and
 * path lookup, and null values stand for "nothing found".
 */
#include "fakehidbackend.h"
#include "usbhiddeviceinfo.h"

#include <QtTest>

namespace {

const QString kProbePath = QStringLiteral("/dev/hidraw0");
const QString kBootloaderPath = QStringLiteral("/dev/hidraw1");
const QString kKeyboardPath = QStringLiteral("/dev/hidraw2");

// Keeps order and duplicates, so comparing the result also checks the order in which devices are
// listed.
QStringList pathsOf(const QList<UsbHidDeviceInfo> &infos)
{
    QStringList paths;
    for (const UsbHidDeviceInfo &info : infos)
        paths.append(info.getPath());
    return paths;
}

} // namespace

class HidDeviceEnumerationTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row too, so a device added by one run is
    // gone in the next.
    void init();
    void cleanup();

    void enumerateMatchesIds_data();
    void enumerateMatchesIds();
    void enumerateConvertsEveryField();
    void enumerateWithoutDevicesIsEmpty();
    void getFromPath_data();
    void getFromPath();

private:
    std::unique_ptr<FakeHidBackend> m_fake;
};

void HidDeviceEnumerationTest::init()
{
    m_fake = std::make_unique<FakeHidBackend>();
    m_fake->addDevice({kProbePath, 0x6C3F, 0x5E8B, QStringLiteral("S1")});
    m_fake->addDevice({kBootloaderPath, 0x6C3F, 0x3A1D, QStringLiteral("S2")});
    m_fake->addDevice({kKeyboardPath, 0x046D, 0xC52B, QString()});
}

void HidDeviceEnumerationTest::cleanup()
{
    m_fake.reset();
}

void HidDeviceEnumerationTest::enumerateMatchesIds_data()
{
    // Qt Test wants streamed values to have the column's exact type, and the plain literals below
    // are int; the test function narrows them to quint16.
    QTest::addColumn<int>("vendorId");
    QTest::addColumn<int>("productId");
    QTest::addColumn<QStringList>("expected");

    // An id of 0 matches anything, while two nonzero ids must both match: 0x046D with 0x5E8B gives
    // nothing, although each id occurs in the list.
    QTest::newRow("any") << 0 << 0 << QStringList{kProbePath, kBootloaderPath, kKeyboardPath};
    QTest::newRow("vendor only") << 0x6C3F << 0 << QStringList{kProbePath, kBootloaderPath};
    QTest::newRow("product only") << 0 << 0x3A1D << QStringList{kBootloaderPath};
    QTest::newRow("vendor and product") << 0x6C3F << 0x5E8B << QStringList{kProbePath};
    QTest::newRow("product of another vendor") << 0x046D << 0x5E8B << QStringList{};
    QTest::newRow("unknown vendor") << 0x1234 << 0 << QStringList{};
}

void HidDeviceEnumerationTest::enumerateMatchesIds()
{
    QFETCH(int, vendorId);
    QFETCH(int, productId);
    QFETCH(QStringList, expected);

    QCOMPARE(pathsOf(UsbHidDeviceInfo::enumerate(quint16(vendorId), quint16(productId))), expected);
}

void HidDeviceEnumerationTest::enumerateConvertsEveryField()
{
    FakeHidDevice device;
    device.path = QStringLiteral("/dev/hidraw7");
    device.vendorId = 0x6C3F;
    device.productId = 0x5E8B;
    // The last character lies outside the 16-bit range and takes a surrogate pair in QString, so a
    // conversion that cuts or splits wide characters fails here.
    device.serialNumber = QStringLiteral("0042-\u00C4\U0001F600");
    device.releaseNumber = 0x0167;
    device.manufacturer = QStringLiteral("Quillforge \u00B5");
    device.product = QStringLiteral("BRISKTAP");
    device.usagePage = 0xFF00;
    device.usage = 0x0001;
    device.interfaceNumber = 2;
    m_fake->addDevice(device);

    const QList<UsbHidDeviceInfo> infos = UsbHidDeviceInfo::enumerate(0x6C3F, 0x5E8B);
    // The first probe from init() has the same two ids, hence two matches; the device added above
    // comes second.
    QCOMPARE(infos.size(), 2);
    const UsbHidDeviceInfo &info = infos.at(1);
    QCOMPARE(info.getPath(), device.path);
    QCOMPARE(info.getVendorId(), device.vendorId);
    QCOMPARE(info.getProductId(), device.productId);
    QCOMPARE(info.getSerialNumber(), device.serialNumber);
    QCOMPARE(info.getReleaseNumber(), device.releaseNumber);
    QCOMPARE(info.getManufacturerString(), device.manufacturer);
    QCOMPARE(info.getProductString(), device.product);
    QCOMPARE(info.getUsagePage(), device.usagePage);
    QCOMPARE(info.getUsage(), device.usage);
    QCOMPARE(info.getInterfaceNumber(), device.interfaceNumber);
    QVERIFY(!info.isNull());
}

void HidDeviceEnumerationTest::enumerateWithoutDevicesIsEmpty()
{
    // The new, empty fake is constructed before the assignment destroys the one from init(), so
    // two exist for a moment.
    m_fake = std::make_unique<FakeHidBackend>();
    QVERIFY(UsbHidDeviceInfo::enumerateAll().isEmpty());
}

void HidDeviceEnumerationTest::getFromPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("exact") << kBootloaderPath << kBootloaderPath;
    // Letter case is ignored in the search, but the result carries the path as the backend spells
    // it, not as the caller did.
    QTest::newRow("other letter case") << QStringLiteral("/DEV/HIDRAW1") << kBootloaderPath;
    QTest::newRow("not attached") << QStringLiteral("/dev/hidraw9") << QString();
    QTest::newRow("empty") << QString() << QString();
}

void HidDeviceEnumerationTest::getFromPath()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);

    const UsbHidDeviceInfo info = UsbHidDeviceInfo::getFromPath(path);
    // A null expected path means a null info; QString's comparison alone would not tell null from
    // empty.
    QCOMPARE(info.isNull(), expected.isNull());
    QCOMPARE(info.getPath(), expected);
    // Both rows that find a device find the second one from init(), so its product id shows that
    // the whole entry was returned.
    if (!info.isNull())
        QCOMPARE(info.getProductId(), quint16(0x3A1D));
}

QTEST_GUILESS_MAIN(HidDeviceEnumerationTest)
#include "tst_hiddeviceenumeration.moc"
