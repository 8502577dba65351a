/*
 * Checks HidrawSysfs against a small sysfs-like tree in a temporary directory, so no real HID
 * hardware is needed. The tree is built once by initTestCase(), and the data-driven tests then
 * only read it. Each test row constructs a fresh HidrawSysfs on that root and passes it a device
 * node path. One group of rows expects descriptor bytes, the other a USB bus and address.
 */
#include "hidrawsysfs.h"

#include <QtTest>

namespace {

// The descriptor of the probe's one collection.
const QByteArray kDescriptor
        = QByteArray::fromHex("0600ff0901a101150026ff0075089600040901810296000409019102c0");

// True only when the file opens and all of the content is accepted, so a short write fails the
// setup. The directory must already exist. The QFile going out of scope flushes and closes the
// file, which makes the bytes visible to later readers.
bool writeFile(const QString &fileName, const QByteArray &content)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace

// A directory tree laid out like sysfs: hidraw0 on a USB device (bus 1, address 7), hidraw1 on
// a virtual HID device with no USB device above it.
class HidSysfsLookupTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void reportDescriptor_data();
    void reportDescriptor();
    void usbBusAndAddress_data();
    void usbBusAndAddress();

private:
    QTemporaryDir m_root;
};

void HidSysfsLookupTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QDir root(m_root.path());

    const QString usbDevice = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2");
    const QString hidDevice = usbDevice + QStringLiteral("/1-2:1.0/0003:6C3F:5E8B.0001");
    // Creates the USB device directory too, as a parent of the HID one; the writes below rely on
    // both.
    QVERIFY(root.mkpath(hidDevice));
    // The numbers end in a newline, so the look-up has to cope with it to arrive at 1 and 7.
    QVERIFY(writeFile(root.filePath(usbDevice + QStringLiteral("/busnum")), "1\n"));
    QVERIFY(writeFile(root.filePath(usbDevice + QStringLiteral("/devnum")), "7\n"));
    QVERIFY(writeFile(root.filePath(hidDevice + QStringLiteral("/report_descriptor")),
                      kDescriptor));
    QVERIFY(root.mkpath(QStringLiteral("class/hidraw/hidraw0")));
    // The class entry reaches the device directory only through this link, and busnum and devnum
    // lie above the link's target, not above class/hidraw/hidraw0.
    QVERIFY(QFile::link(root.filePath(hidDevice),
                        root.filePath(QStringLiteral("class/hidraw/hidraw0/device"))));

    const QString virtualDevice = QStringLiteral("devices/virtual/misc/uhid/0003:1234:5678.0002");
    QVERIFY(root.mkpath(virtualDevice));
    QVERIFY(writeFile(root.filePath(virtualDevice + QStringLiteral("/report_descriptor")),
                      QByteArray::fromHex("750895088102")));
    QVERIFY(root.mkpath(QStringLiteral("class/hidraw/hidraw1")));
    QVERIFY(QFile::link(root.filePath(virtualDevice),
                        root.filePath(QStringLiteral("class/hidraw/hidraw1/device"))));
}

void HidSysfsLookupTest::reportDescriptor_data()
{
    QTest::addColumn<QString>("devnode");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("usb node") << QStringLiteral("/dev/hidraw0") << kDescriptor;
    QTest::newRow("virtual node") << QStringLiteral("/dev/hidraw1")
                                  << QByteArray::fromHex("750895088102");
    // This row and those after it expect an empty array: a node that does not exist, a path that
    // climbs out of a node, another kind of device and no path at all.
    QTest::newRow("unknown node") << QStringLiteral("/dev/hidraw9") << QByteArray();
    QTest::newRow("parent of a node") << QStringLiteral("/dev/hidraw0/..") << QByteArray();
    QTest::newRow("not a hidraw node") << QStringLiteral("/dev/usb/hiddev0") << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray();
}

void HidSysfsLookupTest::reportDescriptor()
{
    QFETCH(QString, devnode);
    QFETCH(QByteArray, expected);

    QCOMPARE(HidrawSysfs(m_root.path()).reportDescriptor(devnode), expected);
}

void HidSysfsLookupTest::usbBusAndAddress_data()
{
    QTest::addColumn<QString>("devnode");
    QTest::addColumn<bool>("found");
    QTest::addColumn<int>("bus");
    QTest::addColumn<int>("address");

    QTest::newRow("usb node") << QStringLiteral("/dev/hidraw0") << true << 1 << 7;
    QTest::newRow("virtual node") << QStringLiteral("/dev/hidraw1") << false << 0 << 0;
    QTest::newRow("unknown node") << QStringLiteral("/dev/hidraw9") << false << 0 << 0;
}

void HidSysfsLookupTest::usbBusAndAddress()
{
    QFETCH(QString, devnode);
    QFETCH(bool, found);
    QFETCH(int, bus);
    QFETCH(int, address);

    int foundBus = 0;
    int foundAddress = 0;
    QCOMPARE(HidrawSysfs(m_root.path()).usbBusAndAddress(devnode, &foundBus, &foundAddress), found);
    // The numbers are compared only after a successful look-up, so the zeros in the "not found"
    // rows are not checked against the output arguments.
    if (found) {
        QCOMPARE(foundBus, bus);
        QCOMPARE(foundAddress, address);
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(HidSysfsLookupTest)
#include "tst_hidsysfslookup.moc"
