// The network transport against simulated probes on 127.0.0.2 and 127.0.0.3. The broadcast
// address and every port point at them, so that nothing leaves the loopback network.

#include "base/lastproblem.h"
#include "enginedebuglines.h"
#include "link/transport/networkcontroller.h"
#include "fileowners.h"
#include "logcapture.h"
#include "loopbackpeer.h"
#include "scanreplies.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "simreplyspoofer.h"
#include "simtestclient.h"
#include "testcertificates.h"
#include "testwaits.h"
#include "tlstrustpolicy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <memory>

#include <sys/fsuid.h>
#include <unistd.h>

namespace {

// Creates the missing parent folders first, since QFile::open does not make them. Opening for
// writing alone empties a file that is already there. The result is false when the open fails or
// fewer bytes are taken than given. The file is closed on return, so a caller can change its mode
// or link to it at once.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Gives the folder `root` and everything in it to `user`.
bool giveTree(const QString &root, uid_t user)
{
    // Hidden adds the dot files and System adds entries such as FIFOs and broken links, which the
    // plain filter would pass over. NoDotAndDotDot keeps the walk from reaching the parent folder,
    // which must keep its owner.
    QDirIterator entries(root,
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    // The first entry that cannot be given away ends the walk with false. The entries before it
    // have changed owner by then, so a caller has to treat the tree as mixed.
    while (entries.hasNext()) {
        if (!FileOwners::setOwner(entries.next(), user))
            return false;
    }
    // The iterator lists what is below root but not root itself, so the folder needs a call of its
    // own.
    return FileOwners::setOwner(root, user);
}

// Set on probe B in init(). scanFindsBothProbes expects the list back byte for byte, and expects
// its last two bytes, 01 00, as the tokens of the power module group. A change here needs that
// check changed with it.
const QByteArray kFeatureListB = QByteArray::fromHex("0c0000000102aabb02020100");
// Read the configuration: group 1 command 2, sequence 0x1234.
const QByteArray kReadConfiguration = QByteArray::fromHex("a0010234120f000045");

// The serial doubles as the key by which the tests tell probes apart, and the device name is built
// from it: "SIM-A" gives "Probe SIM-A", which scanFindsBothProbes compares. The other values stay
// at the defaults of SimProbeSettings.
SimProbeSettings probeSettings(const QByteArray &serial)
{
    SimProbeSettings settings;
    settings.serial = serial;
    settings.deviceName = "Probe " + serial;
    return settings;
}

// Short waits, and the "broadcast" pointed at one simulated probe.
NetworkLinkSettings linkSettingsFor(const SimNetworkProbe *probe)
{
    NetworkLinkSettings settings;
    // A single host address takes the place of the broadcast address, so the "broadcast" reaches
    // this probe alone. Another probe is found only if a test names it through
    // ConfigureRemoteAddresses.
    settings.broadcastAddress = probe->address().toString();
    settings.probeUdpPort = probe->udpPort();
    // A scanned item gets this debug port when its remote entry names none. For the probe given
    // here that is its real debug port. For another probe it need not be, which is why
    // openReachesTheRightPort writes B's debug port into the entry.
    settings.defaultDebugPort = probe->debugPort();
    // With local port 0 the system picks a free port for each socket. The fixed defaults, 49003
    // and 49004, would make the tests fail on a machine where another program holds them.
    settings.discoveryLocalPort = 0;
    settings.linkStateLocalPort = 0;
    settings.discoveryIntervalMs = 100;
    // A scan that finds nothing more to do still runs to the end of this window unless
    // ConfigureScanEndsOnRemoteAnswers is set, so the value adds to the time of nearly each
    // scanning test. It has to stay long enough for a loopback answer to arrive.
    settings.scanWindowMs = 500;
    settings.scanReadTimeoutMs = 100;
    // Answers that come end these waits at once; a loaded machine must not turn them into
    // "no answer".
    settings.linkStateTimeoutMs = TestWaits::kAnswerMs;
    settings.connectTimeoutMs = TestWaits::kAnswerMs;
    settings.readTimeoutMs = TestWaits::kAnswerMs;
    return settings;
}

QString serialOf(const ProgDeviceListItem &item)
{
    // The field has 16 bytes and a serial that fills it has no closing NUL, so the length is
    // bounded by qstrnlen. "SIM-A" gives 5 characters, and a full field gives 16 without a read
    // past its end.
    const char *serial = item.getScanInfo()->serialNumber;
    return QString::fromLatin1(serial, qstrnlen(serial, 16));
}

// The selected-probe record a caller builds from a scanned item.
TSelectedDevice recordFrom(const ProgDeviceListItem &item)
{
    // Does by hand what a caller does between scan() and open(): the found item is turned into the
    // record that open() and getLinkState() take. A field left out here would reach them with its
    // initial value.
    TSelectedDevice device;
    const TScanInfo *info = item.getScanInfo();
    device.productId = info->productId;
    // The name and the serial are copied as raw fields, closing NUL or not. The size is taken from
    // the destination, so the field in TScanInfo must be at least as large as the one in
    // TSelectedDevice.
    std::memcpy(device.deviceName, info->deviceName, sizeof device.deviceName);
    std::memcpy(device.serialNumber, info->serialNumber, sizeof device.serialNumber);
    device.ipAddress = item.getIp();
    device.linkType = COMMUNICATION_NETWORK;
    // This flag carries the probe's own word on TLS from its discovery answer into open(). The TLS
    // tests depend on it: with 0 a plain link is meant, with 1 a verified one.
    device.sslFlag = info->sslFlag;
    device.signalStrength = info->signalStrength;
    // Both ports go into the record because open() chooses between them by the operation it is
    // given, OPERATION_CONFIGURATION_LINK or OPERATION_DEBUG_LINK.
    device.configurationPort = item.getPortConfig();
    device.debugPort = item.getPortDebug();
    return device;
}

// The other fields of the scripted record keep their defaults. The strength is the mark by which
// linkStateAnswerFromElsewhereIsNoAnswer sees whether a reply was taken.
ScriptedScanRecord withSignalStrength(qint16 strength)
{
    ScriptedScanRecord record;
    record.signalStrength = strength;
    return record;
}

} // namespace

class TestNetworkController : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Made once for the whole run, as the tests use this set only for its fingerprint and its
        // CA file, without a handshake. The tests that shake hands create a set of their own. A
        // failure here stops the run before the first test.
        QVERIFY2(m_certificates.create(QStringLiteral("127.0.0.2")),
                 qPrintable(m_certificates.error()));
    }

    void init()
    {
        m_host = std::make_unique<SimNetworkHost>();
        SimProbeSettings b = probeSettings("SIM-B");
        // B gets a feature list and a signal strength of its own, so that a scan which mixes up
        // the two answers shows in the compared values.
        b.featureList = kFeatureListB;
        b.signalStrength = -70;
        m_a = startProbe(probeSettings("SIM-A"), loopback("127.0.0.2"));
        m_b = startProbe(b, loopback("127.0.0.3"));
        // The settings built next read A's address and ports through the pointer, so both probes
        // must have started before the controller is made.
        QVERIFY(m_a && m_b);
        m_controller = std::make_unique<NetworkController>(linkSettingsFor(m_a));
    }
    void cleanup()
    {
        // The controller goes first, so that a link a test left open is ended while its probe
        // still exists. Once the host is reset, m_a and m_b point at nothing usable until init()
        // sets them again.
        m_controller.reset();
        m_host.reset();
    }

    void transportFacts()
    {
        // These values are fixed facts of the transport that hold before a link is opened: it is
        // ready and loaded from the start, and only isOpen() depends on a link.
        QCOMPARE(m_controller->getPacketSize(), 1400);
        QCOMPARE(m_controller->getWindow(), uint8_t(9));
        QCOMPARE(m_controller->reservedOperation(), 251);
        QVERIFY(m_controller->isReady());
        QVERIFY(m_controller->isLoaded());
        QVERIFY(!m_controller->isOpen());
        // The two enumerations must be registered under exactly these names. Qt looks types up by
        // name, for example when a string-based queued connection carries them as arguments, and
        // an unregistered name gives an invalid type.
        QVERIFY(QMetaType::fromName("COMMUNICATION_TYPE").isValid());
        QVERIFY(QMetaType::fromName("DEVICE_LINK_STATE").isValid());
    }

    // The factory and instance() must hand out one and the same object. It is asked twice because
    // a factory that makes a new transport on each call could still pass a single compare.
    void factoryGivesTheProcessWideTransport()
    {
        QCOMPARE(Communication::create(COMMUNICATION_NETWORK), NetworkController::instance());
        QCOMPARE(Communication::create(COMMUNICATION_NETWORK), NetworkController::instance());
        // A copy, not a reference: the values stay readable whatever becomes of the instance,
        // which is destroyed further down.
        const NetworkLinkSettings defaults = NetworkController::instance()->settings();
        QCOMPARE(defaults.broadcastAddress, QStringLiteral("255.255.255.255"));
        QCOMPARE(defaults.probeUdpPort, uint16_t(49001));
        QCOMPARE(defaults.defaultDebugPort, uint16_t(49002));
        QCOMPARE(defaults.discoveryLocalPort, uint16_t(49003));
        QCOMPARE(defaults.linkStateLocalPort, uint16_t(49004));
        QCOMPARE(defaults.scanWindowMs, 1000);
        QCOMPARE(defaults.connectTimeoutMs, 5000);
        QCOMPARE(defaults.readTimeoutMs, 3000);
        QCOMPARE(defaults.linkStateTimeoutMs, 200);
        QCOMPARE(defaults.exchangeTimeoutMs, 15000);
        QCOMPARE(NetworkController::instance()->exchangeTimeoutMs(), 15000);
        // The instance must be gone before the threads start. Otherwise both would merely be
        // handed the existing object, and the race to create it would not be tried.
        NetworkController::destroyInstance();

        // Threads asking at the same time get the one transport.
        NetworkController *seen[2] = {};
        // Each thread writes its own element of the array, so the two writes need no lock. The
        // elements are read only after wait() has returned for both threads.
        std::unique_ptr<QThread> first(
                QThread::create([&] { seen[0] = NetworkController::instance(); }));
        std::unique_ptr<QThread> second(
                QThread::create([&] { seen[1] = NetworkController::instance(); }));
        first->start();
        second->start();
        QVERIFY(first->wait(10000) && second->wait(10000));
        QVERIFY(seen[0]);
        QCOMPARE(seen[0], seen[1]);
        // Leaves no process-wide transport behind for the tests that follow, which use the
        // controller from init().
        NetworkController::destroyInstance();
    }

    void linkSettingsFromStore()
    {
        // Test mode sends the standard locations to a separate test folder, so the user's real
        // settings are neither read nor written. It is a switch for the whole process and stays on
        // after this test.
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QSettings store(dir.filePath(QStringLiteral("engine.ini")), QSettings::IniFormat);
        store.beginGroup(QStringLiteral("NetworkLink"));
        store.setValue(QStringLiteral("BroadcastAddress"), QStringLiteral("127.0.0.5"));
        store.setValue(QStringLiteral("ProbeUdpPort"), 40001);
        store.setValue(QStringLiteral("LinkStateLocalPort"), 70000); // out of range: kept
        store.setValue(QStringLiteral("ConnectTimeoutMs"), QStringLiteral("soon")); // kept
        store.setValue(QStringLiteral("ScanWindowMs"), 2500);
        store.setValue(QStringLiteral("TlsPinnedSha256"), QStringLiteral("ab:cd"));
        store.setValue(QStringLiteral("ExchangeTimeoutMs"), 1200);
        store.endGroup();

        // Read through the same QSettings object that took the values, so they are visible whether
        // or not they have reached the disk yet.
        const NetworkLinkSettings settings = NetworkLinkSettings::fromSettings(store);
        QCOMPARE(settings.broadcastAddress, QStringLiteral("127.0.0.5"));
        QCOMPARE(settings.probeUdpPort, uint16_t(40001));
        // 70000 is above 65535 and does not fit a port. The default must stay, rather than the
        // 4464 that would be left if the number were cut to 16 bits.
        QCOMPARE(settings.linkStateLocalPort, uint16_t(49004));
        QCOMPARE(settings.discoveryLocalPort, uint16_t(49003));
        // The store has no DiscoveryLocalPort, so the port counts as the default and not as the
        // user's choice. busyDiscoveryPortIsNamed shows what hangs on the difference: a chosen
        // port that is taken fails the scan, a default one gives way.
        QVERIFY(!settings.discoveryLocalPortChosen);
        // "soon" is not a number, so the entry is passed over and the default of 5000 stays, while
        // the readable entries around it still apply.
        QCOMPARE(settings.connectTimeoutMs, 5000);
        QCOMPARE(settings.scanWindowMs, 2500);
        QCOMPARE(settings.linkStateTimeoutMs, 200);
        QCOMPARE(settings.tlsPinnedSha256, QStringLiteral("ab:cd"));
        QVERIFY(settings.tlsCaFile.isEmpty());
        QCOMPARE(settings.exchangeTimeoutMs, 1200);
        // A controller built from the settings has to report the stored 1200 through its own
        // getter as well, not the default of 15000.
        QCOMPARE(NetworkController(settings).exchangeTimeoutMs(), 1200);
    }

    void configureOptions()
    {
        // The texts are taken by position: first the scan window, then the connect timeout, both
        // in milliseconds.
        m_controller->configure(NetworkController::ConfigureScanAndConnectTimes, {"250", "1500"});
        QCOMPARE(m_controller->settings().scanWindowMs, 250);
        QCOMPARE(m_controller->settings().connectTimeoutMs, 1500);
        // Neither a text that is no number nor a negative one may change anything. The values from
        // the call before, 250 and 1500, have to survive, not be set back to the defaults.
        m_controller->configure(NetworkController::ConfigureScanAndConnectTimes, {"x", "-5"});
        QCOMPARE(m_controller->settings().scanWindowMs, 250);
        QCOMPARE(m_controller->settings().connectTimeoutMs, 1500);
        // The public address is the second text of this option, and the first does not show in
        // getPublicAddress(). linkState passes an empty first text for the same reason.
        m_controller->configure(NetworkController::ConfigurePublicAddress,
                                {"192.168.1.4", "127.0.0.9"});
        QCOMPARE(m_controller->getPublicAddress(), QStringLiteral("127.0.0.9"));
        m_controller->configure(NetworkController::ConfigureFlag, {"1"});
        QVERIFY(m_controller->configuredFlag());
        m_controller->configure(NetworkController::ConfigureFlag, {"0"});
        QVERIFY(!m_controller->configuredFlag());
        // No check follows this call. An option given as the bare number 7 has only to come back
        // and leave the test running.
        m_controller->configure(7, {"ignored"});
    }

    void scanFindsBothProbes_data()
    {
        // In the entry %1 is B's UDP port and %2 its debug port. The flag says whether the item
        // must show the port named there. A debug port of 0 counts as not named, so that row
        // expects the default just like the row without one.
        QTest::addColumn<QString>("remoteEntry");
        QTest::addColumn<bool>("namedDebugPort");

        QTest::newRow("host, port and debug port") << "127.0.0.3:%1:%2" << true;
        QTest::newRow("host and port") << "127.0.0.3:%1" << false;
        QTest::newRow("debug port 0") << "127.0.0.3:%1:0" << false;
    }
    void scanFindsBothProbes()
    {
        QFETCH(QString, remoteEntry);
        QFETCH(bool, namedDebugPort);

        QString entry = remoteEntry.arg(m_b->udpPort());
        if (namedDebugPort)
            entry = entry.arg(m_b->debugPort());
        m_controller->configure(NetworkController::ConfigureRemoteAddresses, {entry});
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);

        // The order of the list follows the arrival of the answers, which is not fixed between two
        // probes. Sorting by serial puts A at index 0 and B at index 1.
        std::sort(found.begin(), found.end(),
                  [](const auto &x, const auto &y) { return serialOf(x) < serialOf(y); });
        QCOMPARE(found.size(), 2);
        const ProgDeviceListItem &a = found.at(0);
        QCOMPARE(serialOf(a), QStringLiteral("SIM-A"));
        QCOMPARE(QByteArray(a.getScanInfo()->deviceName), QByteArray("Probe SIM-A"));
        QCOMPARE(a.getIp(), 0x7F000002u);
        QCOMPARE(a.getPortConfig(), m_a->configurationPort());
        // A was found through the broadcast, where nothing names a debug port, so the item carries
        // the one from the settings.
        QCOMPARE(a.getPortDebug(), m_controller->settings().defaultDebugPort);
        QCOMPARE(a.getHardwareFeatureList(), SimProbeSettings::defaultFeatureList());

        const ProgDeviceListItem &b = found.at(1);
        QCOMPARE(serialOf(b), QStringLiteral("SIM-B"));
        QCOMPARE(b.getIp(), 0x7F000003u);
        QCOMPARE(b.getPortConfig(), m_b->configurationPort());
        QCOMPARE(b.getPortDebug(),
                 namedDebugPort ? m_b->debugPort() : m_controller->settings().defaultDebugPort);
        QCOMPARE(b.getHardwareFeatureList(), kFeatureListB);
        QCOMPARE(b.getTokensFromGroup(HW_TOKEN_GROUP_POWER_MODULE), QByteArray::fromHex("0100"));
        const qint16 strength = b.getScanInfo()->signalStrength; // packed field: copy it out
        QCOMPARE(strength, qint16(-70));
    }

    // Another local user answers every request a probe gets with copies of the probe's own
    // replies, from its own address and before the probe's replies leave. Each reply counts for
    // the address it came from: the probe stays listed at its own, the copies are listed apart
    // at the spoofer's, and an address asked directly has answered only when it answered itself.
    void answerFromElsewhereCountsOnlyForItsSender_data()
    {
        QTest::addColumn<bool>("askedDirectly"); // B asked at its address, else A by broadcast
        QTest::addColumn<QString>("spooferAddress");
        QTest::addColumn<bool>("endsOnAnswers");

        QTest::newRow("broadcast, spoofer on another address") << false << "127.0.0.9" << false;
        QTest::newRow("asked directly, spoofer on another address")
                << true << "127.0.0.9" << false;
        QTest::newRow("asked directly, scan ends on its answer, spoofer on another address")
                << true << "127.0.0.9" << true;
        QTest::newRow("asked directly, scan ends on its answer, spoofer on its host")
                << true << "127.0.0.3" << true;
    }
    void answerFromElsewhereCountsOnlyForItsSender()
    {
        QFETCH(bool, askedDirectly);
        QFETCH(QString, spooferAddress);
        QFETCH(bool, endsOnAnswers);

        SimNetworkProbe *real = askedDirectly ? m_b : m_a;
        // Must exist before the scan, and lives to the end of the test, so that it sees each
        // request the probe gets. It is tied to the probe that the row is about.
        const SimReplySpoofer spoofer(*real, QHostAddress(spooferAddress));
        // Without a bound socket no copies would be sent and the test would pass without having
        // tried anything. The check of sentCount() after the scan guards against the same.
        QVERIFY(spoofer.isBound());
        if (askedDirectly)
            m_controller->configure(NetworkController::ConfigureRemoteAddresses,
                                    {QStringLiteral("127.0.0.3:%1").arg(m_b->udpPort())});
        // In these rows the scan may stop before its window is over. If it took a copy for B's
        // answer, it could stop too early and B would be absent from the list at its own address.
        if (endsOnAnswers) {
            // Only the probe's own answer ends this scan in time.
            m_controller->configure(NetworkController::ConfigureScanAndConnectTimes,
                                    {QString::number(TestWaits::kAnswerMs), "5000"});
            m_controller->configure(NetworkController::ConfigureScanEndsOnRemoteAnswers, {"1"});
        }
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QVERIFY(spoofer.sentCount() > 0);

        const QString serial = askedDirectly ? QStringLiteral("SIM-B") : QStringLiteral("SIM-A");
        // Counts the items that match in serial, address and port together. The compares ask for
        // exactly 1, so a probe listed twice fails as surely as one that is absent.
        auto listedAt = [&](quint32 ip, quint16 port) {
            return std::count_if(found.cbegin(), found.cend(), [&](const auto &item) {
                return serialOf(item) == serial && item.getIp() == ip
                        && item.getPortConfig() == port;
            });
        };
        // The item's configuration port is the port the answer came from, so the real probe is
        // looked for at its UDP port.
        QCOMPARE(listedAt(real->address().toIPv4Address(), real->udpPort()), 1);
        // The copies are asked for only in the rows where the scan runs through its whole window.
        // In the others it is free to stop once B has answered.
        if (!endsOnAnswers)
            QCOMPARE(listedAt(spoofer.address().toIPv4Address(), spoofer.port()), 1);
    }

    void scanEndsOnceTheAddressesAskedDirectlyAnswered()
    {
        // A window far longer than any test may run: only the answer ends this scan.
        m_controller->configure(NetworkController::ConfigureScanAndConnectTimes,
                                {"3600000", "5000"});
        // With this option set the scan ends when the addresses from ConfigureRemoteAddresses have
        // answered, instead of after the hour (3600000 ms) set above.
        m_controller->configure(NetworkController::ConfigureScanEndsOnRemoteAnswers, {"1"});
        m_controller->configure(NetworkController::ConfigureRemoteAddresses,
                                {QStringLiteral("127.0.0.3:%1").arg(m_b->udpPort())});
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        // Only B is asked for, because only B was asked directly. A is reached by the broadcast,
        // and the scan does not wait for it, so the list may or may not hold it.
        QVERIFY(std::any_of(found.cbegin(), found.cend(),
                            [](const auto &item) { return serialOf(item) == "SIM-B"; }));
    }

    void discoveryRequestsOnTheWire()
    {
        QList<ProgDeviceListItem> found;
        {
            // Both objects stand before the scan and end with the block, so the debug lines are
            // gathered for this one scan.
            EngineDebugLines debugLines;
            LogCapture capture;
            QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
            // Each found probe's serial, as plain text after one space.
            const QStringList lines = capture.texts(QStringLiteral("coredll"), QtDebugMsg);
            // contains() on the list compares whole lines. Padding or NUL bytes taken over from
            // the fixed-size serial field would therefore make this fail.
            QVERIFY2(lines.contains(QStringLiteral("Serial number: SIM-A")),
                     qPrintable(lines.join(QLatin1Char('|'))));
        }
        // A scan may send more than one request, so the form is checked on each of them. The list
        // must not be empty, or the loop would check nothing.
        const QList<QByteArray> requests = m_a->packetLog().packets(SimDirection::In);
        QVERIFY(!requests.isEmpty());
        for (const QByteArray &request : requests) {
            QCOMPARE(request.size(), 9);
            // Bytes 0 to 2 and 5 to 8 are fixed. Bytes 3 and 4 are left out, since they hold the
            // sequence number, as 34 12 does for 0x1234 in kReadConfiguration, and may differ from
            // request to request.
            QCOMPARE(request.left(3), QByteArray::fromHex("a00101"));
            QCOMPARE(request.mid(5), QByteArray::fromHex("0f000045"));
        }
    }

    void scanKeepsOnlyTheAskedProduct_data()
    {
        // B is changed in each row while A stays as it is. In the bootloader scan the roles turn:
        // A, running normally, is the one to be left out. The last row shows that the right
        // product id is not enough when the vendor is another.
        QTest::addColumn<bool>("bootloaderB");
        QTest::addColumn<quint16>("vendorB");
        QTest::addColumn<quint16>("productId");
        QTest::addColumn<QStringList>("serials");

        QTest::newRow("bootloader probe, normal scan")
                << true << kProbeVendorId << kProbeProductId << QStringList{"SIM-A"};
        QTest::newRow("bootloader probe, bootloader scan")
                << true << kProbeVendorId << kProbeBootloaderProductId << QStringList{"SIM-B"};
        QTest::newRow("another vendor")
                << false << quint16(0x1234) << kProbeProductId << QStringList{"SIM-A"};
    }
    void scanKeepsOnlyTheAskedProduct()
    {
        QFETCH(bool, bootloaderB);
        QFETCH(quint16, vendorB);
        QFETCH(quint16, productId);
        QFETCH(QStringList, serials);

        // A probe takes its settings when it is started, so the B from init() is stopped and
        // another is started at the same address. The old pointer must not be used between these
        // two calls.
        m_host->stopProbe(m_b);
        SimProbeSettings b = probeSettings("SIM-B");
        b.bootloaderMode = bootloaderB;
        b.vendorId = vendorB;
        m_b = startProbe(b, loopback("127.0.0.3"));
        QVERIFY(m_b);
        // Asked of the new m_b, since its UDP port need not be the one the stopped probe had.
        m_controller->configure(NetworkController::ConfigureRemoteAddresses,
                                {QStringLiteral("127.0.0.3:%1").arg(m_b->udpPort())});
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, productId), 0);
        QStringList seen;
        for (const ProgDeviceListItem &item : found)
            seen.append(serialOf(item));
        QCOMPARE(seen, serials);
    }

    void shortOrMalformedAnswerAddsNothing_data()
    {
        // The number of bytes that are left of B's reply. The last two rows sit right at a limit:
        // 102 lacks one byte of the record, and 110 holds the record but lacks the closing byte of
        // the frame.
        QTest::addColumn<int>("length");
        QTest::newRow("empty datagram") << 0;
        QTest::newRow("50 bytes") << 50;
        QTest::newRow("one byte short of a record") << 102;
        QTest::newRow("end byte cut off") << 110;
    }
    void shortOrMalformedAnswerAddsNothing()
    {
        QFETCH(int, length);
        // The fault is set on B alone and for discovery requests alone. A still answers in full,
        // so the test also shows that a bad answer from one probe does not cost the other its
        // place in the list.
        m_b->core().injectFault(
                {SimFault::Kind::TruncateReply, length, SimRequestFilter::discovery(), -1});
        m_controller->configure(NetworkController::ConfigureRemoteAddresses,
                                {QStringLiteral("127.0.0.3:%1").arg(m_b->udpPort())});
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(serialOf(found.at(0)), QStringLiteral("SIM-A"));
    }

    void probeAnsweringTwiceIsListedOnce()
    {
        // Two kinds of repetition are tried at once: B sends each discovery reply twice, and A is
        // asked over two ways. Both have to be merged into one item per probe.
        m_b->core().injectFault(
                {SimFault::Kind::DuplicateReply, 0, SimRequestFilter::discovery(), -1});
        // A is reached by the broadcast and by its configured address.
        m_controller->configure(NetworkController::ConfigureRemoteAddresses,
                                {QStringLiteral("127.0.0.2:%1").arg(m_a->udpPort()),
                                 QStringLiteral("127.0.0.3:%1").arg(m_b->udpPort())});
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 2);
        // Shows that A really answered more than once. Without this, a list of two could come from
        // a single answer and say nothing about merging.
        QVERIFY(m_a->packetLog().count(SimDirection::Out) >= 2);
    }

    // Another socket holds the discovery port. A port the settings name is the one the user
    // chose: the scan fails, and says which port and which setting. The default port gives way
    // to one the system picks, said in the log, and the probe, which answers to the port its
    // request came from, is found.
    void busyDiscoveryPortIsNamed_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("the port the settings name") << true;
        QTest::newRow("the default port") << false;
    }
    void busyDiscoveryPortIsNamed()
    {
        QFETCH(bool, chosen);
        QUdpSocket holder;
        // Port 0 lets the system pick a free port, which the socket then holds until the test
        // ends. Its number can be read only after the bind.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        const QString port = QString::number(holder.localPort());
        NetworkLinkSettings settings = linkSettingsFor(m_a);
        if (chosen) {
            // The port goes through a real settings store here because fromSettings() is what
            // marks it as chosen. Only the port and that mark are taken over, so the rest of the
            // settings still points at A.
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            QSettings store(dir.filePath(QStringLiteral("engine.ini")), QSettings::IniFormat);
            store.setValue(QStringLiteral("NetworkLink/DiscoveryLocalPort"), holder.localPort());
            const NetworkLinkSettings stored = NetworkLinkSettings::fromSettings(store);
            settings.discoveryLocalPort = stored.discoveryLocalPort;
            settings.discoveryLocalPortChosen = stored.discoveryLocalPortChosen;
        } else {
            // Stands for the default port held by another program: no test binds that one.
            settings.discoveryLocalPort = holder.localPort();
            settings.discoveryLocalPortChosen = false;
        }
        m_controller->applySettings(settings);

        QList<ProgDeviceListItem> found;
        // The last problem outlives a call, so it is cleared just before the scan. What is found
        // in it afterwards comes from this scan.
        LastProblem::clear();
        LogCapture capture;
        const int result = m_controller->scan(found, kProbeProductId);
        const QStringList warnings = capture.texts(QStringLiteral("coredll"), QtWarningMsg);
        // Exactly one warning is expected in both rows. It names the port and the setting whether
        // the scan failed or went on with another port.
        QCOMPARE(warnings.size(), 1);
        const QString named = warnings.first();
        QVERIFY2(named.contains(QStringLiteral("discovery port ") + port)
                         && named.contains(QStringLiteral("NetworkLink/DiscoveryLocalPort")),
                 qPrintable(named));
        if (chosen) {
            QCOMPARE(result, int(Network::SocketFailed));
            QVERIFY(found.isEmpty());
            // The failure comes before anything is sent: A has not seen a single request.
            QCOMPARE(m_a->packetLog().count(SimDirection::In), 0);
            // What the user is shown and what the log holds must be the same text.
            QCOMPARE(LastProblem::text(), named);
        } else {
            QCOMPARE(result, 0);
            QCOMPARE(found.size(), 1);
            QCOMPARE(serialOf(found.first()), QStringLiteral("SIM-A"));
            QVERIFY2(named.contains(QStringLiteral("the scan uses port ")), qPrintable(named));
            // Falling back to another port is no failure, so it is told in the log but not left as
            // a problem.
            QVERIFY(LastProblem::text().isEmpty());
            // Said once while the port stays taken: a periodic search does not repeat it.
            LogCapture again;
            // The list is emptied first, so that the one item counted below comes from the second
            // scan.
            found.clear();
            QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
            QCOMPARE(found.size(), 1);
            QVERIFY(again.texts(QStringLiteral("coredll"), QtWarningMsg).isEmpty());
        }
    }

    void scanFailures()
    {
        QList<ProgDeviceListItem> found;
        // An entry that cannot be sent to is left out; the broadcast still finds A. An entry
        // without a port goes to the discovery port.
        m_controller->applySettings(linkSettingsFor(m_a));
        m_controller->configure(NetworkController::ConfigureRemoteAddresses,
                                {"127.0.0.4:70000", "127.0.0.3:0", "127.0.0.3"});
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(serialOf(found.at(0)), QStringLiteral("SIM-A"));

        // Nothing could be sent: the scan ends with the error.
        found.clear();
        NetworkLinkSettings unusable = linkSettingsFor(m_a);
        // With port 0 the broadcast cannot be sent either, and the one remote entry has port 0 as
        // well, so not a single request leaves.
        unusable.probeUdpPort = 0;
        m_controller->applySettings(unusable);
        m_controller->configure(NetworkController::ConfigureRemoteAddresses, {"127.0.0.3:0"});
        // The error sets this case apart from a scan that did send and simply got no answer, which
        // returns 0 with an empty list.
        QCOMPARE(m_controller->scan(found, kProbeProductId), int(Network::InvalidArgument));
        QVERIFY(found.isEmpty());
    }

    void linkState_data()
    {
        QTest::addColumn<quint32>("registeredHost");
        QTest::addColumn<bool>("linkFree");
        QTest::addColumn<int>("state");

        QTest::newRow("free to link") << 0xC0A80002u << true << int(DEVICE_LINK_AVAILABLE);
        QTest::newRow("held by this host's public address")
                << 0x7F000009u << false << int(DEVICE_LINK_AVAILABLE);
        QTest::newRow("held by another host") << 0x0A010203u << false << int(DEVICE_LINK_BLOCKED);
        QTest::newRow("held by nobody, not free") << 0u << false << int(DEVICE_LINK_BLOCKED);
    }
    void linkState()
    {
        QFETCH(quint32, registeredHost);
        QFETCH(bool, linkFree);
        QFETCH(int, state);

        m_controller->configure(NetworkController::ConfigurePublicAddress,
                                {QString(), QStringLiteral("127.0.0.9")});
        m_a->core().setRegisteredHost(registeredHost, linkFree);
        m_a->core().setSignalStrength(-47);
        TSelectedDevice device = recordFor(m_a);
        QCOMPARE(int(m_controller->getLinkState(device)), state);
        // getLinkState() also writes the strength from the reply into the record it is given, so a
        // caller's record is refreshed by the call.
        QCOMPARE(device.signalStrength, int16_t(-47));

        const QList<QByteArray> requests = m_a->packetLog().packets(SimDirection::In);
        // One request is enough for a state, and it has the same form as a discovery request of a
        // scan.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.at(0).left(3), QByteArray::fromHex("a00101"));
        QCOMPARE(requests.at(0).mid(5), QByteArray::fromHex("0f000045"));
    }

    void linkStateHeldByThisHostsLocalAddress()
    {
        const QString local = m_controller->getLocalAddress();
        if (local.isEmpty())
            QSKIP("this machine has no running non-loopback IPv4 interface");
        // No public address is configured here. The holder has to be recognised by the address the
        // controller finds on its own interfaces.
        m_a->core().setRegisteredHost(QHostAddress(local).toIPv4Address(), false);
        TSelectedDevice device = recordFor(m_a);
        QCOMPARE(m_controller->getLinkState(device), DEVICE_LINK_AVAILABLE);
    }

    void linkStateAsksTheUdpPortForEitherPortNumber()
    {
        // The record may name the probe's debug port; the request still goes to the UDP port.
        TSelectedDevice device = recordFor(m_a);
        // The settings come from linkSettingsFor(m_a), so this is A's real debug port. A request
        // sent to that number over UDP would get no answer, and the state would be closed.
        device.configurationPort = m_controller->settings().defaultDebugPort;
        QCOMPARE(m_controller->getLinkState(device), DEVICE_LINK_AVAILABLE);
        QCOMPARE(m_a->packetLog().count(SimDirection::In), 1);
    }

    void noAnswerIsLinkClosed_data()
    {
        // A value below 0 stands for no fault at all: the probe is stopped instead. The other rows
        // carry the kind of fault as a number.
        QTest::addColumn<int>("fault");
        QTest::newRow("probe gone") << -1;
        QTest::newRow("reply dropped") << int(SimFault::Kind::DropReply);
        QTest::newRow("reply cut to 60 bytes") << int(SimFault::Kind::TruncateReply);
    }
    void noAnswerIsLinkClosed()
    {
        QFETCH(int, fault);
        NetworkLinkSettings settings = m_controller->settings();
        // The wait runs to its end in each of these rows, so the long timeout for expected answers
        // is replaced by the short one for silence.
        settings.linkStateTimeoutMs = TestWaits::kSilenceMs;
        m_controller->applySettings(settings);
        TSelectedDevice device = recordFor(m_a);
        // A mark that must still be there afterwards: without a usable answer the record may not
        // be touched.
        device.signalStrength = 5;
        if (fault < 0)
            m_host->stopProbe(m_a);
        else
            m_a->core().injectFault({SimFault::Kind(fault), 60, SimRequestFilter::discovery(), -1});
        QCOMPARE(m_controller->getLinkState(device), DEVICE_LINK_CLOSED);
        QCOMPARE(device.signalStrength, int16_t(5));
        // The host has stopped this probe, so the pointer is cleared lest something still use it.
        // init() sets it again before the next row.
        if (fault < 0)
            m_a = nullptr;
    }

    void linkStateAnswerFromElsewhereIsNoAnswer_data()
    {
        QTest::addColumn<QString>("replyFrom");
        QTest::addColumn<int>("state");
        QTest::newRow("from the probed port (control)") << QString() << int(DEVICE_LINK_AVAILABLE);
        QTest::newRow("from another port") << "127.0.0.3" << int(DEVICE_LINK_CLOSED);
        QTest::newRow("from another address") << "127.0.0.2" << int(DEVICE_LINK_CLOSED);
    }
    void linkStateAnswerFromElsewhereIsNoAnswer()
    {
        QFETCH(QString, replyFrom);
        QFETCH(int, state);

        LoopbackPeer peer;
        // Gives the port on which the peer waits for the request, or 0 if it could not be set up.
        // The content of the reply is valid in each row, and only its sender differs.
        const quint16 port = peer.listenUdpReply(QHostAddress(QStringLiteral("127.0.0.3")),
                                                 scriptedScanReply(withSignalStrength(-33)),
                                                 replyFrom.isEmpty() ? QHostAddress()
                                                                     : QHostAddress(replyFrom));
        QVERIFY(port != 0);
        // Only the rows that end in silence get the short wait. The control row keeps the long
        // one, so that a slow machine does not turn its answer into a closed link.
        if (state == DEVICE_LINK_CLOSED) {
            NetworkLinkSettings settings = m_controller->settings();
            settings.linkStateTimeoutMs = TestWaits::kSilenceMs;
            m_controller->applySettings(settings);
        }
        TSelectedDevice device;
        device.ipAddress = 0x7F000003;
        device.configurationPort = port;
        QCOMPARE(int(m_controller->getLinkState(device)), state);
        // -33 stands only in the scripted reply. 0 is what the record held before, so it shows
        // that a reply from elsewhere was not read into it.
        QCOMPARE(device.signalStrength, int16_t(state == DEVICE_LINK_AVAILABLE ? -33 : 0));
    }

    void openReachesTheRightPort_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("kind");
        QTest::newRow("configuration link")
                << int(OPERATION_CONFIGURATION_LINK) << int(SimLinkKind::Configuration);
        QTest::newRow("debug link") << int(OPERATION_DEBUG_LINK) << int(SimLinkKind::Debug);
    }
    void openReachesTheRightPort()
    {
        QFETCH(int, link);
        QFETCH(int, kind);

        // B's debug port has to be named in the entry. Without it the item would carry the
        // default, which in these settings is A's port.
        m_controller->configure(
                NetworkController::ConfigureRemoteAddresses,
                {QStringLiteral("127.0.0.3:%1:%2").arg(m_b->udpPort()).arg(m_b->debugPort())});
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        const auto b = std::find_if(found.cbegin(), found.cend(),
                                    [](const auto &item) { return serialOf(item) == "SIM-B"; });
        QVERIFY(b != found.cend());
        // The scan has left discovery requests in B's log. They are cleared so that entry 0 below
        // is the first packet sent over the opened link.
        m_b->packetLog().clear();

        QVERIFY(m_controller->open(recordFrom(*b), link));
        QVERIFY(m_controller->isOpen());
        QCOMPARE(m_controller->write(kReadConfiguration, false), kReadConfiguration.size());
        QByteArray reply;
        QCOMPARE(m_controller->read(reply, 497), 497);
        // The reply repeats the first five bytes of the request, a0 01 02 34 12, and with them the
        // sequence number 0x1234.
        QCOMPARE(reply.left(8), QByteArray::fromHex("a00102341200e801"));
        QCOMPARE(reply.back(), char(0x45));

        const QList<SimPacketLogEntry> entries = m_b->packetLog().entries();
        QVERIFY(!entries.isEmpty());
        // The log notes for each packet over which link it came in, and that tells which of the
        // two ports open() has reached.
        QCOMPARE(int(entries.at(0).link), kind);
        QCOMPARE(entries.at(0).bytes, kReadConfiguration);
        m_controller->close();
    }

    // A refused link says which check refused the probe's certificate, and gives the
    // certificate's fingerprint in the form the pin setting takes it.
    void sslProbeIsReachedOverVerifiedTls_data()
    {
        // The text picks the settings made in the test body. refusal is the start of the expected
        // reason. Two of them end in an open bracket because the details behind it are not
        // compared.
        QTest::addColumn<QString>("trust");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("test CA") << "ca" << true << "";
        QTest::newRow("pinned certificate") << "pin" << true << "";
        QTest::newRow("second of two pins") << "pins" << true << "";
        QTest::newRow("system CAs only")
                << "" << false << "its certificate is not vouched for by the system's trusted CAs (";
        QTest::newRow("another CA")
                << "other" << false << "its certificate is not vouched for by the CA file %1 (";
        QTest::newRow("wrong pin")
                << "wrong pin" << false
                << "its certificate matches none of the pinned SHA-256 fingerprints";
    }
    void sslProbeIsReachedOverVerifiedTls()
    {
        QFETCH(QString, trust);
        QFETCH(bool, opens);
        QFETCH(QString, refusal);

        TestCertificates certificates;
        QVERIFY2(certificates.create(QStringLiteral("127.0.0.2")),
                 qPrintable(certificates.error()));
        SimNetworkProbe *tlsProbe = startTlsProbe(certificates);
        QVERIFY(tlsProbe);

        // The settings now point at SIM-TLS instead of A. A still runs on the same address but
        // with a port of its own, so the scan finds the TLS probe alone.
        NetworkLinkSettings linkSettings = linkSettingsFor(tlsProbe);
        // One source of trust is set per row. "pins" puts a fingerprint of 64 zeros ahead of the
        // right one, so matching only the first pin would fail. In the row "system CAs only" no
        // branch applies, and both settings stay empty.
        if (trust == "ca")
            linkSettings.tlsCaFile = certificates.caFile();
        else if (trust == "other")
            linkSettings.tlsCaFile = certificates.otherCaFile();
        else if (trust == "pin")
            linkSettings.tlsPinnedSha256 = certificates.serverFingerprint();
        else if (trust == "pins")
            linkSettings.tlsPinnedSha256 = QString(64, QLatin1Char('0')) + QLatin1Char(',')
                    + certificates.serverFingerprint();
        else if (trust == "wrong pin")
            linkSettings.tlsPinnedSha256 = QString(64, QLatin1Char('0'));
        m_controller->applySettings(linkSettings);

        // The SSL flag comes with the probe's scan answer.
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        const uint8_t sslFlag = found.at(0).getScanInfo()->sslFlag;
        QCOMPARE(sslFlag, uint8_t(1));
        // Drops the discovery requests, so that the count after a refused link speaks of the link
        // alone.
        tlsProbe->packetLog().clear();

        LastProblem::clear();
        LogCapture capture;
        QCOMPARE(m_controller->open(recordFrom(found.at(0)), OPERATION_DEBUG_LINK), opens);
        QCOMPARE(m_controller->isOpen(), opens);
        if (!opens) {
            // The certificate is judged before the first packet of the protocol is sent, so a
            // refused probe sees no request.
            QCOMPARE(tlsProbe->packetLog().count(SimDirection::In), 0);
            const QString reason = LastProblem::text();
            const QString start = QStringLiteral("The TLS link to the probe SIM-TLS at "
                                                 "127.0.0.2:%1 is refused: ")
                                          .arg(tlsProbe->debugPort())
                    + refusal.arg(certificates.otherCaFile());
            // serverFingerprint() is brought to the form the message uses, without colons and in
            // lower case, so "AB:CD" would read "abcd".
            const QString fingerprint = certificates.serverFingerprint().remove(':').toLower();
            // The reason is checked at its start and at its end. What stands between them can hold
            // the details of the certificate check, which the test leaves open.
            QVERIFY2(reason.startsWith(start), qPrintable(reason));
            QVERIFY2(reason.endsWith(QStringLiteral("; its SHA-256 fingerprint, as a pin takes "
                                                    "it, is %1.")
                                             .arg(fingerprint)),
                     qPrintable(reason));
            QCOMPARE(capture.texts(QStringLiteral("coredll"), QtWarningMsg), QStringList{reason});
            return;
        }
        QVERIFY(LastProblem::text().isEmpty());
        QCOMPARE(m_controller->write(kReadConfiguration, false), kReadConfiguration.size());
        QByteArray reply;
        // Asked with 0, read() still returns the whole reply, the same 497 bytes that
        // openReachesTheRightPort asks for by number.
        QCOMPARE(m_controller->read(reply, 0), 497);
        QCOMPARE(reply.left(3), QByteArray::fromHex("a00102"));
    }

    // The CA file decides which probe is taken for the user's: one that another user could
    // change (its mode, its owner's folder, an ACL grant) or that is no regular file refuses the
    // TLS link before a byte goes to the probe, with the file, what is wrong and the way out.
    // Only a trusted one vouches for the probe.
    void caFileOthersCouldChangeRefusesTheLink_data()
    {
        // The form names how the CA file or its folder is prepared in the test body. The first row
        // is the control with an empty problem: the same file, writable by its owner alone, must
        // open the link.
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("problem"); // %1 the CA file, %2 its folder; empty: it opens
        QTest::newRow("for its owner") << "mode 644" << "";
        QTest::newRow("writable by all")
                << "mode 666"
                << "group or others may write %1, so other users could make a probe of theirs "
                   "pass for yours; it is not used (make it writable by its owner alone: "
                   "chmod go-w %1)";
        QTest::newRow("in a folder of another user")
                << "folder of another user"
                << "%2 belongs to the user 12345, neither to you nor to root, so other users "
                   "could make a probe of theirs pass for yours; it is not used (use a copy of "
                   "your own, or give it to you: chown root %2)";
        QTest::newRow("an ACL lets another user write it")
                << "ACL" << "an access ACL lets user 12345 write %1, so other users could make a "
                            "probe of theirs pass for yours; it is not used (take the ACL's grant "
                            "away: setfacl -x user:12345 %1)";
        QTest::newRow("FIFO") << "FIFO" << "%1 is a FIFO, not a regular file; it is not used";
    }
    void caFileOthersCouldChangeRefusesTheLink()
    {
        QFETCH(QString, form);
        QFETCH(QString, problem);
        if (form == "folder of another user" && !FileOwners::canGiveAway())
            QSKIP("giving a folder to another user needs root");
        if (form == "ACL" && !FileOwners::ownGroupIsPrivate())
            QSKIP("the user's primary group is not private to the user here");

        TestCertificates certificates;
        QVERIFY2(certificates.create(QStringLiteral("127.0.0.2")),
                 qPrintable(certificates.error()));
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The CA file is copied into a folder of its own, so that mode, owner and ACL can be
        // changed without touching the certificates it came from.
        const QString folder = dir.filePath(QStringLiteral("certs"));
        const QString caFile = folder + QStringLiteral("/ca.pem");
        QVERIFY(QDir().mkpath(folder));
        // Set explicitly, because the mode that mkpath() gives depends on the umask of the user
        // running the test.
        QVERIFY(FileOwners::setMode(folder, 0755));
        if (form == "FIFO") {
            // Opening a FIFO for reading blocks until somebody writes to it. The kind of the file
            // must therefore be looked at before it is opened, or this row would hang instead of
            // failing.
            QCOMPARE(::mkfifo(QFile::encodeName(caFile).constData(), 0644), 0);
        } else {
            QVERIFY(QFile::copy(certificates.caFile(), caFile));
            QVERIFY(FileOwners::setMode(caFile, form == "mode 666" ? 0666 : 0644));
        }
        if (form == "folder of another user")
            QVERIFY(FileOwners::setOwner(folder, FileOwners::kOtherUser));
        if (form == "ACL") {
            bool unsupported = false;
            // The mask entry m::rw- lets the grant to user 12345 take effect. It also shows as the
            // group bits of the file's mode, which then reads 0664, so the mode alone cannot tell
            // who may write. The message has to name the user from the ACL entry.
            const bool set = FileOwners::setAccessAcl(
                    caFile, "u::rw-,u:12345:rw-,g::r--,m::rw-,o::r--", &unsupported);
            // A file system without ACLs only skips the row. Another failure to set the ACL falls
            // through to the check below and fails the test.
            if (!set && unsupported)
                QSKIP("the file system of the temporary folder holds no ACLs");
            QVERIFY(set);
        }

        SimNetworkProbe *tlsProbe = startTlsProbe(certificates);
        QVERIFY(tlsProbe);
        NetworkLinkSettings linkSettings = linkSettingsFor(tlsProbe);
        linkSettings.tlsCaFile = caFile;
        m_controller->applySettings(linkSettings);
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        // Taken after the scan and just before open(). If the number is the same afterwards, the
        // link was refused before a connection was made, not during the handshake.
        const int accepted = tlsProbe->acceptedCount();

        LastProblem::clear();
        LogCapture capture;
        const bool opened = m_controller->open(recordFrom(found.at(0)), OPERATION_DEBUG_LINK);
        if (problem.isEmpty()) {
            QVERIFY2(opened, qPrintable(LastProblem::text()));
            return;
        }
        QVERIFY(!opened);
        QVERIFY(!m_controller->isOpen());
        QCOMPARE(tlsProbe->acceptedCount(), accepted);
        // The expected text is put together from the setting's name, the row's problem and the
        // closing sentence. replace() fills each place where a marker stands, as %1 can occur more
        // than once, and leaves rows without %2 as they are.
        const QString reason = QStringLiteral("The TLS CA file %1 (NetworkLink/TlsCaFile): ")
                                       .arg(caFile)
                + QString(problem).replace("%1", caFile).replace("%2", folder)
                + QStringLiteral(". Every TLS link is refused until it can be trusted.");
        QCOMPARE(LastProblem::text(), reason);
        QCOMPARE(capture.texts(QStringLiteral("coredll"), QtWarningMsg), QStringList{reason});
    }

    // Whether a probe takes TLS comes from its discovery answer, which anybody on the network can
    // send. Once the user configured how to verify the probe's certificate, a probe that answers
    // without TLS is refused before it receives a byte (the login with the link password would
    // come first).
    void plainProbeIsRefusedWhereTlsIsConfigured_data()
    {
        QTest::addColumn<QString>("trust");
        QTest::newRow("pinned certificate") << "pin";
        QTest::newRow("CA file") << "ca";
    }
    void plainProbeIsRefusedWhereTlsIsConfigured()
    {
        QFETCH(QString, trust);
        NetworkLinkSettings linkSettings = linkSettingsFor(m_a);
        if (trust == "pin")
            linkSettings.tlsPinnedSha256 = m_certificates.serverFingerprint();
        else
            linkSettings.tlsCaFile = m_certificates.caFile();
        m_controller->applySettings(linkSettings);

        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        // A was started without TLS. The record made from this item asks for a plain link, so the
        // refusal below can come only from the settings.
        QCOMPARE(found.at(0).getScanInfo()->sslFlag, uint8_t(0));
        m_a->packetLog().clear();

        LogCapture capture;
        QVERIFY(!m_controller->open(recordFrom(found.at(0)), OPERATION_CONFIGURATION_LINK));
        QVERIFY(!m_controller->isOpen());
        // Not even the first packet may reach A, since a login would be among the first things
        // sent.
        QCOMPARE(m_a->packetLog().count(SimDirection::In), 0);
        const QStringList warnings = capture.texts(QStringLiteral("coredll"), QtWarningMsg);
        QCOMPARE(warnings.size(), 1);
        QCOMPARE(warnings.first(),
                 QStringLiteral("The probe SIM-A at 127.0.0.2 answered its discovery without TLS, "
                                "but the settings NetworkLink/TlsPinnedSha256 or "
                                "NetworkLink/TlsCaFile ask for a verified TLS link: the plain "
                                "link is refused, so that no password goes to it in the clear."));
    }

    // The pins as users write them in the settings file: one or more fingerprints, with colons
    // or without, in either case, as a comma list (which the file reads as a list). Every form
    // pins; a setting that is there but holds no readable pin refuses every network link, never
    // pinning nothing. Either way a probe that answers its discovery without TLS receives
    // nothing, and the refusal gives its reason.
    // A CA file whose path holds a comma is read whole: the settings file makes a list of it,
    // which read as text would be empty and leave the system's CAs to vouch for the probe.
    void caFileWithACommaIsReadWhole()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("engine.ini"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // Written by hand, because QSettings would put quotes around a value with a comma when
            // it writes one. The block closes the file before it is read.
            out.write("[NetworkLink]\nTlsCaFile=/etc/probes,lab/ca.pem\n");
        }
        QSettings store(file, QSettings::IniFormat);
        QCOMPARE(NetworkLinkSettings::fromSettings(store).tlsCaFile,
                 QStringLiteral("/etc/probes,lab/ca.pem"));
    }

    void pinFormsInTheSettingsFile_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QList<QByteArray>>("pins");
        // Hexadecimal text of 64 times 'a' gives 32 bytes of 0xAA. The other pin runs through all
        // the hexadecimal digits, so an error in letter case or in the order of the bytes shows in
        // it.
        const QByteArray a = QByteArray::fromHex(QByteArray(64, 'a'));
        const QByteArray b = QByteArray::fromHex("0123456789abcdef0123456789abcdef"
                                                 "0123456789abcdef0123456789abcdef");
        const QByteArray aLower = QByteArray(64, 'a');
        const QByteArray bColons = b.toHex(':').toUpper();
        QTest::newRow("two pins, comma") << aLower + "," + bColons << QList<QByteArray>{a, b};
        QTest::newRow("two pins, comma and space")
                << aLower + ", " + b.toHex() << QList<QByteArray>{a, b};
        QTest::newRow("quoted list") << "\"" + aLower + "," + bColons + "\""
                                     << QList<QByteArray>{a, b};
        // The empty part behind the last comma is passed over because a pin was read before it. A
        // comma alone further down gives no pin at all.
        QTest::newRow("trailing comma") << bColons + "," << QList<QByteArray>{b};
        QTest::newRow("colons, upper case") << bColons << QList<QByteArray>{b};
        QTest::newRow("colons, lower case") << b.toHex(':') << QList<QByteArray>{b};
        QTest::newRow("no colons, upper case") << b.toHex().toUpper() << QList<QByteArray>{b};
        QTest::newRow("as openssl prints it")
                << "sha256 Fingerprint=" + bColons << QList<QByteArray>{b};
        QTest::newRow("unreadable") << QByteArray("not-a-pin") << QList<QByteArray>{};
        // One part that cannot be read makes the whole list void. The good pin beside it is not
        // used by itself, so a mistyped pin is noticed instead of being dropped in silence.
        QTest::newRow("one pin unreadable") << aLower + ",xyz" << QList<QByteArray>{};
        QTest::newRow("too short") << QByteArray("ab:cd") << QList<QByteArray>{};
        QTest::newRow("only a comma") << QByteArray(",") << QList<QByteArray>{};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    }
    void pinFormsInTheSettingsFile()
    {
        QFETCH(QByteArray, value);
        QFETCH(QList<QByteArray>, pins);
        QStandardPaths::setTestModeEnabled(true);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("engine.ini"));
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The value is written as raw text, since QSettings would quote or escape it, and the
            // forms a user types are what is tried here.
            out.write("[NetworkLink]\nTlsPinnedSha256=" + value + "\n");
        }
        QSettings store(file, QSettings::IniFormat);
        const NetworkLinkSettings read = NetworkLinkSettings::fromSettings(store);
        // The flag says that the key is there, even with an empty value. It keeps "no pin can be
        // read" apart from "no pin is wanted".
        QVERIFY(read.tlsPinConfigured);
        QCOMPARE(TlsTrustPolicy::parseFingerprints(read.tlsPinnedSha256), pins);

        // Only the pins and the flag are carried over. The addresses and ports in what was read
        // are the defaults, which must not be used here, as they would lead out of the loopback
        // network.
        NetworkLinkSettings linkSettings = linkSettingsFor(m_a);
        linkSettings.tlsPinnedSha256 = read.tlsPinnedSha256;
        linkSettings.tlsPinConfigured = read.tlsPinConfigured;
        m_controller->applySettings(linkSettings);
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).getScanInfo()->sslFlag, uint8_t(0));
        m_a->packetLog().clear();

        LastProblem::clear();
        QVERIFY(!m_controller->open(recordFrom(found.at(0)), OPERATION_CONFIGURATION_LINK));
        QVERIFY(!m_controller->isOpen());
        QCOMPARE(m_a->packetLog().count(SimDirection::In), 0);
        // Besides no packet there must be no connection either: the refusal is decided before the
        // probe is contacted over TCP.
        QCOMPARE(m_a->connectionCount(), 0);
        // Both kinds of row are refused, for different reasons. With readable pins it is the probe
        // that does not fit the settings. Without them the setting itself is at fault, and its
        // value is quoted as it was read.
        if (!pins.isEmpty()) {
            QCOMPARE(LastProblem::text(),
                     QStringLiteral("The probe SIM-A at 127.0.0.2 answered its discovery without "
                                    "TLS, but the settings NetworkLink/TlsPinnedSha256 or "
                                    "NetworkLink/TlsCaFile ask for a verified TLS link: the "
                                    "plain link is refused, so that no password goes to it in "
                                    "the clear."));
        } else {
            QCOMPARE(LastProblem::text(),
                     QStringLiteral("no SHA-256 fingerprint can be read from the setting "
                                    "NetworkLink/TlsPinnedSha256 (\"%1\"): every network link is "
                                    "refused until it holds the probe's certificate "
                                    "fingerprints, 64 hexadecimal digits each, separated by "
                                    "commas")
                             .arg(read.tlsPinnedSha256));
        }
    }

    // A settings file that is there but cannot be looked up, read or parsed may hold pins nobody
    // can see, and one that other users could have changed may hold theirs: rather than reach a
    // probe that answers without TLS, every network link is refused with the file and what is
    // wrong with it. Bytes that are no settings (the INI reader takes them as no settings at all,
    // without an error) are such a file. A file that does not exist is the first start: no pins.
    void unreadableSettingsFileRefusesEveryNetworkLink_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("problem"); // %1 the file, %2 the link's target or its folder
        // Shared by two rows. %1 is the settings file in both, while %2 is what others may write:
        // the file itself in one, its folder in the other.
        const QString writable = QStringLiteral(
                "%1: group or others may write %2, so other users could change its settings; it "
                "is not used (make it writable by its owner alone: chmod go-w %2)");
        QTest::newRow("folder") << "folder" << "%1 is a folder, not a file";
        QTest::newRow("dangling symbolic link")
                << "dangling link" << "%1 is a symbolic link to %2, which does not exist";
        QTest::newRow("unparsable content")
                << "unparsable" << "%1 cannot be parsed as a settings file";
        // Root reads any file whatever its mode.
        if (::geteuid() != 0)
            QTest::newRow("mode 000") << "mode 000" << "%1 cannot be read (Permission denied)";
        // The message quotes only the first 40 of the 200 bytes, each as \x00, and then three
        // dots. The next row has a line short enough to be quoted whole.
        QTest::newRow("200 NUL bytes")
                << "NUL bytes"
                << "%1 is damaged: line 1 (\"" + QStringLiteral("\\x00").repeated(40)
                        + "...\") holds NUL bytes, which no settings file holds";
        QTest::newRow("NUL bytes before the section header")
                << "NULs before the header"
                << "%1 is damaged: line 1 (\"\\x00\\x00\\x00\\x00[NetworkLink]\") holds NUL "
                   "bytes, which no settings file holds";
        QTest::newRow("truncated within a key")
                << "truncated" << "%1 is damaged: line 2 (\"TlsPin\") is no setting (no \"=\"), "
                                  "no section header and no comment";
        QTest::newRow("folder that cannot be searched")
                << "folder 000" << "%1 cannot be looked up, as the folder %2 cannot be searched "
                                   "(Permission denied)";
        QTest::newRow("folder above that cannot be searched")
                << "folder above 000" << "%1 cannot be looked up, as the folder %2 cannot be "
                                         "searched (Permission denied)";
        QTest::newRow("writable by all") << "mode 666" << writable;
        QTest::newRow("folder writable by all") << "folder 777" << writable;
        QTest::newRow("symbolic link into a folder all may write")
                << "link into 777"
                << "%1: %1 is a symbolic link into %2, and group or others may write %2, so other "
                   "users could change its settings; it is not used (make it writable by its "
                   "owner alone: chmod go-w %2)";
        QTest::newRow("another user's file")
                << "other user's"
                << QStringLiteral("%1: %1 belongs to the user %2, neither to you nor to root, so "
                                  "other users could change its settings; it is not used (use a "
                                  "copy of your own, or give it to you: chown %3 %1)");
        // From here on the problem is empty: the file is accepted, or does not exist, and the link
        // has to open. These rows keep the checks from refusing what is usual.
        QTest::newRow("writable by the owner's private group") << "mode 664" << "";
        QTest::newRow("comments, continued lines, quoted line breaks") << "well-formed" << "";
        QTest::newRow("written by the settings writer") << "written" << "";
        QTest::newRow("absent") << "absent" << "";
    }
    void unreadableSettingsFileRefusesEveryNetworkLink()
    {
        QFETCH(QString, form);
        QFETCH(QString, problem);
        const bool root = FileOwners::canGiveAway();
        if (form == "other user's" && !root)
            QSKIP("giving a file to another user needs root");
        if (form == "mode 664" && !FileOwners::ownGroupIsPrivate())
            QSKIP("the user's primary group is not private to the user here");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The file in the folder "config" of the temporary folder, or one below it.
        const QString config = dir.filePath(QStringLiteral("config"));
        // In this row the file lies one folder deeper. The folder that cannot be searched is then
        // not the file's own but the one above, and the message has to name that one.
        const QString folder = form == "folder above 000" ? config + QStringLiteral("/Quillforge")
                                                          : config;
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(FileOwners::setMode(folder, 0700));
        const QString file = folder + QStringLiteral("/engine.ini");
        // Never created: it is the target of the dangling link and appears in the message of that
        // row.
        const QString missing = folder + QStringLiteral("/moved.ini");
        const QString shared = dir.filePath(QStringLiteral("shared"));
        const QByteArray pin = "TlsPinnedSha256=" + m_certificates.serverFingerprint().toLatin1();
        // A well-formed file with a pin, from which the rows depart. A row that spoils the file
        // shows that its pin is no longer seen by anybody.
        QByteArray content = "[NetworkLink]\n" + pin + "\n";
        if (form == "unparsable")
            content = "[NetworkLink\n" + pin + "\n"; // a section header without its bracket
        else if (form == "NUL bytes")
            content = QByteArray(200, '\0');
        else if (form == "NULs before the header")
            content = QByteArray(4, '\0') + content;
        else if (form == "truncated")
            content = "[NetworkLink]\nTlsPin";
        else if (form == "well-formed")
            content = "; the probe's certificate\n[NetworkLink]\n\n  " + pin
                    + " ; pinned\r\nBroadcastAddress=\"127.0.0.\n1\"\nScanWindowMs=1\\\n000\n";
        QString second; // the %2 of the row's problem
        if (form == "folder") {
            QVERIFY(QDir().mkdir(file));
        } else if (form == "dangling link") {
            QVERIFY(QFile::link(missing, file));
            second = missing;
        } else if (form == "link into 777") {
            // The file itself is private in this row. What others may write is the folder the link
            // leads into, where they could put another file in its place.
            QVERIFY(writeFile(shared + QStringLiteral("/engine.ini"), content));
            QVERIFY(FileOwners::setMode(shared, 0777));
            QVERIFY(QFile::link(shared + QStringLiteral("/engine.ini"), file));
            second = shared;
        } else if (form == "written") {
            // Values the writer escapes: NUL and line breaks, ';', '"', '=' and a list.
            QSettings writer(file, QSettings::IniFormat);
            writer.setValue("NetworkLink/TlsPinnedSha256", m_certificates.serverFingerprint());
            // The 9 is needed because the bytes hold a NUL, at which a plain C string would end.
            // The writer has to escape such values, and the file it makes must not be taken for a
            // damaged one.
            writer.setValue("Other/Bytes", QByteArray("a\0b;\"c\n\r=", 9));
            writer.setValue("Other/List", QStringList{"x;y", "z=\"w\"", "\\"});
            // Writes the file now and sets the status, so a failed write is seen here and not as a
            // wrong result of the read below.
            writer.sync();
            QCOMPARE(writer.status(), QSettings::NoError);
        } else if (form != "absent") {
            QVERIFY(writeFile(file, content));
            const int mode = form == "mode 666" ? 0666 : form == "mode 664" ? 0664 : 0600;
            // The mode comes after the content, as a file of mode 000 could not be opened for
            // writing except by root. 0600 is the mode of the rows that are not about the mode.
            QVERIFY(FileOwners::setMode(file, form == "mode 000" ? 0 : mode));
            if (form == "mode 666")
                second = file;
        }
        // The file stays at mode 0600 here. Whoever may write to a folder can replace the files in
        // it, so the folder is what has to be named.
        if (form == "folder 777") {
            QVERIFY(FileOwners::setMode(folder, 0777));
            second = folder;
        }
        if (form == "other user's")
            QVERIFY(FileOwners::setOwner(file, FileOwners::kOtherUser));
        // A folder that cannot be searched. Root searches any folder: the folders are given to
        // another user, whose file system user id the test takes while the file is read.
        const bool unsearchable = form == "folder 000" || form == "folder above 000";
        if (unsearchable) {
            // The whole tree is given away, the temporary folder included. The other user then
            // gets as far as "config", and that is the folder at which the lookup fails and which
            // the message names.
            if (root)
                QVERIFY(giveTree(dir.path(), FileOwners::kOtherUser));
            QVERIFY(FileOwners::setMode(config, 0));
            second = config;
        }
        // Three ways to fill the markers. The row of another user has three of them: the file, the
        // user's number and root. Where there are two, both go into one arg() call, so a "%" in
        // the first path is not taken for the second marker.
        const QString expected = problem.isEmpty() ? QString()
                : form == "other user's"
                ? problem.arg(file).arg(FileOwners::kOtherUser).arg(QStringLiteral("root"))
                : second.isEmpty() ? problem.arg(file)
                                   : problem.arg(file, second);

        // setfsuid() returns the id that was in force before, which is 0 for root. With another
        // file system user id, Linux no longer lets the thread pass over file permissions, so the
        // folder of mode 0 stops it.
        if (unsearchable && root)
            QCOMPARE(int(::setfsuid(FileOwners::kOtherUser)), 0);
        NetworkLinkSettings read;
        {
            // The store is opened and dropped while the other user id is in force. No check that
            // returns early may stand between here and the call that sets the id back, or the
            // tests that follow would run with the wrong one.
            QSettings store(file, QSettings::IniFormat);
            read = NetworkLinkSettings::fromSettings(store);
        }
        if (unsearchable && root)
            ::setfsuid(0);
        // QTemporaryDir removes its tree at the end of the test, and for that the folder has to be
        // searchable again.
        if (unsearchable)
            QVERIFY(FileOwners::setMode(config, 0700));
        QCOMPARE(read.settingsFileProblem, expected);
        if (form == "well-formed" || form == "written")
            QCOMPARE(read.tlsPinnedSha256, m_certificates.serverFingerprint());
        if (form == "well-formed") {
            // The line break inside the quotes belongs to the value. In the next check a backslash
            // at the end of the line joins "1" and "000" to 1000.
            QCOMPARE(read.broadcastAddress, QStringLiteral("127.0.0.\n1"));
            QCOMPARE(read.scanWindowMs, 1000);
        }

        // Only the problem is carried over, not the pins. With pins the plain probe A would be
        // refused for lack of TLS, and the rows that must open could not.
        NetworkLinkSettings linkSettings = linkSettingsFor(m_a);
        linkSettings.settingsFileProblem = read.settingsFileProblem;
        m_controller->applySettings(linkSettings);
        LastProblem::clear();
        LogCapture capture;
        const bool opened = m_controller->open(recordFor(m_a), OPERATION_CONFIGURATION_LINK);
        QCOMPARE(opened, problem.isEmpty());
        QCOMPARE(m_controller->isOpen(), opened);
        m_controller->close();
        if (opened)
            return;
        // A was started for this row in init(), so its count began at 0 and no connection at all
        // has been made to it.
        QCOMPARE(m_a->acceptedCount(), 0);
        const QString reason
                = QStringLiteral("The engine's settings file cannot be used: %1. Its TLS "
                                 "settings (NetworkLink/TlsPinnedSha256, NetworkLink/TlsCaFile) "
                                 "are unknown, so every network link is refused until the file "
                                 "can be read.")
                          .arg(read.settingsFileProblem);
        QCOMPARE(LastProblem::text(), reason);
        QCOMPARE(capture.texts(QStringLiteral("coredll"), QtWarningMsg), QStringList{reason});
    }

    // Without a pin or a CA file a probe is reached the way its discovery answer says.
    void plainProbeIsReachedWithoutTlsSettings()
    {
        QList<ProgDeviceListItem> found;
        QCOMPARE(m_controller->scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.at(0).getScanInfo()->sslFlag, uint8_t(0));
        // The same probe and the same kind of link as in plainProbeIsRefusedWhereTlsIsConfigured.
        // Only the pin and the CA file are absent, so they alone make the difference.
        QVERIFY(m_controller->open(recordFrom(found.at(0)), OPERATION_CONFIGURATION_LINK));
        QVERIFY(m_controller->isOpen());
        m_controller->close();
    }

    void openFailsWhereNobodyListens()
    {
        // No scan is done here. The record is made straight from the probe, so the refused TCP
        // connection is the only thing that can go wrong.
        m_a->setRefuseTcp(true);
        QVERIFY(!m_controller->open(recordFor(m_a), OPERATION_CONFIGURATION_LINK));
        QVERIFY(!m_controller->isOpen());
    }

    void closedLinkReadsAsClosed()
    {
        QVERIFY(m_controller->open(recordFor(m_a), OPERATION_CONFIGURATION_LINK));
        m_controller->close();
        QVERIFY(!m_controller->isOpen());
        QByteArray reply;
        // A closed link is told by a negative number from both calls. On an open link they return
        // the number of bytes, as the tests above compare.
        QVERIFY(m_controller->read(reply, 0) < 0);
        QVERIFY(m_controller->write(kReadConfiguration, false) < 0);
    }

    void linkDroppedByTheProbeReadsAsClosed()
    {
        QVERIFY(m_controller->open(recordFor(m_a), OPERATION_DEBUG_LINK));
        // The connection can be complete for the controller before the probe has taken note of it.
        // Without this wait there might be nothing yet for closeAllConnections() to close.
        QTRY_COMPARE(m_a->connectionCount(), 1);
        m_a->closeAllConnections();
        QByteArray reply;
        QVERIFY(m_controller->read(reply, 0) < 0);
        // The controller learns of the lost connection while reading. From then on it must report
        // the link as closed without a call to close().
        QVERIFY(!m_controller->isOpen());
    }

private:
    // The probe "SIM-TLS" at 127.0.0.2, whose TLS shows the server certificate of `certificates`.
    SimNetworkProbe *startTlsProbe(const TestCertificates &certificates)
    {
        // The flag makes the probe announce TLS in its discovery answer, and the endpoint holds
        // the certificate and key for the handshake. Both are needed for the link to be tried over
        // TLS.
        SimProbeSettings settings = probeSettings("SIM-TLS");
        settings.ssl = true;
        SimEndpoint endpoint = loopback("127.0.0.2");
        endpoint.certificate = certificates.serverCertificate();
        endpoint.privateKey = certificates.serverKey();
        return startProbe(settings, endpoint);
    }

    // Returns null when the probe does not start, with the reason as a warning in the test's
    // output, so callers check the pointer before they use it. The probe belongs to m_host and is
    // valid until stopProbe() or the reset in cleanup().
    SimNetworkProbe *startProbe(const SimProbeSettings &settings, const SimEndpoint &endpoint)
    {
        QString error;
        SimNetworkProbe *probe = m_host->startProbe(settings, endpoint, &error);
        if (!probe)
            qWarning("simulated probe did not start: %s", qPrintable(error));
        return probe;
    }

    TestCertificates m_certificates;
    std::unique_ptr<SimNetworkHost> m_host;
    // Borrowed from m_host and never deleted here. A test that stops one of them has to set the
    // pointer anew or clear it.
    SimNetworkProbe *m_a = nullptr;
    SimNetworkProbe *m_b = nullptr;
    // Declared after the host, so that it is also destroyed before it, in the same order as in
    // cleanup().
    std::unique_ptr<NetworkController> m_controller;
};

// Runs the tests under a QCoreApplication, which gives sockets their event loop without needing a
// display. The include below brings in the output of moc, needed because the class with Q_OBJECT
// is defined in a source file.
QTEST_GUILESS_MAIN(TestNetworkController)
#include "tst_networkcontroller.moc"
