// The selected-probe state end to end: connects, configuration, the probe commands of groups 7
// and 8 against the simulated probe over the network transport, and the stored selection in an
// INI file.

#include "link/commands/devicesession.h"
#include "secretseal.h"
#include "simprobelink.h"
#include "statustable.h"
#include "testbytes.h"
#include "testwaits.h"

#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

using SessionCommand = std::function<int(DeviceSession &, QByteArray &out)>;
// Lets a test row carry a std::function: QtTest keeps column values as metatypes, so QFETCH could
// not hand the command back without this.
Q_DECLARE_METATYPE(SessionCommand)

namespace {

// A transport that cannot be used at all (its library did not load).
class UnloadedTransport : public Communication
{
public:
    UnloadedTransport()
        : Communication(1400, 9)
    { }
    int opens = 0;
    bool isReady() override { return false; }
    bool isLoaded() override { return false; }
    // The comma expression counts the attempt and then returns false. connectOutcomes() expects
    // the count to stay 0, so the session has to ask isLoaded() before it tries to open.
    bool open(const TSelectedDevice &, int) override { return ++opens, false; }
    int write(QByteArray, bool) override { return -1; }
    int read(QByteArray &, int) override { return -1; }
    bool isOpen() override { return false; }
    int reservedOperation() override { return 0; }
    int scan(QList<ProgDeviceListItem> &, uint16_t) override { return 1; }
    DEVICE_LINK_STATE getLinkState(TSelectedDevice &) override { return DEVICE_LINK_CLOSED; }
};

// Copies the raw bytes of the record, so the result is a snapshot that later changes to config do
// not touch. The tests rely on this when they compare a buffer before and after a failed call.
QByteArray bytesOf(const TConfiguration &config)
{
    return QByteArray(reinterpret_cast<const char *>(&config), sizeof config);
}

// Clears the whole field first, so nothing of a longer earlier text remains behind a shorter one.
// A text as long as the field fills it completely and leaves no terminating zero.
void setText(char *field, int width, const char *text)
{
    std::memset(field, 0, size_t(width));
    std::memcpy(field, text, qMin(size_t(width), std::strlen(text)));
}

QByteArray control(quint8 group, quint8 command, const QByteArray &payload = {})
{
    return SimTestClient::control(group, command, 0, payload);
}

// The cut has to come first, because leftJustified() pads a short text but does not shorten a long
// one. A 5-character password gets 28 zero bytes, and one of 40 characters keeps its first 33.
QByteArray loginField(const QByteArray &password)
{
    return password.left(DeviceSession::kLoginFieldLength)
            .leftJustified(DeviceSession::kLoginFieldLength, '\0');
}

// The stored form of a selected-probe record, written field by field as the format gives it.
QByteArray handMadeBlob(const TSelectedDevice &d)
{
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    // Version and byte order are set before the first write because both shape the bytes. Integers
    // go out low byte first, and each QString as a byte count followed by its UTF-16 text.
    out.setVersion(QDataStream::Qt_6_0);
    out.setByteOrder(QDataStream::LittleEndian);
    out << qint16(d.productId);
    // Raw writes add no length prefix, so these two fields have fixed sizes. With the 2-byte
    // product ID, the part before d.reserved takes 2 + 33 + 16 = 51 bytes.
    out.writeRawData(d.deviceName, 33);
    out.writeRawData(d.serialNumber, 16);
    out << qint32(d.reserved) << qint32(d.ipAddress) << qint32(d.linkType) << qint8(d.sslFlag)
        << qint16(d.signalStrength) << qint16(d.configurationPort) << d.configurationLinkPassword
        << qint16(d.debugPort) << d.debugLinkPassword << d.hostName << qint8(d.useHostName)
        << qint8(d.proxyFlag) << d.proxyHost << qint16(d.proxyPort) << d.proxyUser
        << d.proxyPassword;
    return blob;
}

// Each field gets a set value, and the numbers and texts differ from one another, so that a
// dropped or exchanged field shows up in the blob. The serial number fills its 16 bytes without a
// terminator. The ports lie above 32767: 49001 is stored as the signed value -16535, which has the
// same 16 bits.
TSelectedDevice fullRecord()
{
    TSelectedDevice d;
    d.productId = kProbeProductId;
    setText(d.deviceName, 33, "Bench probe");
    std::memcpy(d.serialNumber, "SN-0123456789ABC", 16);
    d.reserved = 0xA5A5A5A5;
    d.ipAddress = 0x7F000002;
    d.linkType = COMMUNICATION_NETWORK;
    d.sslFlag = 1;
    d.signalStrength = -61;
    d.configurationPort = 49001;
    d.configurationLinkPassword = QStringLiteral("cfg-secret-1");
    d.debugPort = 49002;
    d.debugLinkPassword = QStringLiteral("dbg-secret-2");
    d.hostName = QStringLiteral("probe.lab");
    d.useHostName = true;
    d.proxyFlag = true;
    d.proxyHost = QStringLiteral("proxy.lab");
    d.proxyPort = 3128;
    d.proxyUser = QStringLiteral("tester");
    d.proxyPassword = QStringLiteral("proxy-secret-3");
    return d;
}

void compareRecords(const TSelectedDevice &a, const TSelectedDevice &b)
{
    // Compares the stored forms instead of the objects, since the QString members hold pointers
    // and a memory comparison would tell equal texts apart.
    QCOMPARE(handMadeBlob(a), handMadeBlob(b));
}

} // namespace

// Each test that needs a probe starts the simulator with its own settings, and cleanup() stops it
// even when a check failed. Sessions are local to a test and get their own INI file, so nothing
// stored by one test is seen by the next. The session only borrows the simulator's link, which
// lives as long as this object.
class TestDeviceSession : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Test mode moves the standard locations away from the user's own, so the key file that
        // sealing creates does not land among real settings. It must be on before the first
        // session stores anything.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    void cleanup() { m_sim.stop(); }

    void connectOutcomes_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QByteArray>("firmware");
        QTest::addColumn<QByteArray>("probePassword");
        QTest::addColumn<QString>("recordPassword");
        // Selects the password in play: 1 uses the debug link password, 0 the configuration link
        // password, both in the simulator and in the record.
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("productId");
        QTest::addColumn<std::optional<SimFault>>("fault");
        QTest::addColumn<int>("status");

        const std::optional<SimFault> none;
        const int normal = kProbeProductId;
        const QString network = QStringLiteral("network");
        QTest::newRow("success") << network << QByteArray("1.6.7") << QByteArray() << QString() << 0
                                 << normal << none << 0;
        QTest::newRow("success with debug link password")
                << network << QByteArray("1.6.7") << QByteArray("secret1")
                << QStringLiteral("secret1") << 1 << normal << none << 0;
        // Compared as text, 1.6.10 would sort before 1.6.7, because '1' is less than '7'. The row
        // passes only if the parts are compared as numbers.
        QTest::newRow("firmware 1.6.10 is newer") << network << QByteArray("1.6.10") << QByteArray()
                                                  << QString() << 0 << normal << none << 0;
        // No version is checked for this product ID because the configuration that would carry it
        // is not read. The request list in connectOutcomes() therefore ends after the login.
        QTest::newRow("bootloader probe reads no configuration")
                << network << QByteArray("") << QByteArray() << QString() << 0
                << int(kProbeBootloaderProductId) << none << 0;
        QTest::newRow("no transport")
                << QStringLiteral("none") << QByteArray("1.6.7") << QByteArray() << QString() << 0
                << normal << none << int(Status::NoSelectedDevice);
        QTest::newRow("transport not loaded")
                << QStringLiteral("unloaded") << QByteArray("1.6.7") << QByteArray() << QString()
                << 0 << normal << none << int(Status::CommunicationLibrary);
        QTest::newRow("open failed")
                << QStringLiteral("refused") << QByteArray("1.6.7") << QByteArray() << QString()
                << 0 << normal << none << int(Status::DeviceConnectFailed);
        QTest::newRow("configuration link password refused")
                << network << QByteArray("1.6.7") << QByteArray("secret1")
                << QStringLiteral("wrong") << 0 << normal << none
                << int(Status::WifiConfigAuthenticationFailed);
        QTest::newRow("debug link password refused")
                << network << QByteArray("1.6.7") << QByteArray("secret1") << QString() << 1
                << normal << none << int(Status::WifiDebugAuthenticationFailed);
        // The filter matches command 2 of group 1, the configuration read, and not the login,
        // which is command 4. The login still succeeds and the failure comes from the step after
        // it.
        QTest::newRow("configuration read refused")
                << network << QByteArray("1.6.7") << QByteArray() << QString() << 0 << normal
                << std::optional(SimFault{SimFault::Kind::ForceStatus, 1,
                                          SimRequestFilter::control(1, 2), 1})
                << int(Status::FirmwareVersionUnreadable);
        QTest::newRow("configuration reply short")
                << network << QByteArray("1.6.7") << QByteArray() << QString() << 0 << normal
                << std::optional(SimFault{SimFault::Kind::ShortenPayload, 100,
                                          SimRequestFilter::control(1, 2), 1})
                << int(Status::FirmwareVersionUnreadable);
        // Together with the success row this fixes the limit: 1.6.7 is accepted and 1.6.6 is not.
        QTest::newRow("firmware 1.6.6 is older")
                << network << QByteArray("1.6.6") << QByteArray() << QString() << 0 << normal
                << none << int(Status::FirmwareUpdateNeeded);
        QTest::newRow("firmware version empty")
                << network << QByteArray("") << QByteArray() << QString() << 0 << normal << none
                << int(Status::FirmwareUpdateNeeded);
    }

    void connectOutcomes()
    {
        QFETCH(QString, transport);
        QFETCH(QByteArray, firmware);
        QFETCH(QByteArray, probePassword);
        QFETCH(QString, recordPassword);
        QFETCH(int, link);
        QFETCH(int, productId);
        QFETCH(std::optional<SimFault>, fault);
        QFETCH(int, status);

        SimProbeSettings settings;
        settings.firmwareVersion = firmware;
        (link == 1 ? settings.debugLinkPassword : settings.configurationLinkPassword)
                = probePassword;
        // The simulator runs for all rows, even those whose session cannot reach it, because the
        // record and the connection count below come from it.
        startSim(settings);
        m_sim.inject(fault);
        // Refusing TCP makes the open itself fail, which is a different outcome from a transport
        // that is missing or not loaded.
        m_sim.probe().setRefuseTcp(transport == QLatin1String("refused"));

        TSelectedDevice device = m_sim.device();
        device.productId = uint16_t(productId);
        (link == 1 ? device.debugLinkPassword : device.configurationLinkPassword) = recordPassword;

        UnloadedTransport unloaded;
        DeviceSession session(iniPath());
        // For "none" neither branch applies and the session stays without a transport.
        if (transport == QLatin1String("unloaded"))
            session.setCommunication(&unloaded);
        else if (transport != QLatin1String("none"))
            session.setCommunication(&m_sim.link());

        QCOMPARE(session.connect(device, link), status);
        QCOMPARE(unloaded.opens, 0);
        // A failed connect must not leave the link open, even when the failure came after the
        // login or the version check. The probe notices the closed connection in its own time, so
        // its count is polled.
        if (status != 0) {
            QVERIFY(!m_sim.link().isOpen());
            QTRY_COMPARE(m_sim.probe().connectionCount(), 0);
            return;
        }
        QVERIFY(m_sim.link().isOpen());
        // The login goes first and is sent even when no password is set; the field is then 33 zero
        // bytes. The same command 4 serves both links.
        QList<QByteArray> expected{control(1, 4, loginField(recordPassword.toLatin1()))};
        if (productId == kProbeProductId)
            expected << control(1, 2);
        QCOMPARE(m_sim.requests(), expected);
    }

    void loginSendsThirtyThreeBytes_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("5 characters")
                << QStringLiteral("abcde") << QByteArray("abcde") + QByteArray(28, '\0');
        // Cut to 33 characters this ends in 'w' (10 digits and 23 letters), which leaves no room
        // for a terminating zero in the field.
        const QString forty = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyzABCD");
        QTest::newRow("40 characters") << forty << forty.left(33).toLatin1();
    }

    void loginSendsThirtyThreeBytes()
    {
        QFETCH(QString, password);
        QFETCH(QByteArray, field);
        SimProbeSettings settings;
        // A password that matches neither row makes the login fail, so the session stops there and
        // the login is the only request to compare.
        settings.configurationLinkPassword = "someone else's";
        startSim(settings);
        TSelectedDevice device = m_sim.device();
        device.configurationLinkPassword = password;
        DeviceSession session(iniPath());
        session.setCommunication(&m_sim.link());
        QCOMPARE(session.connect(device, 0), int(Status::WifiConfigAuthenticationFailed));
        QCOMPARE(m_sim.requests(), QList<QByteArray>{control(1, 4, field)});
    }

    // Read, change the name and both link passwords, write, and read back; the selected record
    // follows, and the new password opens the link.
    void configurationRoundTrip()
    {
        SimProbeSettings settings;
        // A pattern over all 488 bytes makes a shifted or lost part of the record visible, which a
        // block of zeros would hide.
        settings.configuration = pattern(488);
        settings.deviceName = "Bench 1";
        startSim(settings);
        DeviceSession session(iniPath());
        session.setCommunication(&m_sim.link());
        // Selected before connecting, so that there is a record for the configuration read and
        // write to update.
        QCOMPARE(session.setSelectedDevice(m_sim.device(), hex("0a000000 01 01 01 02 01 01")), 0);
        QCOMPARE(session.connect(m_sim.device(), 0), 0);

        TConfiguration config;
        QCOMPARE(session.readConfiguration(config), 0);
        QCOMPARE(bytesOf(config), m_sim.probe().core().configuration());
        TSelectedDevice selected;
        QCOMPARE(session.getSelectedDevice(selected), 0);
        QCOMPARE(QByteArray(selected.deviceName), QByteArray("Bench 1"));

        // The text is exactly 32 characters long, so this field has no terminator. The name in the
        // selected record is one byte wider, and the comparison further down reads it as a
        // terminated string: the copy has to add the zero.
        setText(config.deviceName, 32, "Lab probe with a 32-char name!!!");
        setText(config.debugLinkPassword, 32, "dbg-pass");
        setText(config.configLinkPassword, 32, "cfg-pass");
        // Cleared so that the list below shows the write alone: one request that carries the whole
        // record, with no read before or after it.
        m_sim.probe().packetLog().clear();
        QCOMPARE(session.writeConfiguration(config), 0);
        QCOMPARE(m_sim.requests(), QList<QByteArray>{control(1, 3, bytesOf(config))});
        QCOMPARE(m_sim.probe().core().configuration(), bytesOf(config));

        QCOMPARE(session.getSelectedDevice(selected), 0);
        QCOMPARE(QByteArray(selected.deviceName), QByteArray("Lab probe with a 32-char name!!!"));
        QCOMPARE(selected.debugLinkPassword, QStringLiteral("dbg-pass"));
        QCOMPARE(selected.configurationLinkPassword, QStringLiteral("cfg-pass"));
        // The cached copy is checked before the next read from the probe, so it must have been
        // updated by the write itself.
        TConfiguration cached;
        QCOMPARE(session.getConfiguration(cached), 0);
        QCOMPARE(bytesOf(cached), bytesOf(config));

        TConfiguration again;
        QCOMPARE(session.readConfiguration(again), 0);
        QCOMPARE(bytesOf(again), bytesOf(config));

        // Closing the link forces a new login. The simulator's own record no longer opens it,
        // while the selected record, which took the new password from the write, does.
        m_sim.link().close();
        QCOMPARE(session.connect(m_sim.device(), 0), int(Status::WifiConfigAuthenticationFailed));
        QCOMPARE(session.connect(selected, 0), 0);
    }

    // Each row spoils the reply to the configuration read in a different way: its length, its
    // status, the command it answers or its sequence number. The session has to reject all of them
    // with the same result.
    void badConfigurationReplyKeepsTheCache_data()
    {
        QTest::addColumn<SimFault>("fault");
        const SimRequestFilter read = SimRequestFilter::control(1, 2);
        QTest::newRow("payload of 100 bytes")
                << SimFault{SimFault::Kind::ShortenPayload, 100, read, 1};
        QTest::newRow("reply cut inside its payload")
                << SimFault{SimFault::Kind::TruncateReply, 300, read, 1};
        QTest::newRow("status 1") << SimFault{SimFault::Kind::ForceStatus, 1, read, 1};
        QTest::newRow("another command") << SimFault{SimFault::Kind::WrongEcho, 0, read, 1};
        QTest::newRow("stale sequence") << SimFault{SimFault::Kind::WrongSequence, 0, read, 1};
    }

    void badConfigurationReplyKeepsTheCache()
    {
        QFETCH(SimFault, fault);
        SimProbeSettings settings;
        settings.configuration = pattern(488);
        startSim(settings);
        DeviceSession session(iniPath());
        session.setCommunication(&m_sim.link());
        QCOMPARE(session.connect(m_sim.device(), 0), 0);
        TConfiguration before;
        QCOMPARE(session.getConfiguration(before), 0);

        // Injected only now because connect() sends the same read itself. The first, good reply
        // fills the cache, and the fault meets the second.
        m_sim.probe().core().injectFault(fault);
        TConfiguration out;
        // Filled with a marker byte so that even a partial copy into the caller's record shows. A
        // reply of 100 bytes, for example, would otherwise overwrite the start of it before the
        // length is found to be wrong.
        std::memset(&out, 0x5A, sizeof out);
        const QByteArray untouched = bytesOf(out);
        QCOMPARE(session.readConfiguration(out), int(Status::ReadConfigurationFailed));
        QCOMPARE(bytesOf(out), untouched);
        TConfiguration cached;
        QCOMPARE(session.getConfiguration(cached), 0);
        QCOMPARE(bytesOf(cached), bytesOf(before));
    }

    // The engine reads the cached configuration and the record under its selection lock while a
    // probe command on another thread refreshes them: the refresh stores only while it holds that
    // lock, so a reader never sees half of one record and half of the next.
    void configurationStoreWaitsForTheRecordLock()
    {
        SimProbeSettings settings;
        settings.configuration = pattern(488);
        startSim(settings);
        DeviceSession session(iniPath());
        QMutex recordLock;
        session.setRecordLock(&recordLock);
        session.setCommunication(&m_sim.link());
        QCOMPARE(session.setSelectedDevice(m_sim.device(), QByteArray("")), 0);
        QCOMPARE(session.connect(m_sim.device(), 0), 0);
        TConfiguration before;
        QCOMPARE(session.getConfiguration(before), 0);

        TConfiguration changed = before;
        setText(changed.deviceName, 32, "Renamed");
        // Taken before the thread starts; otherwise the writer could finish its store before the
        // test holds the lock.
        recordLock.lock();
        // -1 stands for "not returned yet". It is still expected after the wait, which shows that
        // the writer is blocked and has not skipped the store.
        std::atomic<int> result{-1};
        std::thread writer([&] { result = session.writeConfiguration(changed); });
        // The probe takes the record at once; the cache must stay as it was while the lock is held.
        QTRY_COMPARE_WITH_TIMEOUT(m_sim.probe().core().configuration(), bytesOf(changed),
                                  TestWaits::kAnswerMs);
        // Gives a store that ignores the lock time to happen, so that the comparison below would
        // catch it.
        QTest::qWait(TestWaits::kSilenceMs);
        TConfiguration cached;
        // This thread holds the lock while it calls getConfiguration(). That works only because
        // the getter does not take the lock itself: a QMutex is not recursive, so locking twice
        // would hang. Readers on other threads have to hold it around the call.
        QCOMPARE(session.getConfiguration(cached), 0);
        QCOMPARE(bytesOf(cached), bytesOf(before));
        QCOMPARE(result.load(), -1);
        // Unlocked before the join: the writer is waiting for this lock, and joining first would
        // block both threads for good. After the join no other thread uses the session, so the
        // last reads need no lock.
        recordLock.unlock();
        writer.join();
        QCOMPARE(result.load(), 0);
        QCOMPARE(session.getConfiguration(cached), 0);
        QCOMPARE(bytesOf(cached), bytesOf(changed));
        TSelectedDevice selected;
        QCOMPARE(session.getSelectedDevice(selected), 0);
        QCOMPARE(QByteArray(selected.deviceName), QByteArray("Renamed"));
    }

    void probeCommands_data()
    {
        addCommandColumns<SessionCommand>();

        const std::optional<SimFault> none;
        const SessionCommand wifi
                = [](DeviceSession &s, QByteArray &) { return s.startWifiServer(); };
        const SessionCommand find = [](DeviceSession &s, QByteArray &) { return s.findDevice(); };
        // The 0xEE is a marker that the simulator's values differ from. When the command fails it
        // must still be there, which the "group 8 value refused" row checks as "ee".
        const SessionCommand status8 = [](DeviceSession &s, QByteArray &out) {
            uint8_t value = 0xEE;
            const int result = s.readGroup8Status(value);
            out = QByteArray(1, char(value));
            return result;
        };
        const SessionCommand value8 = [](DeviceSession &s, QByteArray &out) {
            uint8_t value = 0xEE;
            // The 5 is sent as the request's payload byte and selects the value, which
            // probeCommands() sets to 0x42 in the simulator.
            const int result = s.readGroup8Value(5, value);
            out = QByteArray(1, char(value));
            return result;
        };
        const SessionCommand record8 = [](DeviceSession &s, QByteArray &out) {
            // The buffer must have its full length before the call, since the session writes the
            // record straight through the pointer.
            out = QByteArray(DeviceSession::kGroup8RecordLength, '\xEE');
            return s.readGroup8Record(2, reinterpret_cast<uint8_t *>(out.data()));
        };
        const QByteArray untouchedRecord(DeviceSession::kGroup8RecordLength, '\xEE');

        QTest::newRow("start wifi server") << wifi << none << control(7, 2) << 0 << QByteArray();
        // A status from the probe comes back unchanged: 9 here, and 2 for the refused value below.
        // An answer to another command has no usable status and gives 15, the same result as
        // having no transport at all.
        QTest::newRow("start wifi server refused")
                << wifi
                << std::optional(SimFault{SimFault::Kind::ForceStatus, 9,
                                          SimRequestFilter::control(7, 2), 1})
                << control(7, 2) << 9 << QByteArray();
        QTest::newRow("find") << find << none << control(7, 3) << 0 << QByteArray();
        QTest::newRow("find answered for another command")
                << find
                << std::optional(SimFault{SimFault::Kind::WrongEcho, 0,
                                          SimRequestFilter::control(7, 3), 1})
                << control(7, 3) << 15 << QByteArray();
        QTest::newRow("group 8 status") << status8 << none << control(8, 1) << 0 << hex("03");
        QTest::newRow("group 8 value")
                << value8 << none << control(8, 2, hex("05")) << 0 << hex("42");
        QTest::newRow("group 8 value refused")
                << value8
                << std::optional(SimFault{SimFault::Kind::ForceStatus, 2,
                                          SimRequestFilter::control(8, 2), 1})
                << control(8, 2, hex("05")) << 2 << hex("ee");
        QTest::newRow("group 8 record")
                << record8 << none << control(8, 3, hex("02")) << 0 << pattern(28, 7, 1);
        // The record read has a status of its own for a bad length. 10 bytes instead of 28 must
        // not reach the buffer, so all the marker bytes are expected back.
        QTest::newRow("group 8 record cut short")
                << record8
                << std::optional(SimFault{SimFault::Kind::ShortenPayload, 10,
                                          SimRequestFilter::control(8, 3), 1})
                << control(8, 3, hex("02")) << int(Status::DeviceRecordReadFailed)
                << untouchedRecord;
    }

    void probeCommands()
    {
        QFETCH(SessionCommand, command);
        QFETCH(std::optional<SimFault>, fault);
        QFETCH(QByteArray, frame);
        QFETCH(int, status);
        QFETCH(QByteArray, out);

        SimProbeSettings settings;
        settings.group8Status = 3;
        settings.group8Values.insert(5, 0x42);
        settings.group8Record = pattern(28, 7, 1);
        startSim(settings);
        DeviceSession session(iniPath());
        session.setCommunication(&m_sim.link());
        QCOMPARE(session.connect(m_sim.device(), 0), 0);
        // Clearing the log and injecting the fault after the connect keeps its login and
        // configuration read out of the comparison, and leaves the command under test as the one
        // request expected.
        m_sim.probe().packetLog().clear();
        m_sim.inject(fault);

        QByteArray result;
        QCOMPARE(command(session, result), status);
        QCOMPARE(result, out);
        QCOMPARE(m_sim.requests(), QList<QByteArray>{frame});
    }

    void systemCommandsReachTheProbe()
    {
        startSim(SimProbeSettings());
        DeviceSession session(iniPath());
        session.setCommunication(&m_sim.link());
        QCOMPARE(session.connect(m_sim.device(), 0), 0);
        QCOMPARE(session.startWifiServer(), 0);
        QCOMPARE(session.findDevice(), 0);
        QCOMPARE(m_sim.probe().core().wifiServerStarts(), 1);
        QCOMPARE(m_sim.probe().core().findCount(), 1);

        m_sim.probe().packetLog().clear();
        QCOMPARE(session.resetDevice(), 0);
        // Polled, so the test does not depend on the probe having restarted by the time the call
        // returns. The request is compared only after that, and then the connection is expected to
        // drop as well.
        QTRY_COMPARE(m_sim.probe().core().restartCount(), 1);
        QCOMPARE(m_sim.requests(), QList<QByteArray>{hex("a0 07 01 0000 0f 0000 45")});
        QTRY_COMPARE(m_sim.probe().connectionCount(), 0);
    }

    // Without a bound transport the calls must fail by return value. Login, the configuration
    // calls and the reset each have their own status, while find and the group 8 status read give
    // 15. No simulator runs here.
    void commandsWithoutTransportFail()
    {
        DeviceSession session(iniPath());
        TConfiguration config{};
        uint8_t value = 0;
        char password[DeviceSession::kLoginFieldLength] = {};
        QCOMPARE(session.login(password), int(Status::WifiAuthenticationFailed));
        QCOMPARE(session.readConfiguration(config), int(Status::ReadConfigurationFailed));
        QCOMPARE(session.writeConfiguration(config), int(Status::SetConfigurationFailed));
        QCOMPARE(session.resetDevice(), int(Status::DeviceResetFailed));
        QCOMPARE(session.findDevice(), 15);
        QCOMPARE(session.readGroup8Status(value), 15);
        TSelectedDevice device;
        QCOMPARE(session.getLinkState(device), int(DEVICE_LINK_CLOSED));
        QList<ProgDeviceListItem> found;
        QCOMPARE(session.scan(found, nullptr, kProbeProductId), int(Status::CommunicationLibrary));
    }

    // Scan and link state go to the transport the caller names and the one bound.
    void scanAndLinkState()
    {
        startSim(SimProbeSettings());
        NetworkLinkSettings settings = m_sim.link().settings();
        // Discovery is sent to the simulated probe's own address instead of a real broadcast, so
        // other probes on the network cannot answer and the result stays at one.
        settings.broadcastAddress = m_sim.probe().address().toString();
        settings.probeUdpPort = m_sim.probe().udpPort();
        // Port 0 lets the system pick a free local port, so the test does not collide with a
        // program that already uses the usual ones.
        settings.discoveryLocalPort = 0;
        settings.linkStateLocalPort = 0;
        // The window is three intervals long, so the probe may be asked and answer more than once.
        // The scan must still list it a single time.
        settings.discoveryIntervalMs = 100;
        settings.scanWindowMs = 300;
        settings.scanReadTimeoutMs = 100;
        settings.linkStateTimeoutMs = SimProbeLink::kReadTimeoutMs;
        m_sim.link().applySettings(settings);

        DeviceSession session(iniPath());
        QList<ProgDeviceListItem> found;
        // The transport is passed in, so scanning works before one is bound. The link state has no
        // such argument: it reads as closed until setCommunication() is called, although the probe
        // is already running.
        QCOMPARE(session.scan(found, &m_sim.link(), kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().getPortConfig(), m_sim.probe().configurationPort());

        TSelectedDevice device = m_sim.device();
        QCOMPARE(session.getLinkState(device), int(DEVICE_LINK_CLOSED));
        session.setCommunication(&m_sim.link());
        QCOMPARE(session.getLinkState(device), int(DEVICE_LINK_AVAILABLE));
        QCOMPARE(device.signalStrength, int16_t(-61));
    }

    // The stored selection survives a restart through the INI file, sealed: neither a link or
    // proxy password nor the probe's Wi-Fi password is readable in the file.
    void selectionSurvivesRestart()
    {
        const QByteArray wifiPassword = "wifi-secret-4";
        QByteArray configurationTemplate(488, '\0');
        // Replaces as many bytes as it inserts, 13 from offset 284, so the record keeps its length
        // of 488.
        configurationTemplate.replace(284, wifiPassword.size(), wifiPassword);
        SimProbeSettings settings;
        settings.configuration = configurationTemplate;
        settings.configurationLinkPassword = "cfg-secret-1";
        startSim(settings);

        TSelectedDevice record = fullRecord();
        const TSelectedDevice reachable = m_sim.device();
        // The record keeps all its secrets but points at the simulator. SSL, host name and proxy
        // are switched off so that the connection goes straight there, while their texts are still
        // stored and can be searched for.
        record.ipAddress = reachable.ipAddress;
        record.configurationPort = reachable.configurationPort;
        record.debugPort = reachable.debugPort;
        record.sslFlag = 0;
        record.useHostName = false;
        record.proxyFlag = false;
        const QByteArray features = hex("0a000000 01 01 01 02 01 01");
        const QString ini = iniPath();
        {
            // This session ends with its block, so the one created later can get its data only
            // from the file. The order inside matters too: the record is selected first, and the
            // connect then adds the probe's configuration and name to it.
            DeviceSession session(ini);
            session.setCommunication(&m_sim.link());
            QCOMPARE(session.setSelectedDevice(record, features), 0);
            QCOMPARE(session.connect(record, 0), 0);
        }

        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray fileBytes = file.readAll();
        QSettings store(ini, QSettings::IniFormat);
        const QByteArray storedRecord
                = store.value("LastSelectedDevice/DeviceSelected").toByteArray();
        const QByteArray storedConfiguration
                = store.value("LastSelectedDevice/Configuration").toByteArray();
        QVERIFY(SecretSeal::isSealed(storedRecord));
        QVERIFY(SecretSeal::isSealed(storedConfiguration));
        // The key lies in the user's configuration location (here: the test-mode one).
        QVERIFY(QFile::exists(SecretSeal::defaultKeyFilePath()));
        QVERIFY(SecretSeal::defaultKeyFilePath().startsWith(
                QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)));
        // Each secret is looked for in two encodings, because the record stores its texts as
        // UTF-16 and the configuration as single bytes. The decoded values are searched besides
        // the file, since the INI format escapes binary bytes and a UTF-16 text would not appear
        // there as it is.
        for (const QString &secret :
             {QStringLiteral("cfg-secret-1"), QStringLiteral("dbg-secret-2"),
              QStringLiteral("proxy-secret-3"), QString::fromLatin1(wifiPassword)}) {
            const QByteArray latin1 = secret.toLatin1();
            const QByteArray utf16(reinterpret_cast<const char *>(secret.utf16()),
                                   secret.size() * 2);
            for (const QByteArray &text : {fileBytes, storedRecord, storedConfiguration}) {
                QVERIFY2(!text.contains(latin1), qPrintable(secret));
                QVERIFY2(!text.contains(utf16), qPrintable(secret));
            }
        }

        DeviceSession restarted(ini);
        TSelectedDevice restored;
        QCOMPARE(restarted.getSelectedDevice(restored), 0);
        setText(record.deviceName, 33, "BRISKTAP"); // the connect took the probe's name
        compareRecords(restored, record);
        TConfiguration configuration;
        QCOMPARE(restarted.getConfiguration(configuration), 0);
        QCOMPARE(bytesOf(configuration), m_sim.probe().core().configuration());
        QByteArray list;
        QCOMPARE(restarted.getHardwareFeatureList(list), 0);
        QCOMPARE(list, features);
    }

    void clearingLeavesNoKey()
    {
        const QString ini = iniPath();
        {
            DeviceSession session(ini);
            QCOMPARE(session.setSelectedDevice(fullRecord(), hex("0a000000 01 01 01 02 01 01")), 0);
        }
        // Selecting alone, without a connect, already stores three keys. Without this check the
        // empty list at the end would also pass if nothing had ever been written.
        QCOMPARE(QSettings(ini, QSettings::IniFormat).allKeys().size(), 3);
        {
            // A new session first loads what the file holds, so the clear has to remove loaded
            // values as well as the stored keys. Each getter then reports the absence with its own
            // status.
            DeviceSession session(ini);
            QCOMPARE(session.clearSelectedDevice(), 0);
            TSelectedDevice record;
            QCOMPARE(session.getSelectedDevice(record), int(Status::NoSelectedDevice));
            TConfiguration config;
            QCOMPARE(session.getConfiguration(config), int(Status::ReadConfigurationFailed));
            QByteArray list;
            QCOMPARE(session.getHardwareFeatureList(list), int(Status::Failed));
        }
        QCOMPARE(QSettings(ini, QSettings::IniFormat).allKeys(), QStringList());
    }

    // Values stored in the clear by earlier versions are still read; a blob shorter than the
    // format is read as far as it goes.
    void unsealedValuesStoredEarlierAreRead()
    {
        const TSelectedDevice record = fullRecord();
        // 300 bytes are 188 short of the full 488. The missing end must read as zeros and not as
        // leftover memory.
        const QByteArray configuration = pattern(300);
        const QString ini = iniPath();
        {
            QSettings store(ini, QSettings::IniFormat);
            store.setValue("LastSelectedDevice/DeviceSelected", handMadeBlob(record));
            store.setValue("LastSelectedDevice/Configuration", configuration);
        }
        DeviceSession session(ini);
        TSelectedDevice restored;
        QCOMPARE(session.getSelectedDevice(restored), 0);
        compareRecords(restored, record);
        TConfiguration config;
        QCOMPARE(session.getConfiguration(config), 0);
        QCOMPARE(bytesOf(config), configuration + QByteArray(188, '\0'));
        // No feature list was put into the file, and its absence is reported without affecting the
        // two values that are present.
        QCOMPARE(session.loadHardwareFeatureList(), int(Status::SettingsValueMissing));

        TSelectedDevice partial;
        // 53 bytes hold the first 51, product ID, name and serial number, and then two of the four
        // bytes of the reserved field. A half-read number counts as 0, and the fields after it
        // keep their empty state.
        DeviceSession::readSelectedDeviceBlob(handMadeBlob(record).left(53), partial);
        QCOMPARE(partial.productId, record.productId);
        QCOMPARE(QByteArray(partial.deviceName), QByteArray(record.deviceName));
        QCOMPARE(partial.reserved, 0u);
        QCOMPARE(partial.configurationLinkPassword, QString());
    }

    // With every debug line of the engine on, no log line carries a password, whether the probe
    // refuses it, takes it in a configuration write, or it is stored.
    void passwordsNeverLogged()
    {
        SimProbeSettings settings;
        settings.configurationLinkPassword = "cfg-secret-1";
        startSim(settings);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        s_log.clear();
        // The handler replaces the one QtTest installed, so messages go only to the list until it
        // is put back. The block below checks no results: a failed check would return early and
        // leave the handler in place for later tests.
        const QtMessageHandler previous
                = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &,
                                            const QString &message) { s_log << message; });
        {
            DeviceSession session(iniPath());
            session.setCommunication(&m_sim.link());
            TSelectedDevice record = m_sim.device();
            record.configurationLinkPassword = QStringLiteral("wrong-secret-5");
            record.proxyPassword = QStringLiteral("proxy-secret-3");
            session.setSelectedDevice(record, hex("04000000"));
            session.connect(record, 0);
            record.configurationLinkPassword = QStringLiteral("cfg-secret-1");
            session.connect(record, 0);
            TConfiguration config;
            session.readConfiguration(config);
            setText(config.debugLinkPassword, 32, "dbg-secret-2");
            // The fault matches command 3 of group 1, the configuration write, so the path that
            // reports a refused write is run with a password in the record. The write is then sent
            // again.
            m_sim.probe().core().injectFault(
                    {SimFault::Kind::ForceStatus, 1, SimRequestFilter::control(1, 3), 1});
            session.writeConfiguration(config);
            session.writeConfiguration(config);
        }
        // Restored before the checks, so that a failure is printed as usual and does not end up in
        // the captured list.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        // An empty log would let the loop pass without having examined a single line.
        QVERIFY(!s_log.isEmpty());
        for (const QString &line : std::as_const(s_log)) {
            for (const char *secret :
                 {"wrong-secret-5", "cfg-secret-1", "dbg-secret-2", "proxy-secret-3"})
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
        }
    }

    void storedRecordFormat()
    {
        // Compares with bytes built independently of the session. A test that only stores and
        // reloads would still pass if writer and reader changed together, and records already on
        // disk would then no longer be readable.
        QCOMPARE(DeviceSession::selectedDeviceBlob(fullRecord()), handMadeBlob(fullRecord()));
    }

    void selectionWithoutFeatureList()
    {
        DeviceSession session(iniPath());
        // The call reports a failure because of the missing feature list, yet the record itself is
        // kept, as the next read shows.
        QCOMPARE(session.setSelectedDevice(fullRecord(), QByteArray()),
                 int(Status::NoSelectedDevice));
        TSelectedDevice record;
        QCOMPARE(session.getSelectedDevice(record), 0);
        // 1 changes the debug link password and 0 the configuration link password. Both are read
        // back together to show that neither call overwrites the other.
        QCOMPARE(session.setLinkPassword(QStringLiteral("new-debug"), 1), 0);
        QCOMPARE(session.setLinkPassword(QStringLiteral("new-config"), 0), 0);
        QCOMPARE(session.getSelectedDevice(record), 0);
        QCOMPARE(record.debugLinkPassword, QStringLiteral("new-debug"));
        QCOMPARE(record.configurationLinkPassword, QStringLiteral("new-config"));
        // A record without a link type can be stored with success, but it counts as no selection
        // when it is read.
        record.linkType = COMMUNICATION_NONE;
        QCOMPARE(session.setSelectedDevice(record, hex("04000000")), 0);
        QCOMPARE(session.getSelectedDevice(record), int(Status::NoSelectedDevice));
    }

private:
    void startSim(const SimProbeSettings &settings)
    {
        QString error;
        // A failed check returns from this helper only. By default the calling test is marked as
        // failed but runs on.
        QVERIFY2(m_sim.start(settings, "127.0.0.2", &error), qPrintable(error));
    }

    // Each call gives a new file name. A test that opens the same file again, as the restart tests
    // do, has to keep the returned path in a variable.
    QString iniPath() { return m_dir.filePath(QStringLiteral("engine-%1.ini").arg(++m_files)); }

    // Static because a Qt message handler is a plain function pointer: the lambda can capture
    // nothing and has to reach the list without an object.
    static inline QStringList s_log;
    QTemporaryDir m_dir;
    int m_files = 0;
    SimProbeLink m_sim;
};

QTEST_GUILESS_MAIN(TestDeviceSession)
#include "tst_devicesession.moc"
