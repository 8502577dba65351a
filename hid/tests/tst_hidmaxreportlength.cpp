/*
 * Checks the largest input report length, in bytes, that is worked out from a HID report
 * descriptor. The same table of descriptors is used twice: handed straight to the parser, and
 * given to a fake device that is opened and asked for its length. Two further tests cover a null
 * handle and a device without a descriptor, which both give 0.
 */
#include "fakehidbackend.h"
#include "hidmaxreportlength.h"
#include "hidreportdescriptor.h"
#include "usbhiddevice.h"

#include <QtTest>

namespace {

const QString kDevicePath = QStringLiteral("/dev/hidraw0");

} // namespace

class HidMaxReportLengthTest : public QObject
{
    Q_OBJECT

private slots:
    void maxInputReportLength_data();
    void maxInputReportLength();
    void fromOpenDevice_data();
    void fromOpenDevice();
    void nullHandleGivesZero();
    void unreadableDescriptorGivesZero();
};

// Expected lengths are bits, size times count, summed per report and turned into bytes. In the
// first row 0x96 carries the count low byte first, 00 04, so 1024 fields of 8 bits give 1024
// bytes.
void HidMaxReportLengthTest::maxInputReportLength_data()
{
    QTest::addColumn<QByteArray>("descriptor");
    QTest::addColumn<int>("expected");

    // Report Size 0x75, Report Count 0x95/0x96/0x97, Report ID 0x85, Input 0x81, Output 0x91,
    // Feature 0xB1, Push 0xA4, Pop 0xB4, Collection 0xA1, End Collection 0xC0.
    QTest::newRow("vendor report of 1024 bytes")
            << QByteArray::fromHex("0600ff0901a101150026ff0075089600040901810296000409019102c0")
            << 1024;
    // The larger input report wins, and reports are not added together. The id byte is not
    // counted, and the 64-byte report 3 is ignored as output.
    QTest::newRow("two report ids, 63 and 31 bytes") << QByteArray::fromHex("0600ff0901a101"
                                                                            "85017508953f09018102"
                                                                            "8502951f09018102"
                                                                            "8503954009019102"
                                                                            "c0")
                                                     << 63;
    QTest::newRow("output only") << QByteArray::fromHex("0600ff0901a1017508954009019102c0") << 0;
    QTest::newRow("feature only") << QByteArray::fromHex("75089540b102") << 0;
    // Three button bits, five padding bits and two 8-bit axes make 24 bits, or 3 bytes; the
    // constant padding counts as well.
    QTest::newRow("bits rounded up to bytes (boot mouse)")
            << QByteArray::fromHex("05010902a1010901a100050919012903150025019503750181029501"
                                   "75058101050109300931158125"
                                   "7f750895028106c0c0")
            << 3;
    // 4 x 8, 2 x 8 and 1 x 16 bits make 64 bits; the second item reuses the size set before the
    // first.
    QTest::newRow("items of one report add up")
            << QByteArray::fromHex("75089504810295028102751095018102") << 8;
    // Inside the push the count is 64; the pop brings back 16, so the total is 64 + 16 bytes.
    QTest::newRow("push and pop restore size and count")
            << QByteArray::fromHex("75089510a495408102b48102") << 80;
    QTest::newRow("four-byte report count") << QByteArray::fromHex("750897000100008102") << 256;
    // 0xFE starts a long item whose next byte gives its data length, here 2, so reading resumes at
    // 0x75.
    QTest::newRow("long item is skipped") << QByteArray::fromHex("fe0200aabb750895048102") << 4;
    // The final 0x96 needs two data bytes and has one; the 4 bytes found so far stand.
    QTest::newRow("truncated item ends reading") << QByteArray::fromHex("7508950481029600") << 4;
    QTest::newRow("empty") << QByteArray() << 0;
}

void HidMaxReportLengthTest::maxInputReportLength()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, expected);

    QCOMPARE(HidReportDescriptor::maxInputReportLength(descriptor), expected);
}

void HidMaxReportLengthTest::fromOpenDevice_data()
{
    maxInputReportLength_data();
}

void HidMaxReportLengthTest::fromOpenDevice()
{
    QFETCH(QByteArray, descriptor);
    QFETCH(int, expected);
    // QSKIP leaves out the current row alone; the others still run.
    if (descriptor.isEmpty())
        QSKIP("an empty descriptor is an unreadable one; see unreadableDescriptorGivesZero");

    // Declared before the device object, so the fake outlives the open handle.
    FakeHidBackend fake;
    FakeHidDevice device;
    device.path = kDevicePath;
    device.reportDescriptor = descriptor;
    fake.addDevice(device);

    UsbHidDevice hid;
    QVERIFY(hid.open(kDevicePath));
    QCOMPARE(hid.getMaxReportLength(), expected);
}

void HidMaxReportLengthTest::nullHandleGivesZero()
{
    QCOMPARE(hid_get_max_report_length(nullptr), 0);
}

void HidMaxReportLengthTest::unreadableDescriptorGivesZero()
{
    FakeHidBackend fake;
    // Opening succeeds although no descriptor is set. A length of 0 therefore does not tell a
    // failed read from a device without input reports.
    fake.addDevice({kDevicePath, 0x6C3F, 0x5E8B});
    UsbHidDevice hid;
    QVERIFY(hid.open(kDevicePath));
    QCOMPARE(hid.getMaxReportLength(), 0);
}

QTEST_GUILESS_MAIN(HidMaxReportLengthTest)
#include "tst_hidmaxreportlength.moc"
