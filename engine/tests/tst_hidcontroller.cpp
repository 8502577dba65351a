// The USB HID transport end to end in process: the HID library's fake backend carries the
// simulated probe as a HID device, so every report the transport writes reaches the probe's core
// and every reply comes back as an input report.

#include "link/packets/controlpacketlayer.h"
#include "link/transport/hidcontroller.h"
#include "link/transport/hiddevicelock.h"
#include "link/transport/networkcontroller.h"
#include "link/protocol/protocol_singlewiresequencecmsisdap.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransferarm.h"
#include "link/protocol/protocoltransferblockcmsisdap.h"
#include "link/transport/usblinksettings.h"
#include "statustable.h"
#include "testbytes.h"

#include "fakehidbackend.h"
#include "fakehidnode.h"
#include "hiddevicenotificationsource.h"
#include "simarmadaptercommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simproberecord.h"
#include "simusbprobe.h"

#include <QtTest>
#include <memory>

using StringDescriptors = QMap<int, QString>;
// Qt Test keeps table values in QVariant, so the column type must be a known metatype. The alias
// above is also needed because the comma in QMap<int, QString> would split it into two macro
// arguments.
Q_DECLARE_METATYPE(StringDescriptors)

namespace {

// init() sets this on each new link in place of the 15000 ms default, so that a read for which no
// report is waiting ends quickly.
constexpr int kTestReadTimeoutMs = 100;
// An upper limit for the QTRY macros, not a fixed delay: they poll while running the event loop
// and go on as soon as the state matches.
constexpr int kArrivalWaitMs = 5000;

// Builds the record that open() takes. The copy is cut to the size of the serial field and adds no
// terminator of its own; "SIM00001" writes 8 bytes and leaves the rest of the field as
// TSelectedDevice starts out.
TSelectedDevice usbDevice(const QByteArray &serial, uint16_t productId = kProbeProductId)
{
    TSelectedDevice device;
    device.linkType = COMMUNICATION_USB_HID;
    device.productId = productId;
    std::memcpy(device.serialNumber, serial.constData(),
                qMin(size_t(serial.size()), sizeof device.serialNumber));
    return device;
}

// Pads with zero bytes, so a comparison covers the unused end of the 16-byte field too: "SIM00042"
// becomes its 8 characters and 8 zeros. A longer serial would not be cut.
QByteArray serialField(const QByteArray &serial)
{
    return serial.leftJustified(16, '\0');
}

// Group 1 command 2 over a link: the configuration record's payload, or an empty array.
QByteArray readConfiguration(Communication &link)
{
    QByteArray request = hex("a0 01 02 0000 0f 0000 45");
    uint8_t record[PacketTransaction::kControlRecordLength];
    PacketTransaction::prefillReplyRecord(record);
    // Both levels have to succeed: the link's result for the exchange, then the probe's own status
    // in the record, which is looked at only once the exchange went through.
    if (link.transact(reinterpret_cast<uint8_t *>(request.data()), int(request.size()), record, 498)
                != 0
        || record[PacketTransaction::kControlStatusOffset] != 0)
        return QByteArray();
    // The payload lies at offsets 8 to 495 of the record. The size of 488 lets a caller tell a
    // real answer from the empty array of a failure.
    return QByteArray(reinterpret_cast<const char *>(record) + 8, 488);
}

// A debug session's first steps on the SWD port of the simulated Cortex-M: identity, power-up
// and a block of RAM, as one batch. Result: per command its status and response, then the
// batch's result.
QList<QByteArray> debugBatch(Communication &link)
{
    // The connect goes out alone before the batch, and its reply must name port 1, SWD. On failure
    // the list holds a single text, so a caller that expects "0" as the last entry fails there
    // instead of comparing two equal failures.
    QByteArray reply;
    if (link.transfer(hex("02 01"), reply) != 0 || !reply.startsWith(hex("02 01")))
        return {"connect failed"};
    // The debug port answers only on a line switched to SWD and reset: at least 50 ones, the
    // JTAG-to-SWD select 0xE79E, at least 50 ones again and an idle zero.
    auto lineSetup = QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(
            hex("ffffffffffffff 9ee7 ffffffffffffff 00"));
    // The request byte follows CMSIS-DAP: bit 0 selects the access port, bit 1 a read, bits 2 and
    // 3 the register address. So 0x02 reads debug port register 0, 0x04 writes register 4 and 0x06
    // reads it back. The second argument is the data of a write and is 0 for reads.
    auto identity = QSharedPointer<ProtocolTransferArm>::create();
    identity->addRequest(0x02, 0); // DPIDR
    // Bits 30 and 28 are the system and debug power-up requests. They have to come before the
    // access port is used in the next command.
    identity->addRequest(0x04, 0x50000000); // CTRL/STAT: debug and system power-up requests
    identity->addRequest(0x06, 0); // CTRL/STAT
    auto memory = QSharedPointer<ProtocolTransferArm>::create();
    // The order matters: SELECT chooses the port and bank that the two following writes address,
    // and TAR must hold the start address before the block reads DRW.
    memory->addRequest(0x08, 0); // SELECT: AP 0, bank 0
    // In the low byte 0x52, bits 0 to 2 hold 2 for 32-bit accesses and bits 4 and 5 hold 1 for a
    // single increment after each access.
    memory->addRequest(0x01, 0x23000052); // CSW: 32-bit, auto-increment
    memory->addRequest(0x05, 0x20000000); // TAR: start of RAM
    auto block = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
    // 600 words are 2400 bytes, so even 1024-byte packets need three replies. This makes the link
    // split one command over several packets.
    block->setRead(0x0F, 600); // DRW, more words than one packet carries
    QList<QSharedPointer<ProtocolCommand>> batch;
    batch << lineSetup << identity << memory << block;
    // These make the batch much longer than the largest window of 9. With 1024-byte packets it
    // comes to 26: one each for the line set-up, identity and memory commands, three for the block
    // and 20 resets.
    for (int i = 0; i < 20; ++i)
        batch << QSharedPointer<ProtocolReset>::create(uint8_t(0));
    // The batch result is kept back and appended last, after one "status:hex response" entry for
    // each of the 24 commands, so the list has 25 entries and last() gives the overall result.
    const int result = link.transferCommands(batch);
    QList<QByteArray> results;
    for (const auto &command : std::as_const(batch))
        results << QByteArray::number(command->getStatus()) + ':' + command->getResponse().toHex();
    results << QByteArray::number(result);
    return results;
}

// Counts the transport's "probe removed" lines.
int s_removalLines = 0;
// Held at file level because a Qt message handler is a plain function and can carry no state. It
// must be set while countRemovalLines() is installed, as that function calls it without a check.
QtMessageHandler s_previousHandler = nullptr;
// Counts and then passes every message on, so that Qt Test's own handler still logs it and matches
// it against ignoreMessage().
void countRemovalLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Both the start and the word are required, so other lines about a USB probe do not raise the
    // count.
    if (message.startsWith(QLatin1String("USB probe"))
        && message.contains(QLatin1String("removed")))
        ++s_removalLines;
    s_previousHandler(type, context, message);
}

} // namespace

// Qt Test runs initTestCase() once, and init() and cleanup() around every test function and every
// row of its table. Each case therefore starts with an empty fake backend, a closed link and no
// probes; only the directory with the device nodes is shared.
class TestHidController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Arrivals and removals come only from the simulated probes.
        HidDeviceNotificationSource::setPreferredKind(HidDeviceNotificationSource::Kind::None);
        QVERIFY(m_nodes.isValid());
    }

    void init()
    {
        // The fake backend has to exist before the link and the probes that work on it. cleanup()
        // takes them down in the opposite order.
        m_fake = std::make_unique<FakeHidBackend>();
        m_link = std::make_unique<HidController>();
        m_link->setReadTimeoutMs(kTestReadTimeoutMs);
    }

    void cleanup()
    {
        // The link goes first, which has to close what a test left open. The probes follow while
        // the backend they were given by reference still exists.
        m_link.reset();
        m_probes.clear();
        // Delivers events still queued from plugging and unplugging now, so that none reaches the
        // next test.
        QCoreApplication::sendPostedEvents();
        // Every handle a test opened through the link must be closed by now. The count lives in
        // the fake backend, so it is read before that is destroyed.
        QCOMPARE(m_fake->openHandleCount(), 0);
        m_fake.reset();
    }

    // COMMUNICATION_NONE falls back to USB as well. The packet size of 1024 and the window of 9
    // are the values before any probe has been opened.
    void factoryGivesTheUsbTransport()
    {
        QCOMPARE(Communication::create(COMMUNICATION_USB_HID), HidController::instance());
        QCOMPARE(Communication::create(COMMUNICATION_NONE), HidController::instance());
        QVERIFY(Communication::create(COMMUNICATION_NETWORK) != HidController::instance());
        QCOMPARE(HidController::instance()->getPacketSize(), 1024);
        QCOMPARE(HidController::instance()->getWindow(), uint8_t(9));
        // The factory hands out process-wide instances, not m_link, so cleanup() does not reach
        // them and the test has to destroy them itself.
        HidController::destroyInstance();
        NetworkController::destroyInstance();
    }

    void linkSettingsFromStore_data()
    {
        QTest::addColumn<QVariant>("readTimeout");
        QTest::addColumn<QVariant>("exchangeTimeout");
        QTest::addColumn<int>("readTimeoutMs");
        QTest::addColumn<int>("exchangeTimeoutMs");
        // An invalid QVariant stands for a key that is not written at all. Absent keys, text that
        // is no number and a negative number all end in the default of 15000 ms.
        QTest::newRow("absent") << QVariant() << QVariant() << 15000 << 15000;
        QTest::newRow("set") << QVariant(250) << QVariant(1200) << 250 << 1200;
        QTest::newRow("unusable") << QVariant(QStringLiteral("soon")) << QVariant(-1) << 15000
                                  << 15000;
    }
    void linkSettingsFromStore()
    {
        QFETCH(QVariant, readTimeout);
        QFETCH(QVariant, exchangeTimeout);
        QFETCH(int, readTimeoutMs);
        QFETCH(int, exchangeTimeoutMs);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings store(dir.filePath(QStringLiteral("engine.ini")), QSettings::IniFormat);
        store.beginGroup(QStringLiteral("UsbLink"));
        if (readTimeout.isValid())
            store.setValue(QStringLiteral("ReadTimeoutMs"), readTimeout);
        if (exchangeTimeout.isValid())
            store.setValue(QStringLiteral("ExchangeTimeoutMs"), exchangeTimeout);
        // QSettings resolves keys below the open group, so the group must be closed before the
        // same object is handed to fromSettings().
        store.endGroup();

        m_link->applySettings(UsbLinkSettings::fromSettings(store));
        QCOMPARE(m_link->readTimeoutMs(), readTimeoutMs);
        QCOMPARE(m_link->exchangeTimeoutMs(), exchangeTimeoutMs);
    }

    void scanListsProbesInNormalMode()
    {
        SimProbeSettings settings;
        settings.serial = "SIM00042";
        // The scan reports this number with its lowest byte first: C0 A8 00 02 comes back as 02 00
        // A8 C0.
        settings.registeredHost = 0xC0A80002; // 192.168.0.2
        addProbe(settings);
        SimProbeSettings bootloader;
        bootloader.serial = "SIM00043";
        bootloader.bootloaderMode = true;
        addProbe(bootloader);

        QList<ProgDeviceListItem> found;
        // ignoreMessage() must come before the call and also fails the test if the message never
        // arrives. Two devices are attached, so the count of 1 shows that the bootloader was left
        // out by its product id.
        QTest::ignoreMessage(QtDebugMsg, "Number of USB HID devices: 1");
        QCOMPARE(m_link->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        const TScanInfo &info = *found.at(0).getScanInfo();
        QCOMPARE(info.vendorId, kProbeVendorId);
        QCOMPARE(info.productId, kProbeProductId);
        QCOMPARE(QByteArray(info.serialNumber, 16), serialField("SIM00042"));
        QCOMPARE(QByteArray(info.deviceName), QByteArray("BRISKTAP"));
        // The registered host's hexadecimal text as a little-endian number.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(info.registeredHost), 4),
                 hex("0200a8c0"));
        QCOMPARE(found.at(0).getHardwareFeatureList(), SimProbeSettings::defaultFeatureList());
        QCOMPARE(found.at(0).getIp(), 0u);

        // The bootloader is found only by its own product id, and tells nothing more.
        found.clear();
        QCOMPARE(m_link->scan(found, kProbeBootloaderProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(QByteArray(found.at(0).getScanInfo()->serialNumber, 16), serialField("SIM00043"));
        QCOMPARE(found.at(0).getScanInfo()->productId, kProbeBootloaderProductId);
        QVERIFY(found.at(0).getHardwareFeatureList().isEmpty());
        QCOMPARE(QByteArray(
                         reinterpret_cast<const char *>(found.at(0).getScanInfo()->registeredHost),
                         4),
                 hex("00000000"));

        // A probe in bootloader mode is opened under the bootloader's product id only.
        QVERIFY(!m_link->open(usbDevice("SIM00043"), OPERATION_CONFIGURATION_LINK));
        // The same serial that was just refused now opens, so the product id alone made the
        // difference.
        QVERIFY(m_link->open(usbDevice("SIM00043", kProbeBootloaderProductId),
                             OPERATION_CONFIGURATION_LINK));
    }

    // The strings are keyed by USB string descriptor index. Index 4 holds the registered host and
    // index 5 the total length of the feature list, both as hexadecimal text, and index 6 holds
    // the feature records, one byte per character.
    void scanRecords_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<StringDescriptors>("strings");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("features");

        // Without indexed strings the host reads as zero and the feature list is empty, and the
        // scan still succeeds.
        const StringDescriptors none;
        QTest::newRow("marker removed") << "Probe X [CMSIS-DAP]" << none << QByteArray("Probe X")
                                        << hex("00000000") << QByteArray();
        QTest::newRow("marker in other letter case kept")
                << "Probe [cmsis-dap]" << none << QByteArray("Probe [cmsis-dap]") << hex("00000000")
                << QByteArray();
        // The name field is compared over 33 bytes, so this row also checks that a zero follows
        // the 32 characters that are kept.
        QTest::newRow("name cut to 32 bytes")
                << QString(40, QLatin1Char('n')) << none << QByteArray(32, 'n') << hex("00000000")
                << QByteArray();
        // The total "C" is 12 and counts its own 4-byte length field: 0c000000, the 4 record
        // bytes, then 4 zeros. fromLatin1() is needed because 0xAA and 0xBB would not survive the
        // UTF-8 conversion of a plain literal.
        QTest::newRow("feature records zero-padded to the total")
                << "P"
                << StringDescriptors{{4, "7f000001"},
                                     {5, "C"},
                                     {6, QString::fromLatin1("\x01\x02\xAA\xBB")}}
                << QByteArray("P") << hex("0100007f") << hex("0c000000 0102aabb 00000000");
        // A total of 6 leaves room for the 4-byte length field and 2 record bytes, so 0xAA and
        // 0xBB are dropped.
        QTest::newRow("feature records cut to the total")
                << "P" << StringDescriptors{{5, "6"}, {6, QString::fromLatin1("\x01\x02\xAA\xBB")}}
                << QByteArray("P") << hex("00000000") << hex("06000000 0102");
        // FFFFFFFF is 4294967295, the number in the warning that scanRecords() expects for this
        // row. The list comes back empty rather than being padded to that length.
        QTest::newRow("total beyond any descriptor")
                << "P" << StringDescriptors{{5, "FFFFFFFF"}, {6, "\x01\x02"}} << QByteArray("P")
                << hex("00000000") << QByteArray();
        QTest::newRow("texts that are no numbers")
                << "P" << StringDescriptors{{4, "host"}, {5, "ten"}} << QByteArray("P")
                << hex("00000000") << QByteArray();
    }
    void scanRecords()
    {
        QFETCH(QString, product);
        QFETCH(StringDescriptors, strings);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, features);

        // A bare fake device stands in for the simulated probe here, so that each row can set the
        // product text and the descriptors freely. The scan needs no answers from a probe core.
        FakeHidDevice device(node("hidraw0"), kProbeVendorId, kProbeProductId, "BT1");
        device.product = product;
        device.indexedStrings = strings;
        device.reportDescriptor = SimUsbProbe::reportDescriptor(1024);
        m_fake->addDevice(device);

        QList<ProgDeviceListItem> found;
        // The QByteArray on one side makes this a comparison of text; two char pointers would be
        // compared by address. The warning is announced for this one row only, since an announced
        // message that does not come is a failure.
        if (QTest::currentDataTag() == QByteArray("total beyond any descriptor"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("feature list of 4294967295"));
        QCOMPARE(m_link->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(QByteArray(found.at(0).getScanInfo()->deviceName, 33), name.leftJustified(33, 0));
        QCOMPARE(QByteArray(
                         reinterpret_cast<const char *>(found.at(0).getScanInfo()->registeredHost),
                         4),
                 host);
        QCOMPARE(found.at(0).getHardwareFeatureList(), features);
    }

    void scanListsEachSerialOnceAndGoesOnPastFailures()
    {
        FakeHidDevice first(node("hidraw0"), kProbeVendorId, kProbeProductId, "BT1");
        first.product = "first";
        // The copy keeps serial BT1 and changes only path and product text, like a probe with two
        // interfaces. The first one found is the one listed.
        FakeHidDevice secondInterface = first;
        secondInterface.path = node("hidraw1");
        secondInterface.product = "second interface";
        FakeHidDevice denied(node("hidraw2"), kProbeVendorId, kProbeProductId, "BT2");
        denied.accessDenied = true;
        FakeHidDevice other(node("hidraw3"), kProbeVendorId, kProbeProductId, "BT3");
        for (const FakeHidDevice &device : {first, secondInterface, denied, other})
            m_fake->addDevice(device);

        QList<ProgDeviceListItem> found;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("BT2 .* no access"));
        // A failure result does not mean an empty list: BT2 cannot be opened, yet BT1 before it
        // and BT3 after it are both returned. Callers may use the entries and still report
        // lastError().
        QCOMPARE(m_link->scan(found, kProbeProductId), int(Status::DeviceScanFailed));
        QCOMPARE(found.size(), 2);
        QCOMPARE(QByteArray(found.at(0).getScanInfo()->deviceName), QByteArray("first"));
        QCOMPARE(QByteArray(found.at(1).getScanInfo()->serialNumber, 3), QByteArray("BT3"));
        QVERIFY(m_link->lastError().contains(HidController::kUdevRuleFileName));
    }

    void openSizesTheLinkByTheReportLength_data()
    {
        QTest::addColumn<int>("reportLength");
        QTest::addColumn<int>("window");
        // Only full 1024-byte reports get the window of 9. Anything shorter falls to 1, even at
        // 512 bytes.
        QTest::newRow("full-size reports") << 1024 << 9;
        QTest::newRow("full-speed reports") << 64 << 1;
        QTest::newRow("half-size reports") << 512 << 1;
    }
    void openSizesTheLinkByTheReportLength()
    {
        QFETCH(int, reportLength);
        QFETCH(int, window);
        // Default probe settings carry the serial SIM00001, which is why the tests open that
        // serial after adding a probe without naming one.
        addProbe(SimProbeSettings(), reportLength);
        QVERIFY(m_link->open(usbDevice("SIM00001"), OPERATION_DEBUG_LINK));
        QVERIFY(m_link->isOpen());
        QCOMPARE(m_link->getPacketSize(), reportLength);
        QCOMPARE(m_link->getWindow(), uint8_t(window));
        // The configuration record (497 reply bytes) comes back whole, in fragments on short
        // reports.
        QCOMPARE(readConfiguration(*m_link), m_probes.first()->core().configuration());
    }

    // The accepted range is 8 to 1024 bytes. The rows try no length at all, one below the range,
    // one far beyond it and the first value above it.
    void openRefusesUnfitReports_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QTest::addColumn<QString>("reason");
        QTest::newRow("unreadable report descriptor")
                << QByteArray() << QStringLiteral("0 bytes; its link needs at least 8.");
        // The reason must name the length found as well as the limit it breaks, so the texts
        // differ between too short and too long.
        QTest::newRow("4-byte reports") << SimUsbProbe::reportDescriptor(4)
                                        << QStringLiteral("4 bytes; its link needs at least 8.");
        // Report size and count of 2^32 - 1 each: the descriptor's cap of 2^32 bits, 512 MiB
        // that every read would allocate.
        QTest::newRow("512 MiB reports")
                << QByteArray::fromHex("77FFFFFFFF97FFFFFFFF8102")
                << QStringLiteral("536870912 bytes; its link takes at most 1024.");
        QTest::newRow("1025-byte reports")
                << SimUsbProbe::reportDescriptor(1025)
                << QStringLiteral("1025 bytes; its link takes at most 1024.");
    }
    void openRefusesUnfitReports()
    {
        QFETCH(QByteArray, descriptor);
        QFETCH(QString, reason);
        FakeHidDevice device(node("hidraw0"), kProbeVendorId, kProbeProductId, "BT1");
        device.reportDescriptor = descriptor;
        m_fake->addDevice(device);

        // Passing both texts to one arg() call fills the two places in a single pass, so a percent
        // sign in the path cannot be taken for a place marker.
        const QString message = QStringLiteral("The probe BT1 at %1 gives input reports of %2")
                                        .arg(device.path, reason);
        QTest::ignoreMessage(QtWarningMsg, qPrintable(message));
        QVERIFY(!m_link->open(usbDevice("BT1"), OPERATION_CONFIGURATION_LINK));
        QVERIFY(!m_link->isOpen());
        QCOMPARE(m_link->lastError(), message);
        // A refused open leaves the link as it was before: the default packet size, not the
        // refused length, and no handle left behind.
        QCOMPARE(m_link->getPacketSize(), 1024);
        QCOMPARE(m_fake->openHandleCount(), 0);
    }

    void openTakesTheSerialAsWritten()
    {
        // The serials differ only in letter case and the upper-case one is added first, so a
        // comparison that ignored case would open the wrong probe. The open counts show that it
        // was not even tried.
        FakeHidDevice upper(node("hidraw0"), kProbeVendorId, kProbeProductId, "AB12");
        upper.reportDescriptor = SimUsbProbe::reportDescriptor(1024);
        FakeHidDevice lower = upper;
        lower.path = node("hidraw1");
        lower.serialNumber = "ab12";
        m_fake->addDevice(upper);
        m_fake->addDevice(lower);

        QVERIFY(m_link->open(usbDevice("ab12"), OPERATION_DEBUG_LINK));
        QCOMPARE(m_fake->openCount(upper.path), 0);
        QCOMPARE(m_fake->openCount(lower.path), 1);
    }

    void openOfAnAbsentProbeFailsAfterAnEarlierOpen()
    {
        addProbe(SimProbeSettings());
        QVERIFY(m_link->open(usbDevice("SIM00001"), OPERATION_DEBUG_LINK));
        // A failed open still ends the link that was open before, so later commands cannot reach
        // the earlier probe by mistake.
        QVERIFY(!m_link->open(usbDevice("SIM09999"), OPERATION_DEBUG_LINK));
        QVERIFY(!m_link->isOpen());
        QCOMPARE(m_link->lastError(),
                 QStringLiteral("No probe with serial number SIM09999 is attached over USB."));
        QByteArray reply;
        // CMSIS-DAP command 0x11 sets the clock, here to 1000000 Hz with the lowest byte first.
        // The empty log below shows that the command was not sent, and also that opening alone
        // sends the probe no packet.
        QCOMPARE(m_link->transfer(hex("11 40420f00"), reply), int(Status::DeviceConnectFailed));
        QVERIFY(m_probes.first()->packetLog().entries().isEmpty());
    }

    void openWithoutRightsNamesTheUdevRule()
    {
        FakeHidDevice device(node("hidraw0"), kProbeVendorId, kProbeProductId, "BT1");
        device.accessDenied = true;
        m_fake->addDevice(device);

        const QString expected
                = QStringLiteral("The probe BT1 at %1 cannot be opened: this user has no access "
                                 "to it. Install the udev rule \"60-brisktap-probe.rules\" (cmake "
                                 "--install puts it in place, see README), then plug the probe "
                                 "in again.")
                          .arg(device.path);
        // The same text has to appear twice, once as a logged warning and once in lastError(),
        // where the caller can show it to the user.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(expected));
        QVERIFY(!m_link->open(usbDevice("BT1"), OPERATION_DEBUG_LINK));
        QCOMPARE(m_link->lastError(), expected);
    }

    void writeAndReadReports()
    {
        // A node that cannot be locked (here: no such file) leaves the link usable; only a lock
        // held by another keeps it out.
        FakeHidDevice device(m_nodes.filePath("absent/hidraw0"), kProbeVendorId, kProbeProductId,
                             "BT1");
        device.reportDescriptor = SimUsbProbe::reportDescriptor(1024);
        m_fake->addDevice(device);
        QCOMPARE(m_link->write(hex("a0 08 01"), false), 0); // not open yet
        QVERIFY(m_link->open(usbDevice("BT1"), OPERATION_DEBUG_LINK));

        // The result is 4 for 3 bytes because the HID library wants the report number in front, 0
        // for a device without numbered reports, and it is counted. The list checked next holds
        // this one report, so the write before open() left nothing.
        QCOMPARE(m_link->write(hex("a0 08 01"), true), 4);
        QCOMPARE(m_fake->writtenReports(device.path), QList<QByteArray>{hex("00 a0 08 01")});

        // A read asked for 2048 bytes returns after two reports, or after a read that brought
        // nothing.
        m_fake->pushInputReport(device.path, QByteArray(1024, 'a'));
        m_fake->pushInputReport(device.path, QByteArray(1024, 'b'));
        m_fake->pushInputReport(device.path, QByteArray(1024, 'c'));
        QByteArray into;
        QCOMPARE(m_link->read(into, 2048), 2048);
        QCOMPARE(into, QByteArray(1024, 'a') + QByteArray(1024, 'b'));
        into.clear();
        // Only one report is left, so the second read runs into the timeout set in init(). The
        // 1024 bytes already received are returned instead of an error.
        QCOMPARE(m_link->read(into, 2048), 1024);
        QCOMPARE(into, QByteArray(1024, 'c'));
        // A length of 0 reads one report.
        m_fake->pushInputReport(device.path, hex("0a00"));
        m_fake->pushInputReport(device.path, hex("0a01"));
        into.clear();
        // Both waiting reports are 2 bytes long, so a result of 2 means that exactly one was
        // taken.
        QCOMPARE(m_link->read(into, 0), 2);

        m_fake->removeDevice(device.path);
        into.clear();
        // A lost device gives -1 for reading and writing, unlike the 0 that write() returned while
        // the link was not open.
        QCOMPARE(m_link->read(into, 0), -1);
        QCOMPARE(m_link->write(hex("a0"), false), -1);
    }

    // The network link serves as the reference: the same requests go to two probes set up alike,
    // and the answers must not depend on the transport or on the report length.
    void sameResultsOverUsbAsOverTheNetwork_data()
    {
        QTest::addColumn<int>("reportLength");
        QTest::newRow("1024-byte reports") << 1024;
        QTest::newRow("64-byte reports") << 64;
    }
    void sameResultsOverUsbAsOverTheNetwork()
    {
        QFETCH(int, reportLength);
        SimPartDescription part;
        QString error;
        QVERIFY2(SimPartDescription::fromFile(
                         QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simcm4.json"), part,
                         &error),
                 qPrintable(error));

        SimUsbProbe *usbProbe = addProbe(SimProbeSettings(), reportLength);
        // Both probe cores get their target from the same part description, so differences in the
        // results can come only from the links.
        SimArmAdapterCommands::install(usbProbe->core(), part);
        QVERIFY(m_link->open(usbDevice("SIM00001"), OPERATION_DEBUG_LINK));
        const QByteArray usbConfiguration = readConfiguration(*m_link);
        const QList<QByteArray> overUsb = debugBatch(*m_link);

        SimNetworkHost host;
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        // Port 0 lets the system choose free ports, so the test does not clash with others on the
        // machine. The link record is therefore built from the running probe, not from this
        // endpoint.
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        SimNetworkProbe *networkProbe = host.startProbe(SimProbeSettings(), endpoint, &error);
        QVERIFY2(networkProbe, qPrintable(error));
        SimArmAdapterCommands::install(networkProbe->core(), part);
        NetworkController network;
        QVERIFY(network.open(recordFor(networkProbe), OPERATION_DEBUG_LINK));
        const QByteArray networkConfiguration = readConfiguration(network);
        const QList<QByteArray> overNetwork = debugBatch(network);
        network.close();
        host.stopProbe(networkProbe);

        QCOMPARE(usbConfiguration.size(), 488);
        QCOMPARE(usbConfiguration, networkConfiguration);
        // Checked before the lists are compared, because two links that failed in the same way
        // would also be equal.
        QCOMPARE(overUsb.last(), QByteArray("0"));
        QCOMPARE(overUsb, overNetwork);
        // After the connect and the configuration read: with a window of 1 the batch goes in
        // turns of two packets, every second one closing a turn; with a wider window it slides
        // (each packet is followed by a read of the oldest reply) until its last window packets,
        // which leave together.
        const QList<QByteArray> in = usbProbe->packetLog().packets(SimDirection::In).mid(2);
        const int window = m_link->getWindow();
        QCOMPARE(window, reportLength == 1024 ? 9 : 1);
        // Positions count from 1. For 26 packets and a window of 9, the packets 1 to 17 each close
        // a window, and the last nine, 18 to 26, leave together with 26 closing. With a window of
        // 1, five packets would give 2, 4 and 5.
        QList<int> closing;
        if (window == 1) {
            for (int position = 2; position < in.size(); position += 2)
                closing << position;
        } else {
            for (int position = 1; position <= in.size() - window; ++position)
                closing << position;
        }
        // The last packet always closes, whether or not the batch fills its final turn. The loop
        // for a window of 1 stops before it, so an even count does not list it twice.
        closing << int(in.size());
        QCOMPARE(windowClosingPackets(in), closing);
        if (reportLength == 1024)
            QCOMPARE(in.size(), 26); // the line set-up takes one packet, the block read three
    }

    void longRequestTravelsAsReportFragments_data()
    {
        QTest::addColumn<int>("reportLength");
        QTest::addColumn<QList<int>>("fragmentLengths");
        // Each fragment carries 3 bytes less than the report holds: 1024 gives 1021, which leaves
        // 387 of the 1408 bytes. At 64 bytes it is 23 times 61, or 1403, and a last fragment of 5.
        QTest::newRow("1024-byte reports") << 1024 << QList<int>{1021, 387};
        QList<int> small(23, 61);
        small << 5;
        QTest::newRow("64-byte reports") << 64 << small;
    }
    void longRequestTravelsAsReportFragments()
    {
        QFETCH(int, reportLength);
        QFETCH(QList<int>, fragmentLengths);
        SimUsbProbe *probe = addProbe(SimProbeSettings(), reportLength);
        QVERIFY(m_link->open(usbDevice("SIM00001"), OPERATION_CONFIGURATION_LINK));

        // 1408 bytes: a control packet of a group the probe does not know, which it reassembles
        // and answers with its header and status 1.
        QByteArray request = hex("a0 09 01 0000 0f 7705") + pattern(1399) + hex("45");
        // 8 header bytes, 1399 of payload and 1 closing byte. The header's last two bytes, 77 05,
        // are the payload length with the low byte first: 0x0577 is 1399, so both must change
        // together.
        QCOMPARE(request.size(), 1408);
        uint8_t record[PacketTransaction::kControlRecordLength];
        PacketTransaction::prefillReplyRecord(record);
        QCOMPARE(m_link->transact(reinterpret_cast<uint8_t *>(request.data()), int(request.size()),
                                  record, 9),
                 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record), 3), hex("a0 09 01"));
        QCOMPARE(record[PacketTransaction::kControlStatusOffset], uint8_t(1));

        QList<QByteArray> expected;
        int offset = 0;
        // Cuts the request at the expected lengths and puts the report number 0 before each piece.
        // As the whole list of written reports is compared, a missing, extra or reordered report
        // fails the test.
        for (int length : fragmentLengths) {
            expected << hex("00") + fragment(request.mid(offset, length));
            offset += length;
        }
        expected << hex("00 a2 0000");
        QCOMPARE(m_fake->writtenReports(probe->path()), expected);
    }

    void scanEndsTheOpenLink()
    {
        SimUsbProbe *probe = addProbe(SimProbeSettings());
        // The link state is reported for a followed serial only, so this has to come before
        // getLinkState() can say anything but closed.
        m_link->configure(Communication::kConfigureFollowedSerial, {"SIM00001"});
        TSelectedDevice device = usbDevice("SIM00001");
        QVERIFY(m_link->open(device, OPERATION_DEBUG_LINK));
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_link->scan(found, kProbeProductId), 0);
        // The probe that this transport itself held open is still listed, and is not reported as
        // in use.
        QCOMPARE(found.size(), 1);

        QVERIFY(!m_link->isOpen());
        QByteArray reply;
        QCOMPARE(m_link->transfer(hex("11 40420f00"), reply), int(Status::DeviceConnectFailed));
        // The link is no longer this transport's: a holder that takes it now blocks it.
        HidDeviceLock other;
        // Getting the lock proves that the scan released it along with the link.
        QCOMPARE(other.tryLock(probe->path()), HidDeviceLock::Result::Locked);
        QCOMPARE(m_link->getLinkState(device), DEVICE_LINK_BLOCKED);
    }

    void linkStateFollowsPlugAndHolders()
    {
        SimUsbProbe *probe = addProbe(SimProbeSettings());
        TSelectedDevice device = usbDevice("SIM00001");
        QCOMPARE(m_link->getLinkState(device), DEVICE_LINK_CLOSED); // nothing followed yet
        m_link->configure(Communication::kConfigureFollowedSerial, {"SIM00001"});
        QCOMPARE(m_link->getLinkState(device), DEVICE_LINK_AVAILABLE);
        QVERIFY(m_link->open(device, OPERATION_DEBUG_LINK));
        // The transport's own hold does not count as blocked; the state tells whether this
        // transport can use the probe.
        QCOMPARE(m_link->getLinkState(device), DEVICE_LINK_AVAILABLE);

        // A second holder, here another transport of the same process, finds the probe taken.
        HidController second;
        second.configure(Communication::kConfigureFollowedSerial, {"SIM00001"});
        QCOMPARE(second.getLinkState(device), DEVICE_LINK_BLOCKED);
        QTest::ignoreMessage(QtWarningMsg, "The probe SIM00001 is in use by another program.");
        QVERIFY(!second.open(device, OPERATION_DEBUG_LINK));
        QList<ProgDeviceListItem> found;
        // Announced again because each ignoreMessage() covers one message, and both the open and
        // the scan log this line.
        QTest::ignoreMessage(QtWarningMsg, "The probe SIM00001 is in use by another program.");
        QCOMPARE(second.scan(found, kProbeProductId), int(Status::DeviceScanFailed));

        probe->unplug();
        // The removal reaches the link through the event loop, so the state is polled rather than
        // compared once.
        QTRY_COMPARE_WITH_TIMEOUT(m_link->getLinkState(device), DEVICE_LINK_CLOSED, kArrivalWaitMs);
        QByteArray reply;
        QCOMPARE(m_link->transfer(hex("11 40420f00"), reply), int(Status::DeviceConnectFailed));
        // The first transport has to let go of the probe here, or the second could not open it
        // once it is plugged in again.
        m_link->close();
        QCOMPARE(second.getLinkState(device), DEVICE_LINK_CLOSED);

        probe->plug();
        // No new configure() call is made: the serial stays followed across the removal, so the
        // probe is recognised when it returns.
        QTRY_COMPARE_WITH_TIMEOUT(m_link->getLinkState(device), DEVICE_LINK_AVAILABLE,
                                  kArrivalWaitMs);
        QVERIFY(second.open(device, OPERATION_DEBUG_LINK));
        QCOMPARE(m_link->getLinkState(device), DEVICE_LINK_BLOCKED);
    }

    // Following the same serial three times must not register three reactions to a removal. Two
    // unplugs then log 2 lines; one reaction per configure() call would give 6.
    void removalIsHandledOncePerRemoval()
    {
        SimUsbProbe *probe = addProbe(SimProbeSettings());
        for (int i = 0; i < 3; ++i)
            m_link->configure(Communication::kConfigureFollowedSerial, {"SIM00001"});
        s_removalLines = 0;
        s_previousHandler = qInstallMessageHandler(countRemovalLines);
        probe->unplug();
        // The queued events are delivered after every step, so each removal is handled before the
        // probe comes back and the two stay separate.
        QCoreApplication::sendPostedEvents();
        probe->plug();
        QCoreApplication::sendPostedEvents();
        probe->unplug();
        QCoreApplication::sendPostedEvents();
        // The handler is put back before the comparisons, because a failing QCOMPARE returns at
        // once and would leave the counting handler installed for later tests.
        qInstallMessageHandler(s_previousHandler);
        QCOMPARE(s_removalLines, 2);
        QVERIFY(!m_link->isPresent());
    }

private:
    QString node(const char *name) { return fakeHidNode(m_nodes, name); }

    // Numbers the nodes by the probes added so far, hidraw0, hidraw1 and so on, starting again
    // after cleanup(). A test that also adds its own fake devices must choose other node names.
    // The returned pointer is not owned by the caller and is valid until cleanup().
    SimUsbProbe *addProbe(const SimProbeSettings &settings,
                          int reportLength = SimUsbProbe::kReportLength)
    {
        const QString path = node(qPrintable(QStringLiteral("hidraw%1").arg(m_probes.size())));
        m_probes.append(std::make_shared<SimUsbProbe>(*m_fake, path, settings, reportLength));
        return m_probes.last().get();
    }

    // Members are destroyed in reverse order of declaration, so the probes and the link go before
    // the fake backend even when cleanup() did not finish. Keep this order.
    QTemporaryDir m_nodes;
    std::unique_ptr<FakeHidBackend> m_fake;
    std::unique_ptr<HidController> m_link;
    // Shared pointers because QList needs elements that can be copied, which unique_ptr does not
    // allow.
    QList<std::shared_ptr<SimUsbProbe>> m_probes;
};

// Creates a QCoreApplication without a GUI, which the posted events and the polling macros need.
QTEST_GUILESS_MAIN(TestHidController)
#include "tst_hidcontroller.moc"
