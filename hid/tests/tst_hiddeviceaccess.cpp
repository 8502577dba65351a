/*
 * Checks UsbHidDevice, and the path lookup of UsbHidDeviceInfo, against an in-process fake backend
 * instead of real hardware. init() gives each test and data row a new fake with two devices; a
 * test then queues reports or sets answers on the fake, acts through UsbHidDevice and compares the
 * returned values and, where it matters, what the fake recorded. cleanup() runs after the test's
 * own devices are destroyed and demands that no handle is left open.
 */
#include "fakehidbackend.h"
#include "usbhiddevice.h"
#include "usbhiddeviceinfo.h"

#include <QtTest>

#include <thread>

namespace {

const QString kProbePath = QStringLiteral("/dev/hidraw0");
const QString kOtherPath = QStringLiteral("/dev/hidraw1");

// Usage page 0xFF00, one collection with a 1024-byte input and a 1024-byte output report.
const QByteArray kProbeDescriptor
        = QByteArray::fromHex("0600ff0901a101150026ff0075089600040901810296000409019102c0");

// Takes int values so that bytes from 0x80 up can be written in braces without a narrowing error
// where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

} // namespace

class HidDeviceAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void openByPathAndByInfo();
    void openUnknownPathFailsWithErrorText();
    void openWhileOpen_data();
    void openWhileOpen();
    void closeReleasesHandle();
    void writeSendsBytesAsGiven();
    void readReturnsExactlyTheBytesRead_data();
    void readReturnsExactlyTheBytesRead();
    void readTimeOutIsEmpty();
    void nonBlockingReadIsEmpty();
    void writeAnsweredByHandlerIsRead();
    void sendFeatureSendsBytesAsGiven();
    void getFeature_data();
    void getFeature();
    void deviceStrings();
    void stringDescriptors_data();
    void stringDescriptors();
    void maxReportLength();
    void closedDeviceGivesNeutralValues();
    void removedDeviceFailsCleanly();
    void blockedReadWakesWhenDeviceIsRemoved();
    void deniedAccessIsToldApart();

private:
    std::unique_ptr<FakeHidBackend> m_fake;
};

void HidDeviceAccessTest::init()
{
    // Replaced for each test, so counts and queued reports do not carry over.
    m_fake = std::make_unique<FakeHidBackend>();
    FakeHidDevice probe;
    probe.path = kProbePath;
    probe.vendorId = 0x6C3F;
    probe.productId = 0x5E8B;
    probe.serialNumber = QStringLiteral("BT-000123");
    probe.manufacturer = QStringLiteral("Quillforge");
    probe.product = QStringLiteral("BRISKTAP");
    probe.reportDescriptor = kProbeDescriptor;
    // Index 5 has no string; the "absent" row of stringDescriptors relies on that gap.
    probe.indexedStrings = {{4, QStringLiteral("host-7")}, {6, QStringLiteral("1:2;2:1")}};
    m_fake->addDevice(probe);
    // Shares vendor and product id with the probe, so path and serial number must tell the two
    // apart. Its manufacturer stays unset, which deviceStrings relies on.
    m_fake->addDevice({kOtherPath, 0x6C3F, 0x5E8B, QStringLiteral("BT-000124")});
}

void HidDeviceAccessTest::cleanup()
{
    // A test that leaves a handle open fails here even when its own checks passed.
    QCOMPARE(m_fake->openHandleCount(), 0);
    m_fake.reset();
}

void HidDeviceAccessTest::openByPathAndByInfo()
{
    UsbHidDevice byPath;
    QVERIFY(byPath.open(kProbePath));
    QVERIFY(byPath.isOpen());
    QCOMPARE(byPath.getSystemPath(), kProbePath);

    UsbHidDevice byInfo;
    QVERIFY(byInfo.open(UsbHidDeviceInfo::getFromPath(kOtherPath)));
    QCOMPARE(byInfo.getSystemPath(), kOtherPath);
    QCOMPARE(m_fake->openHandleCount(), 2);
}

void HidDeviceAccessTest::openUnknownPathFailsWithErrorText()
{
    UsbHidDevice device;
    QVERIFY(!device.open(QStringLiteral("/dev/hidraw9")));
    QVERIFY(!device.isOpen());
    // A failed open leaves no path behind, while the error text names the path that was tried.
    QCOMPARE(device.getSystemPath(), QString());
    QCOMPARE(device.getLastError(), QStringLiteral("No such device: /dev/hidraw9"));
}

void HidDeviceAccessTest::openWhileOpen_data()
{
    QTest::addColumn<QString>("secondPath");
    QTest::addColumn<bool>("expected");

    QTest::newRow("same path") << kProbePath << true;
    // Paths are compared with case, so the upper-case form counts as another device and is
    // refused.
    QTest::newRow("same path in other letter case") << kProbePath.toUpper() << false;
    QTest::newRow("another device") << kOtherPath << false;
}

void HidDeviceAccessTest::openWhileOpen()
{
    QFETCH(QString, secondPath);
    QFETCH(bool, expected);

    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    // Opening the same path again reports success without a second backend open; another path is
    // refused and the first device stays open.
    QCOMPARE(device.open(secondPath), expected);

    QVERIFY(device.isOpen());
    QCOMPARE(device.getSystemPath(), kProbePath);
    QCOMPARE(m_fake->openCount(kProbePath), 1);
    QCOMPARE(m_fake->openCount(kOtherPath), 0);
    QCOMPARE(m_fake->openHandleCount(), 1);
}

void HidDeviceAccessTest::closeReleasesHandle()
{
    {
        UsbHidDevice device;
        QVERIFY(device.open(kProbePath));
        device.close();
        QVERIFY(!device.isOpen());
        QCOMPARE(device.getSystemPath(), QString());
        QCOMPARE(m_fake->openHandleCount(), 0);
        // Closing a closed device must do no harm: the object can still be opened again, here on
        // another device.
        device.close();

        QVERIFY(device.open(kOtherPath));
    }
    // The destructor closed the second open.
    QCOMPARE(m_fake->openHandleCount(), 0);
}

void HidDeviceAccessTest::writeSendsBytesAsGiven()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));

    const QByteArray report = bytes({0x00, 0xA0, 0x01, 0x02, 0x34, 0x12, 0x0F, 0x00, 0x00, 0x45});
    QCOMPARE(device.write(report), report.size());
    const uchar raw[] = {0x00, 0xA1, 0x05};
    QCOMPARE(device.write(raw, sizeof raw), 3);

    // Both overloads must hand the bytes down unchanged and in call order; the leading 0x00 is
    // neither added nor stripped.
    QCOMPARE(m_fake->writtenReports(kProbePath),
             (QList<QByteArray>{report, bytes({0x00, 0xA1, 0x05})}));
}

void HidDeviceAccessTest::readReturnsExactlyTheBytesRead_data()
{
    QTest::addColumn<QByteArray>("report");
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray reply = bytes({0xA0, 0x01, 0x02, 0x34, 0x12, 0x00, 0x45});
    // Asking for 1024 bytes yields the 7 that arrived, with no padding up to the requested size.
    QTest::newRow("shorter than asked") << reply << 1024 << reply;
    QTest::newRow("exactly as asked") << reply << int(reply.size()) << reply;
    QTest::newRow("longer than asked") << reply << 3 << reply.left(3);
}

void HidDeviceAccessTest::readReturnsExactlyTheBytesRead()
{
    QFETCH(QByteArray, report);
    QFETCH(int, size);
    QFETCH(QByteArray, expected);

    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    m_fake->pushInputReport(kProbePath, report);
    // One report for each read overload. In the row that asks for 3 bytes, the second read must
    // start at A0 again, so the cut-off rest of the first report is not delivered later.
    m_fake->pushInputReport(kProbePath, report);

    QCOMPARE(device.read(size_t(size), 100), expected);
    QCOMPARE(device.read(size_t(size)), expected);
}

void HidDeviceAccessTest::readTimeOutIsEmpty()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));

    const QByteArray result = device.read(64, 10);
    QVERIFY(result.isEmpty());
    // A time-out is no failure: the device still answers afterwards.
    QVERIFY(!device.lastReadFailed());
    QVERIFY(device.getLastError().isEmpty());
    m_fake->pushInputReport(kProbePath, bytes({0x01}));
    QCOMPARE(device.read(64, 10), bytes({0x01}));
}

void HidDeviceAccessTest::nonBlockingReadIsEmpty()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));

    QVERIFY(device.disableBlocking());
    QVERIFY(m_fake->isNonBlocking(kProbePath));
    // With no report queued and no time limit given, only non-blocking mode lets this read return.
    QVERIFY(device.read(64).isEmpty());

    QVERIFY(device.enableBlocking());
    QVERIFY(!m_fake->isNonBlocking(kProbePath));
}

void HidDeviceAccessTest::writeAnsweredByHandlerIsRead()
{
    const QByteArray reply = bytes({0xA0, 0x01, 0x01, 0x07, 0x00, 0x00, 0x45});
    // Plays the device's part: a write that begins with 00 A0 queues the reply for the read below.
    // Other writes get no answer.
    m_fake->setWriteHandler(kProbePath, [this, reply](const QByteArray &written) {
        if (written.startsWith(bytes({0x00, 0xA0})))
            m_fake->pushInputReport(kProbePath, reply);
    });

    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    QCOMPARE(device.write(bytes({0x00, 0xA0, 0x01, 0x01})), 4);
    QCOMPARE(device.read(1024, 1000), reply);
}

void HidDeviceAccessTest::sendFeatureSendsBytesAsGiven()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));

    QCOMPARE(device.sendFeature(bytes({0x03, 0x10, 0x20})), 3);
    const uchar raw[] = {0x04, 0x30};
    QCOMPARE(device.sendFeature(raw, sizeof raw), 2);
    // The first byte, the report id in hidapi's convention, is part of both the data and the
    // returned count.
    QCOMPARE(m_fake->sentFeatureReports(kProbePath),
             (QList<QByteArray>{bytes({0x03, 0x10, 0x20}), bytes({0x04, 0x30})}));
}

void HidDeviceAccessTest::getFeature_data()
{
    QTest::addColumn<QByteArray>("deviceReport");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray twelve = QByteArray::fromHex("0102030405060708090a0b0c");
    QTest::newRow("as long as asked") << twelve.left(8) << twelve.left(8);
    QTest::newRow("shorter than asked") << twelve.left(3) << twelve.left(3);
    QTest::newRow("longer than asked") << twelve << twelve.left(8);
}

void HidDeviceAccessTest::getFeature()
{
    QFETCH(QByteArray, deviceReport);
    QFETCH(QByteArray, expected);

    m_fake->setFeatureReport(kProbePath, 5, deviceReport);
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));

    QCOMPARE(device.getFeature(5, 8), expected);
    // The buffer handed down is the report id and room for 8 bytes.
    QCOMPARE(m_fake->lastFeatureRequest(kProbePath), bytes({5, 0, 0, 0, 0, 0, 0, 0, 0}));

    QVERIFY(device.getFeature(6, 8).isEmpty());
    QCOMPARE(device.getLastError(), QStringLiteral("No such feature report"));
}

void HidDeviceAccessTest::deviceStrings()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    QCOMPARE(device.getManufacturer(), QStringLiteral("Quillforge"));
    QCOMPARE(device.getProduct(), QStringLiteral("BRISKTAP"));
    QCOMPARE(device.getSerialNumber(), QStringLiteral("BT-000123"));

    UsbHidDevice other;
    QVERIFY(other.open(kOtherPath));
    // An unset string comes back as a null QString, not merely an empty one.
    QVERIFY(other.getManufacturer().isNull());
}

void HidDeviceAccessTest::stringDescriptors_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("expected");

    QTest::newRow("4") << 4 << QStringLiteral("host-7");
    QTest::newRow("6") << 6 << QStringLiteral("1:2;2:1");
    QTest::newRow("absent") << 5 << QString();
}

void HidDeviceAccessTest::stringDescriptors()
{
    QFETCH(int, index);
    QFETCH(QString, expected);

    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    const QString text = device.getStringDescriptor(index);
    QCOMPARE(text, expected);
    // QString treats null and empty as equal, so the comparison above would not notice an empty
    // string returned for an absent index.
    QCOMPARE(text.isNull(), expected.isNull());
}

void HidDeviceAccessTest::maxReportLength()
{
    UsbHidDevice device;
    QCOMPARE(device.getMaxReportLength(), 0);
    QVERIFY(device.open(kProbePath));
    QCOMPARE(device.getMaxReportLength(), 1024);
    device.close();
    QCOMPARE(device.getMaxReportLength(), 0);
}

void HidDeviceAccessTest::closedDeviceGivesNeutralValues()
{
    // Never opened. Calls that return a count give -1, those that return data give an empty or
    // null value, and the mode switches give false.
    UsbHidDevice device;
    QCOMPARE(device.write(bytes({0x00, 0x01})), -1);
    QVERIFY(device.read(64).isEmpty());
    QVERIFY(device.read(64, 10).isEmpty());
    QCOMPARE(device.sendFeature(bytes({0x01})), -1);
    QVERIFY(device.getFeature(1, 4).isEmpty());
    QVERIFY(device.getSerialNumber().isNull());
    QVERIFY(device.getStringDescriptor(4).isNull());
    QVERIFY(!device.enableBlocking());
    QVERIFY(!device.disableBlocking());
}

void HidDeviceAccessTest::removedDeviceFailsCleanly()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    // Queued before the removal, yet the read below must not deliver it: a lost device counts as a
    // failed read even with data waiting.
    m_fake->pushInputReport(kProbePath, bytes({0x01}));
    m_fake->removeDevice(kProbePath);

    QVERIFY(device.read(64, 10).isEmpty());
    // This flag separates the loss from a time-out, which also returns an empty array but leaves
    // the flag false.
    QVERIFY(device.lastReadFailed());
    QCOMPARE(device.getLastError(), QStringLiteral("Device disconnected"));
    QCOMPARE(device.write(bytes({0x00, 0x01})), -1);
    QVERIFY(device.getSerialNumber().isNull());
    QCOMPARE(device.getMaxReportLength(), 0);
    QVERIFY(UsbHidDeviceInfo::getFromPath(kProbePath).isNull());

    // Still open as far as the object knows; closing it is the owner's part.
    QVERIFY(device.isOpen());
    device.close();
}

void HidDeviceAccessTest::deniedAccessIsToldApart()
{
    const QString deniedPath = QStringLiteral("/dev/hidraw7");
    FakeHidDevice denied(deniedPath, 0x6C3F, 0x5E8B, QStringLiteral("BT-000125"));
    denied.accessDenied = true;
    m_fake->addDevice(denied);

    UsbHidDevice device;
    // open() fails alike for a forbidden and a missing device; isAccessDenied is what tells the
    // two apart.
    QVERIFY(!device.open(deniedPath));
    QVERIFY(UsbHidDevice::isAccessDenied(deniedPath));
    QVERIFY(!UsbHidDevice::isAccessDenied(kProbePath));
    // A device that is not there is absent, not forbidden.
    QVERIFY(!UsbHidDevice::isAccessDenied(QStringLiteral("/dev/hidraw9")));
}

void HidDeviceAccessTest::blockedReadWakesWhenDeviceIsRemoved()
{
    UsbHidDevice device;
    QVERIFY(device.open(kProbePath));
    QVERIFY(device.enableBlocking());

    // Starts non-empty, so the check at the end proves that the read returned and assigned its
    // result.
    QByteArray result = "untouched";
    std::thread reader([&device, &result] { result = device.read(64); });
    // The removal may come before or after the reader enters read(); both orders must end in an
    // empty result.
    m_fake->removeDevice(kProbePath);
    // The reader thread may write result until join() returns, so it is examined only after this.
    // A read that never woke would keep the test waiting here.
    reader.join();

    QVERIFY(result.isEmpty());
    device.close();
}

// Creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(HidDeviceAccessTest)
#include "tst_hiddeviceaccess.moc"
