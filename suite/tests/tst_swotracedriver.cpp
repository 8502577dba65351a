// The SWO trace driver against the fake engine: cutting reads into ITM packets, the poll cycle,
// switching the capture on and off (queued, and remembered across a read in flight), trimming
// the oldest lines, and an end that leaves the probe's capture switched off.

#include "suitetestharness.h"
#include "sworeadscript.h"
#include "targetswotracedriver.h"
#include "testwaits.h"

#include <QSignalSpy>

namespace {

// Each packet becomes port:size:value, with all four value bytes in hex whatever the size. Bytes
// past the size therefore show up too, so "1:1:41000000" also checks that the unused three are
// zero.
QString describe(const QList<SwoPacket> &packets)
{
    QStringList parts;
    for (const SwoPacket &packet : packets)
        parts << QStringLiteral("%1:%2:%3")
                         .arg(packet.port)
                         .arg(packet.size)
                         .arg(QString::fromLatin1(
                                 QByteArray(reinterpret_cast<const char *>(packet.value), 4)
                                         .toHex()));
    return parts.join(QLatin1Char(' '));
}

// Builds a packet on port 0 directly, without the parser. The copy is bounded only by the
// payload's length, so payloads must stay within the four value bytes.
SwoPacket packetOf(const QByteArray &payload)
{
    SwoPacket packet;
    packet.port = 0;
    packet.size = uint32_t(payload.size());
    std::memcpy(packet.value, payload.constData(), size_t(payload.size()));
    return packet;
}

// The calls that switch the capture or read it, in order.
QStringList swoCalls(const FakeEngine &engine)
{
    QStringList names;
    for (const QString &name : engine.callNames()) {
        // Other engine calls are left out so that tests can compare the whole list for equality.
        if (name == QLatin1String("SwoEnable") || name == QLatin1String("SwoGetData") ||
            name == QLatin1String("DisconnectFromTarget"))
            names << name;
    }
    return names;
}

} // namespace

// Qt Test runs init and cleanup around every data row, so each row gets a new engine and driver.
// Most tests wait for an exact list of engine calls; where nothing more may follow, they stay
// silent for kSilenceMs and check again.
class TestSwoTraceDriver : public QObject
{
    Q_OBJECT

    FakeEngine *engine = nullptr;
    // The driver gets a pointer to this list and adds parsed packets to it, so the list has to
    // outlive the driver.
    QList<SwoPacket> packets;
    TargetSwoTraceDriver *driver = nullptr;

    // Runs the event loop until the calls match exactly. A list that has already grown past the
    // expected one never matches, so tests use long intervals or delays to hold back further
    // reads.
    bool waitForCalls(const QStringList &expected)
    {
        return QTest::qWaitFor([&] { return swoCalls(*engine) == expected; },
                               TestWaits::kAnswerMs);
    }

private slots:
    void init()
    {
        engine = new FakeEngine;
        packets.clear();
        driver = new TargetSwoTraceDriver(&packets, engine);
        // Short, so that the first read comes soon; tests that want no read raise it before
        // switching on.
        driver->setMonitoringInterval(100);
    }

    void cleanup()
    {
        // The driver goes first because its destructor still calls the engine to switch the
        // capture off. A test that has deleted the driver itself must leave the pointer null.
        delete driver;
        delete engine;
    }

    void parsesPackets_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        // In a header byte the low two bits are the size code and the top five the port: 0x09 is
        // 00001 0 01, so port 1 with one payload byte.
        QTest::newRow("one byte") << QByteArray::fromHex("0941") << "1:1:41000000";
        QTest::newRow("four bytes") << QByteArray::fromHex("0b48690a00") << "1:4:48690a00";
        // 0xfa gives port 31 and two bytes, 01 02. The next header, 0x70, has size code 0 and ends
        // the parse, so f9 41 yields no packet although it would be valid.
        QTest::newRow("stops at a header of size code 0")
                << QByteArray::fromHex("fa010270f941") << "31:2:01020000";
        // The header announces four bytes and only two follow, so no partial packet is appended.
        QTest::newRow("packet cut short") << QByteArray::fromHex("0b0102") << "";
        // Bit 2 is set in 0x0d, which marks a hardware source in ITM, yet the packet is reported
        // under its upper bits as port 1. Then 0x34 has size code 0 and ends the parse.
        QTest::newRow("hardware source by its port bits")
                << QByteArray::fromHex("0d1234f9") << "1:1:12000000";
        QTest::newRow("several") << QByteArray::fromHex("f948f969f90a")
                                 << "31:1:48000000 31:1:69000000 31:1:0a000000";
    }

    void parsesPackets()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QList<SwoPacket> parsed;
        parsed.append(packetOf("x"));
        TargetSwoTraceDriver::parsePackets(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                           int(bytes.size()), &parsed);
        // Parsing only appends.
        QCOMPARE(describe(parsed.mid(0, 1)), QStringLiteral("0:1:78000000"));
        QCOMPARE(describe(parsed.mid(1)), expected);
    }

    // Status and count are what the fake read reports; count is separate from the bytes so that
    // the two can disagree. The outcome "again" means the driver restarts its pause by itself, the
    // others that it signals and stops.
    void pollCycle_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("data") << 0 << QByteArray::fromHex("0941") << 2 << "1:1:41000000"
                              << "ready";
        QTest::newRow("overflow with data")
                << 253 << QByteArray::fromHex("0941") << 2 << "1:1:41000000" << "overflow";
        // Three bytes arrived, so ready is signalled even though they hold no complete packet.
        QTest::newRow("cut packet still shown")
                << 0 << QByteArray::fromHex("0b0102") << 3 << "" << "ready";
        QTest::newRow("overflow without data") << 253 << QByteArray() << 0 << "" << "again";
        QTest::newRow("count too large") << 0 << QByteArray::fromHex("0941") << 1024 << ""
                                         << "again";
        // The bytes would parse, but the failing status keeps them out of the list.
        QTest::newRow("failed read") << 80 << QByteArray::fromHex("0941") << 2 << "" << "error";
    }

    void pollCycle()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, bytes);
        QFETCH(int, count);
        QFETCH(QString, expected);
        QFETCH(QString, outcome);
        SwoReadScript script(engine);
        script.queue(bytes, count);
        engine->setStatus(QStringLiteral("SwoGetData"), status);
        QSignalSpy ready(driver, &TargetSwoTraceDriver::signalNewSwoPacketsReady);
        QSignalSpy failed(driver, &TargetSwoTraceDriver::signalSwoRecieveError);

        driver->setEnabled(true);
        // The running pause keeps its length; the next one takes the new interval.
        driver->setMonitoringInterval(60000);
        QVERIFY(waitForCalls({"SwoEnable", "SwoGetData"}));
        if (outcome == QLatin1String("again")) {
            QVERIFY(QTest::qWaitFor([&] { return driver->pollTimer().isActive(); },
                                    TestWaits::kAnswerMs));
            // 60000 rather than 100 proves that this is a newly started pause and not the first
            // one.
            QCOMPARE(driver->pollTimer().interval(), 60000);
        } else {
            QVERIFY(QTest::qWaitFor([&] { return !ready.isEmpty() || !failed.isEmpty(); },
                                    TestWaits::kAnswerMs));
            // After either signal the driver must not poll on its own; the next read waits for
            // slotStartNewMonitoringInterval.
            QTest::qWait(TestWaits::kSilenceMs);
            QVERIFY(!driver->pollTimer().isActive());
            QCOMPARE(failed.size(), outcome == QLatin1String("error") ? 1 : 0);
            if (outcome != QLatin1String("error")) {
                QCOMPARE(ready.size(), 1);
                // The signal's argument tells whether the read reported an overflow.
                QCOMPARE(ready.first().first().toBool(), outcome == QLatin1String("overflow"));
            }
        }
        QCOMPARE(describe(packets), expected);
    }

    void readCountClampedToTheProbesMaximum()
    {
        SwoReadScript script(engine);
        QByteArray bytes;
        for (int i = 0; i < 511; ++i)
            bytes += QByteArray::fromHex("0941");
        // 511 two-byte packets and a lone header make 1023 bytes. The header has no payload and
        // adds no packet, so the expected count is half of kMaxReadBytes.
        bytes += char(0x09);
        script.queue(bytes, 1023);
        QSignalSpy ready(driver, &TargetSwoTraceDriver::signalNewSwoPacketsReady);
        driver->setEnabled(true);
        QVERIFY(ready.wait(TestWaits::kAnswerMs));
        QCOMPARE(packets.size(), TargetSwoTraceDriver::kMaxReadBytes / 2);
    }

    void readWithoutDataWhileSwitchedOffStops()
    {
        // The delay keeps the read in flight while the capture is switched off. No data is queued,
        // a case that would otherwise restart the pause.
        engine->setDelay(QStringLiteral("SwoGetData"), 300);
        driver->setEnabled(true);
        QVERIFY(waitForCalls({"SwoEnable", "SwoGetData"}));
        driver->setEnabled(false);
        QVERIFY(waitForCalls({"SwoEnable", "SwoGetData", "DisconnectFromTarget"}));
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(!driver->pollTimer().isActive());
        QCOMPARE(swoCalls(*engine), QStringList({"SwoEnable", "SwoGetData", "DisconnectFromTarget"}));
    }

    void twoSwitchOnsEnableOnce()
    {
        // The long interval keeps SwoGetData out of the compared calls.
        driver->setMonitoringInterval(60000);
        driver->setEnabled(true);
        driver->setEnabled(true);
        QVERIFY(waitForCalls({"SwoEnable"}));
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(swoCalls(*engine), QStringList({"SwoEnable"}));
        // No baud rate was set here, so this is the driver's default.
        QCOMPARE(engine->calls().at(engine->callNames().indexOf("SwoEnable")).arguments,
                 QVariantList{qlonglong(57600)});
    }

    void switchesBackToBackAreQueued()
    {
        driver->setMonitoringInterval(60000);
        // The first enable is still running when off and on arrive; both must be carried out in
        // order, not cancelled against each other.
        engine->setDelay(QStringLiteral("SwoEnable"), 200);
        driver->setBaudRate(115200);
        driver->setEnabled(true);
        driver->setEnabled(false);
        driver->setEnabled(true);
        QVERIFY(waitForCalls({"SwoEnable", "DisconnectFromTarget", "SwoEnable"}));
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(swoCalls(*engine), QStringList({"SwoEnable", "DisconnectFromTarget", "SwoEnable"}));
    }

    // Switching off and on again while a read is in flight (as the filter dialog does) turns the
    // capture on again before the next read.
    void reEnableDuringReadSwitchesCaptureOnAgain()
    {
        SwoReadScript script(engine);
        script.queue(QByteArray::fromHex("0941"));
        engine->setDelay(QStringLiteral("SwoGetData"), 300);
        QSignalSpy ready(driver, &TargetSwoTraceDriver::signalNewSwoPacketsReady);
        driver->setEnabled(true);
        QVERIFY(waitForCalls({"SwoEnable", "SwoGetData"}));
        driver->setEnabled(false);
        driver->setEnabled(true);
        QVERIFY(ready.wait(TestWaits::kAnswerMs));
        // The ready signal left polling stopped, so the test has to ask for the next read.
        driver->slotStartNewMonitoringInterval();
        QVERIFY(waitForCalls(
                {"SwoEnable", "SwoGetData", "DisconnectFromTarget", "SwoEnable", "SwoGetData"}));
    }

    void endSwitchesCaptureOffAndWaits()
    {
        engine->setDelay(QStringLiteral("SwoGetData"), 300);
        driver->setEnabled(true);
        QVERIFY(waitForCalls({"SwoEnable", "SwoGetData"}));
        // Deleted while the read is still in flight, so the destructor has to wait for it and then
        // switch the capture off.
        delete driver;
        driver = nullptr;
        // Everything the end started has returned: no procedure outlives the driver.
        const QList<FakeEngine::Call> calls = engine->calls();
        QCOMPARE(swoCalls(*engine), QStringList({"SwoEnable", "SwoGetData", "DisconnectFromTarget"}));
        QVERIFY(calls.last().endedMs > 0);
    }

    void removesOldestLines_data()
    {
        QTest::addColumn<QStringList>("payloads");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("left");
        QTest::newRow("none asked") << QStringList({"\n\n", "a", "\nb\n"}) << 0 << 0 << 3;
        // Only whole packets are removed, so more lines can go than asked. The breaks add up to 2,
        // 2 and 4; the third packet is needed to reach 3, and 4 is returned.
        QTest::newRow("whole packets") << QStringList({"\n\n", "a", "\nb\n"}) << 3 << 4 << 0;
        // The first packet already holds the one break asked for, so the other two stay.
        QTest::newRow("stops once reached") << QStringList({"\n", "a\n", "c"}) << 1 << 1 << 2;
        QTest::newRow("empty list") << QStringList() << 5 << 0 << 0;
    }

    void removesOldestLines()
    {
        QFETCH(QStringList, payloads);
        QFETCH(int, lines);
        QFETCH(int, removed);
        QFETCH(int, left);
        for (const QString &payload : payloads)
            packets.append(packetOf(payload.toLatin1()));
        QCOMPARE(driver->removeOldestLines(lines), removed);
        QCOMPARE(packets.size(), left);
    }

    void countsLineBreaksWithinTheSize()
    {
        SwoPacket packet = packetOf("\n\n");
        // A line break beyond the size of 2 must not be counted, or the result would be 3.
        packet.value[3] = 0x0A;
        QCOMPARE(TargetSwoTraceDriver::countLineBreaks(packet), 2);
    }
};

// The class declares Q_OBJECT in a .cpp file, so its generated moc code has to be included here,
// after the class.
SUITE_TEST_MAIN(TestSwoTraceDriver)
#include "tst_swotracedriver.moc"
