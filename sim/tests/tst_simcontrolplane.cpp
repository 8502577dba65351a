// Control packets, login, fragments, queued commands and faults over the framed TCP links.

#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simtestbytes.h"
#include "simtestclient.h"
#include "testwaits.h"

#include <QtEndian>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Inner power request: code 00 len16 0000 payload.
QByteArray powerRequest(quint8 code, const QByteArray &payload)
{
    // The header is zero-filled, so only the code and the length need setting. powerRequest(7, {})
    // gives 07 00 00 00 00 00; with a 1398-byte payload and code 15 the header is 0f 00 76 05 00
    // 00. The length field has 16 bits, so a payload must stay below 65536 bytes.
    QByteArray bytes(6, '\0');
    bytes[0] = char(code);
    qToLittleEndian<quint16>(quint16(payload.size()), bytes.data() + 2);
    return bytes + payload;
}

} // namespace

// Exercises a simulated probe that runs inside the test process. Tests talk to it over real TCP
// links through SimTestClient and also look at its inner state through core() and packetLog(), so
// they can check a reply and its effect together. Most get their probe from start() and must check
// the pointer before use.
class TestSimControlPlane : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readConfigurationEchoesSequence();
    void passwordGuardsTheLink_data();
    void passwordGuardsTheLink();
    void writtenConfigurationSetsPasswords();
    void storedRecordTakesEffectAtRestart();
    void fragmentedRequestIsHandledAsOne();
    void longReplyComesBackAsFragments();
    void tenPacketsInFlightGetTenRepliesInOrder();
    void probeResetClosesTheLinkWithoutReply();
    void everyLinkCloses_data();
    void everyLinkCloses();
    void restartingProbeIsUnreachableForItsDowntime();
    void unknownRequestsGetTheirFailureAnswer_data();
    void unknownRequestsGetTheirFailureAnswer();
    void faultChangesTheReply_data();
    void faultChangesTheReply();
    void closeConnectionFault();
    void portBusyAndForeignLock();
    void secondLinkWaitsForTheInterface_data();
    void secondLinkWaitsForTheInterface();
    void refusedTcpConnection();
    void latencyHoldsEveryReply();
    void packetsBeyondTheInFlightCountAreRefused();

private:
    // Returns null when the probe can't start. The tests use the plain pointer without deleting
    // it, and only while m_host exists.
    SimNetworkProbe *start(const SimProbeSettings &settings = {},
                           const char *address = "127.0.0.2");

    std::unique_ptr<SimNetworkHost> m_host;
};

void TestSimControlPlane::init()
{
    // Qt Test calls init() before each test function and each data row, so faults, locks,
    // passwords and logs never carry over from one case to the next.
    m_host = std::make_unique<SimNetworkHost>();
}

void TestSimControlPlane::cleanup()
{
    // Runs after a failed check as well, so the host is torn down before the next case starts a
    // probe on the same address.
    m_host.reset();
}

SimNetworkProbe *TestSimControlPlane::start(const SimProbeSettings &settings, const char *address)
{
    QString error;
    SimNetworkProbe *probe = m_host->startProbe(settings, loopback(address), &error);
    // Callers only see a null pointer, so the reason is put in the test log here.
    if (!probe)
        qWarning("probe did not start: %s", qPrintable(error));
    return probe;
}

void TestSimControlPlane::readConfigurationEchoesSequence()
{
    SimProbeSettings settings;
    settings.deviceName = "Lab bench";
    SimNetworkProbe *probe = start(settings);
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));

    // The layout is marker a0, group, command, 16-bit sequence, status, 16-bit payload length,
    // payload and a closing 45. Numbers go low byte first, so 78 56 is sequence 0x5678, which the
    // reply must repeat.
    client.send(hex("a0010278560f000045"));
    const QByteArray reply = client.receive();
    // The record has 488 bytes, sent as length e8 01 (0x01e8). With 8 header bytes and the closing
    // byte that makes 497.
    QCOMPARE(reply.size(), 497);
    QCOMPARE(reply.left(8),
             hex("a0010278560"
                 "0e801"));
    QCOMPARE(quint8(reply.at(496)), quint8(0x45));
    // Field offsets count from the start of the record, hence the added 8 for the header. The
    // expected texts are padded with zeros to the full field width, so stray bytes after a short
    // text would fail.
    QCOMPARE(reply.mid(8 + 71, 16), QByteArray("1.7.5").leftJustified(16, '\0'));
    QCOMPARE(reply.mid(8 + 135, 32), QByteArray("Lab bench").leftJustified(32, '\0'));
    QCOMPARE(reply.mid(8, 488), probe->core().configuration());
}

void TestSimControlPlane::passwordGuardsTheLink_data()
{
    QTest::addColumn<bool>("debugLink");
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QByteArray>("loginReply");
    QTest::addColumn<quint8>("laterStatus");

    // A login payload is always sent here as 33 bytes: the password followed by zeros.
    const QByteArray right = QByteArray("secret1").leftJustified(33, '\0');
    const QByteArray wrong = QByteArray("secret2").leftJustified(33, '\0');
    // The sequence 0x0102 must match the one the test sends with the login, because the whole
    // reply is compared.
    const QByteArray pass = SimTestClient::controlReply(1, 4, 0x0102, 0, "PASS");
    const QByteArray fail = SimTestClient::controlReply(1, 4, 0x0102, 4, "FAIL");
    QTest::newRow("no login") << false << QByteArray() << QByteArray() << quint8(7);
    QTest::newRow("right password") << false << right << pass << quint8(0);
    QTest::newRow("wrong password") << false << wrong << fail << quint8(7);
    // The right password is a prefix of this one. The row makes sure that the comparison covers
    // the whole text and doesn't stop at the length of the stored password.
    QTest::newRow("longer than the password")
            << false << QByteArray("secret1x").leftJustified(33, '\0') << fail << quint8(7);
    QTest::newRow("debug link, its own password")
            << true << QByteArray("debugpw").leftJustified(33, '\0') << pass << quint8(0);
    QTest::newRow("debug link, other link's password") << true << right << fail << quint8(7);
}

void TestSimControlPlane::passwordGuardsTheLink()
{
    QFETCH(bool, debugLink);
    QFETCH(QByteArray, login);
    QFETCH(QByteArray, loginReply);
    QFETCH(quint8, laterStatus);
    SimProbeSettings settings;
    settings.configurationLinkPassword = "secret1";
    settings.debugLinkPassword = "debugpw";
    SimNetworkProbe *probe = start(settings);
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(),
                             debugLink ? probe->debugPort() : probe->configurationPort()));

    // An empty login means that none is sent, so the first row goes straight to the commands that
    // need one.
    if (!login.isEmpty()) {
        client.send(SimTestClient::control(1, 4, 0x0102, login));
        QCOMPARE(client.receive(), loginReply);
    }
    // Discovery is always answered; every other command waits for the login.
    client.send(SimTestClient::control(1, 1, 0x0200));
    QCOMPARE(quint8(client.receive().at(5)), quint8(0));
    client.send(SimTestClient::control(8, 1, 0x0300));
    const QByteArray status = client.receive();
    // Only the first six bytes are compared: the request's own marker, group, command and
    // sequence, then the expected status. What follows depends on whether the command was carried
    // out.
    QCOMPARE(status.left(6), SimTestClient::control(8, 1, 0x0300).left(5) + char(laterStatus));
    client.send(SimTestClient::control(7, 3, 0x0301));
    QCOMPARE(quint8(client.receive().at(5)), laterStatus);
    // Adapter commands have no control header to carry status 7, so a locked link answers them
    // with a single ff. The value 00 09 3d 00 is 0x003d0900, a clock of 4,000,000 Hz.
    client.send(hex("1100093d00"));
    QCOMPARE(client.receive(), laterStatus == 0 ? hex("1100") : hex("ff"));
    // A refused command must also have no effect: the find request counts once after a good login
    // and not at all without one.
    QCOMPARE(probe->core().findCount(), laterStatus == 0 ? 1 : 0);
}

void TestSimControlPlane::writtenConfigurationSetsPasswords()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));
    client.send(SimTestClient::control(1, 2, 1));
    QByteArray configuration = client.receive().mid(8, 488);
    // Each replacement has the same length as what it replaces, which keeps the record at 488
    // bytes and the later offsets valid.
    configuration.replace(71, 5, "9.9.9");
    configuration.replace(169, 4, "dbg1");
    configuration.replace(203, 4, "cfg1");
    // Bytes 168 and 202 switch on the passwords that follow them at 169 and 203. One is set to 1
    // and the other to 5, and both passwords are expected to apply, so values other than 1 can
    // count as on.
    configuration[168] = 1;
    configuration[202] = 5;
    client.send(SimTestClient::control(1, 3, 2, configuration));
    QCOMPARE(client.receive(), SimTestClient::controlReply(1, 3, 2, 0));
    // A record of the wrong size is refused with status 1, and the checks below show that the
    // values from the full write survive it. Status 1 and not 7 also shows that a link opened
    // before the passwords were set is not locked out by them.
    client.send(SimTestClient::control(1, 3, 3, configuration.left(100)));
    QCOMPARE(client.receive(), SimTestClient::controlReply(1, 3, 3, 1));

    QCOMPARE(probe->core().linkPassword(SimLinkKind::Debug), QByteArray("dbg1"));
    QCOMPARE(probe->core().linkPassword(SimLinkKind::Configuration), QByteArray("cfg1"));
    // The firmware version field belongs to the probe's firmware.
    QCOMPARE(probe->core().configuration().mid(71, 6), QByteArray("1.7.5\0", 6));

    // A new link must log in with the new password.
    SimTestClient second;
    QVERIFY(second.connectTo(probe->address(), probe->configurationPort()));
    second.send(SimTestClient::control(1, 2, 4));
    QCOMPARE(second.receive(), SimTestClient::controlReply(1, 2, 4, 7));
}

void TestSimControlPlane::storedRecordTakesEffectAtRestart()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    ProbeSimCore &core = probe->core();
    const QByteArray original = core.configuration();
    // This link is opened directly on the core, without a socket. handlePacket() then returns the
    // reply packets at once, so an unanswered discovery shows as an empty list with no timeout to
    // wait for.
    const int udp = core.openLink(SimLinkKind::Udp);
    QCOMPARE(core.handlePacket(udp, SimTestClient::control(1, 1, 1)).packets.size(), 1);

    QByteArray record = original;
    // Overwrites the first 135 bytes with junk to prove that a written record can't change them.
    record.replace(0, 135, QByteArray(135, 'x'));
    record.replace(135, 8, QByteArray("Renamed\0", 8));
    // Clearing byte 236 hides the probe from discovery. The change waits for the restart: the
    // discovery request sent before it still gets one reply, the one after it gets none.
    record[236] = 0;
    // A password whose enable flag is clear guards nothing.
    record.replace(169, 5, QByteArray("dbg2\0", 5));
    record[168] = 0;
    // Fills the last 22 bytes, 466 to 487, with a recognisable value to show that the tail of the
    // record is stored as given.
    record.replace(466, 22, QByteArray(22, char(0x5A)));
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));
    client.send(SimTestClient::control(1, 3, 1, record));
    QCOMPARE(client.receive(), SimTestClient::controlReply(1, 3, 1, 0));
    // The probe keeps its identity and power-module texts; the rest is stored as given.
    QCOMPARE(core.configuration().left(135), original.left(135));
    QCOMPARE(core.configuration().mid(135), record.mid(135));
    QVERIFY(core.linkPassword(SimLinkKind::Debug).isEmpty());

    // Name and scan visibility change with the restart, not before.
    QCOMPARE(core.scanInfo().mid(20, 9), QByteArray("BRISKTAP\0", 9));
    QCOMPARE(core.handlePacket(udp, SimTestClient::control(1, 1, 2)).packets.size(), 1);
    // The restart command gets no reply that could be waited for, so the test polls the restart
    // count while the event loop runs.
    client.send(SimTestClient::control(7, 1, 2));
    QTRY_COMPARE_WITH_TIMEOUT(core.restartCount(), 1, TestWaits::kAnswerMs);
    QCOMPARE(core.scanInfo().mid(20, 8), QByteArray("Renamed\0", 8));
    QVERIFY(core.handlePacket(udp, SimTestClient::control(1, 1, 3)).packets.isEmpty());
}

void TestSimControlPlane::fragmentedRequestIsHandledAsOne()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));

    // Power-module flash write of 1390 bytes: a 1413-byte request on a 1400-byte link.
    QByteArray data(1390, '\0');
    // A changing pattern lets the comparison with the flash contents notice lost or shifted bytes,
    // which a constant fill would hide.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    const QByteArray request = SimTestClient::control(
            5, 1, 0x4242, powerRequest(15, u32(0x10008000) + u32(quint32(data.size())) + data));
    // The size adds up as 8 header bytes, 6 for the power request, 4 each for address and length,
    // 1390 of data and the closing byte.
    QCOMPARE(request.size(), 1413);
    // A fragment is a1, a 16-bit length and the data. 75 05 is 0x0575, or 1397, which with the 3
    // lead bytes fills a 1400-byte packet exactly. The remaining 16 bytes go in the second
    // fragment, and a2 00 00 ends the message.
    client.send(hex("a17505") + request.left(1397));
    client.send(hex("a11000") + request.mid(1397));
    client.send(hex("a20000"));

    // The three packets yield one reply, with the sequence of the joined request.
    QCOMPARE(client.receive(), SimTestClient::controlReply(5, 1, 0x4242, 0, hex("0f0000000000")));
    // The data is found at the start of the flash array, so address 0x10008000 corresponds to
    // index 0 there.
    QCOMPARE(probe->core().powerState().flash.left(data.size()), data);
    QCOMPARE(probe->packetLog().count(SimDirection::In), 3);
}

void TestSimControlPlane::longReplyComesBackAsFragments()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    // 1500 bytes of readings don't fit in one 1400-byte packet, which forces the probe to split
    // its reply.
    QByteArray readings(1500, '\0');
    for (int i = 0; i < readings.size(); ++i)
        readings[i] = char(i);
    probe->core().setPowerReadings(readings);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));

    client.send(SimTestClient::control(5, 1, 0x0707, powerRequest(7, {})));
    // The inner length dc 05 is 0x05dc, or 1500. Together with 6 inner header bytes, 8 outer ones
    // and the closing byte the reply has 1515 bytes, split below into 1397 and 118 (0x76).
    QByteArray innerReply = hex("0700dc050000") + readings;
    const QByteArray whole = SimTestClient::controlReply(5, 1, 0x0707, 0, innerReply);
    QCOMPARE(whole.size(), 1515);
    QCOMPARE(client.receive(), hex("a17505") + whole.left(1397));
    QCOMPARE(client.receive(), hex("a17600") + whole.mid(1397));
    QCOMPARE(client.receive(), hex("a20000"));
}

void TestSimControlPlane::tenPacketsInFlightGetTenRepliesInOrder()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->debugPort()));

    // Nine queued commands (lead 0xA1) and the window-closing one without it.
    const QList<QPair<QByteArray, QByteArray>> exchanges = {
            {hex("a10201"), hex("0201")},
            {hex("a111a0860100"), hex("1100")},
            {hex("a104020500ff00"), hex("0400")},
            {hex("a108001e000000"), hex("0800")},
            {hex("a10a00"), hex("0a0000")},
            {hex("a11600"), hex("16007704a04b")},
            {hex("a11901"), hex("1900")},
            {hex("a1123300"), hex("1200")},
            {hex("a11000000000"), hex("100300")},
            {SimTestClient::control(8, 1, 0x0A0A),
             SimTestClient::controlReply(8, 1, 0x0A0A, 0, hex("00"))},
    };
    // All ten requests are sent before any reply is read, which fills the in-flight window. The
    // replies must come back in the order of the requests and without the a1 lead byte.
    for (const auto &exchange : exchanges)
        client.send(exchange.first);
    for (const auto &exchange : exchanges)
        QCOMPARE(client.receive().toHex(), exchange.second.toHex());

    // The replies only acknowledge the commands, so the adapter state is checked for their
    // effects. For example, a0 86 01 00 in the clock command is 0x000186a0, or 100000 Hz, and 05
    // 00 in the transfer settings is 5 wait retries.
    const SimAdapterState state = probe->core().adapterState();
    QCOMPARE(state.swjClockHz, 100000u);
    QCOMPARE(state.abortValue, 0x1Eu);
    QCOMPARE(state.resetLevel, quint8(0));
    QCOMPARE(state.transferWaitRetries, quint16(5));
    QVERIFY(state.lockHolder > 0);
}

void TestSimControlPlane::probeResetClosesTheLinkWithoutReply()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient client;
    SimTestClient other;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));
    QVERIFY(other.connectTo(probe->address(), probe->debugPort()));
    // The exchange on the second link leaves one known reply in the packet log and proves that the
    // link works before the reset.
    other.send(hex("0201"));
    QCOMPARE(other.receive(), hex("0201"));

    client.send(hex("a0070111110f000045"));
    QVERIFY(client.waitForClose());
    QVERIFY(other.waitForClose());
    QCOMPARE(probe->core().restartCount(), 1);
    // A client can see its socket close before the probe's count has dropped, so the count is
    // polled.
    QTRY_COMPARE(probe->connectionCount(), 0);
    // The only packet ever sent is the earlier connect reply, which proves that the reset itself
    // was not answered.
    QCOMPARE(probe->packetLog().packets(SimDirection::Out), QList<QByteArray>{hex("0201")});

    // The restarted probe takes new links.
    SimTestClient again;
    QVERIFY(again.connectTo(probe->address(), probe->configurationPort()));
    again.send(SimTestClient::control(7, 2, 5));
    QCOMPARE(again.receive(), SimTestClient::controlReply(7, 2, 5, 0));
}

void TestSimControlPlane::everyLinkCloses_data()
{
    QTest::addColumn<bool>("probeReset");
    QTest::newRow("probe reset") << true;
    QTest::newRow("closeAllConnections") << false;
}

void TestSimControlPlane::everyLinkCloses()
{
    QFETCH(bool, probeReset);
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    // Links that close one after the other while the probe walks its list of them.
    std::vector<std::unique_ptr<SimTestClient>> clients;
    for (int i = 0; i < 4; ++i) {
        // Held by pointer so that the vector can grow without moving a connected client.
        clients.push_back(std::make_unique<SimTestClient>());
        QVERIFY(clients.back()->connectTo(probe->address(),
                                          i % 2 ? probe->debugPort() : probe->configurationPort()));
        // A finished TCP connect doesn't yet prove that the probe has taken the link over. The
        // answered request does, so the count of four below can be checked without waiting.
        clients.back()->send(hex("0300"));
        QCOMPARE(clients.back()->receive(), hex("0300"));
    }
    QCOMPARE(probe->connectionCount(), 4);

    // In the first case the reset arrives on one of the links that it closes; in the second the
    // test closes them through the probe, with no packet involved.
    if (probeReset)
        clients.front()->send(SimTestClient::control(7, 1, 1));
    else
        probe->closeAllConnections();
    for (const auto &client : clients)
        QVERIFY(client->waitForClose());
    QTRY_COMPARE(probe->connectionCount(), 0);
}

void TestSimControlPlane::restartingProbeIsUnreachableForItsDowntime()
{
    // The downtime belongs to the endpoint, which start() doesn't let a test change, so this test
    // starts its probe on the host directly.
    SimEndpoint endpoint = loopback("127.0.0.3");
    endpoint.restartDowntimeMs = 300;
    SimNetworkProbe *probe = m_host->startProbe({}, endpoint);
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));
    client.send(SimTestClient::control(7, 1, 1));
    QVERIFY(client.waitForClose());

    QTcpSocket early;
    early.connectToHost(probe->address(), probe->configurationPort());
    QVERIFY(!early.waitForConnected(TestWaits::kAnswerMs));
    // The attempt has to fall within the 300 ms of downtime. A refusal, as opposed to a timeout,
    // shows that nothing listens on the port meanwhile.
    QCOMPARE(early.error(), QAbstractSocket::ConnectionRefusedError);

    // Each poll makes a new connection attempt with a temporary client until the probe listens
    // again.
    QTRY_VERIFY_WITH_TIMEOUT(SimTestClient().connectTo(probe->address(), probe->debugPort()),
                             TestWaits::kAnswerMs);
}

void TestSimControlPlane::unknownRequestsGetTheirFailureAnswer_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // Control requests the probe can't serve keep their group, command and sequence in the reply
    // and get status 1.
    QTest::newRow("unknown group") << hex("a0090501000f000045")
                                   << hex("a0090501000100"
                                          "0045");
    QTest::newRow("unknown group 1 command") << hex("a0011e02000f000045")
                                             << hex("a0011e0200010000"
                                                    "45");
    // The length field says 5 but only the closing byte follows. The probe must answer at once
    // with status 1 and not wait for the rest.
    QTest::newRow("payload length beyond the packet") << hex("a0080203000f050045")
                                                      << hex("a008020300010000"
                                                             "45");
    QTest::newRow("group 4 outside bootloader mode")
            << SimTestClient::control(4, 6, 4)
            << SimTestClient::controlReply(4, 6, 4, 1, QByteArray(255, '\0'));
    QTest::newRow("unknown adapter command") << hex("7e0102") << hex("ff");
    QTest::newRow("queued unknown adapter command") << hex("a17e") << hex("ff");
    QTest::newRow("transfer without a target") << hex("05000102") << hex("ff");
    // One byte of the clock value is there where four are needed. A known command that fails
    // repeats its own code before ff; an unknown one gets ff alone.
    QTest::newRow("truncated clock command") << hex("1140") << hex("11ff");
    // The outer status is 0 because the control command itself was handled. The failure is in the
    // inner reply: 63 is the unknown code 99, and the 01 after it reports the error.
    QTest::newRow("unknown power request")
            << SimTestClient::control(5, 1, 6, powerRequest(99, {}))
            << SimTestClient::controlReply(5, 1, 6, 0, hex("630100000000"));
}

void TestSimControlPlane::unknownRequestsGetTheirFailureAnswer()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient client;
    // The debug link is used for the whole table, so the control rows also show that control
    // packets are answered there.
    QVERIFY(client.connectTo(probe->address(), probe->debugPort()));
    client.send(request);
    QCOMPARE(client.receive().toHex(), reply.toHex());
}

void TestSimControlPlane::faultChangesTheReply_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    const QByteArray find = SimTestClient::control(7, 3, 0x1111);
    // The faulty reply carries a sequence one higher than the request, 0x1112 for 0x1111.
    QTest::newRow("wrong sequence") << int(SimFault::Kind::WrongSequence) << 0 << find
                                    << SimTestClient::controlReply(7, 3, 0x1112, 0);
    // The wrong echo is the command with all its bits inverted: 3 becomes 0xfc here, and 02
    // becomes fd in the adapter row.
    QTest::newRow("wrong control echo") << int(SimFault::Kind::WrongEcho) << 0 << find
                                        << SimTestClient::controlReply(7, 0xFC, 0x1111, 0);
    QTest::newRow("forced control status") << int(SimFault::Kind::ForceStatus) << 9 << find
                                           << SimTestClient::controlReply(7, 3, 0x1111, 9);
    // The value is the number of bytes kept, so the packet breaks off in the middle of its
    // sequence number. The shortened payload in the next row instead leaves a well-formed packet
    // whose length field says 10.
    QTest::newRow("truncated control reply")
            << int(SimFault::Kind::TruncateReply) << 4 << find << hex("a0070311");
    QTest::newRow("shortened control payload")
            << int(SimFault::Kind::ShortenPayload) << 10
            << SimTestClient::control(8, 3, 0x1111, hex("02"))
            << SimTestClient::controlReply(8, 3, 0x1111, 0, QByteArray(10, '\0'));
    QTest::newRow("delayed reply") << int(SimFault::Kind::DelayReply) << 50 << find
                                   << SimTestClient::controlReply(7, 3, 0x1111, 0);
    QTest::newRow("wrong adapter echo")
            << int(SimFault::Kind::WrongEcho) << 0 << hex("0201") << hex("fd01");
    // For an adapter command the forced status goes in the byte after the command code.
    QTest::newRow("forced adapter status")
            << int(SimFault::Kind::ForceStatus) << 0xFF << hex("11a0860100") << hex("11ff");
    // An empty expected reply stands for none: the test then expects the answer to its second
    // request to arrive first.
    QTest::newRow("dropped reply") << int(SimFault::Kind::DropReply) << 0 << find << QByteArray();
}

void TestSimControlPlane::faultChangesTheReply()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    // The last field limits the fault to one request. It is injected before the client connects so
    // that the first packet already meets it.
    probe->core().injectFault({SimFault::Kind(kind), value, SimRequestFilter::any(), 1});
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));

    client.send(request);
    // The fault hits one request only: the next one is answered normally.
    client.send(hex("0300"));
    if (!reply.isEmpty())
        QCOMPARE(client.receive().toHex(), reply.toHex());
    QCOMPARE(client.receive(), hex("0300"));
}

void TestSimControlPlane::closeConnectionFault()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    // The filter names group 1, command 2, so the discovery request before it is answered as usual
    // and leaves the fault armed.
    probe->core().injectFault(
            {SimFault::Kind::CloseConnection, 0, SimRequestFilter::control(1, 2), 1});
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));
    client.send(SimTestClient::control(1, 1, 1));
    QCOMPARE(quint8(client.receive().at(5)), quint8(0));
    client.send(SimTestClient::control(1, 2, 2));
    QVERIFY(client.waitForClose());
}

void TestSimControlPlane::portBusyAndForeignLock()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->debugPort()));

    // The two states are tested in turn. A busy port refuses the connect with port 0 in the reply;
    // a lock held elsewhere refuses both the connect and the lock request, the latter with status
    // 1.
    probe->core().setPortBusy(true);
    client.send(hex("0201"));
    QCOMPARE(client.receive(), hex("0200"));
    probe->core().setPortBusy(false);
    probe->core().setInterfaceLockHeldElsewhere(true);
    client.send(hex("020a"));
    QCOMPARE(client.receive(), hex("0200"));
    client.send(hex("1901"));
    QCOMPARE(client.receive(), hex("1901"));
    // Besides injected faults this also gives up the foreign lock, so the same two requests now
    // succeed.
    probe->core().clearFaults();
    client.send(hex("020a"));
    QCOMPARE(client.receive(), hex("020a"));
    client.send(hex("1901"));
    QCOMPARE(client.receive(), hex("1900"));
}

void TestSimControlPlane::secondLinkWaitsForTheInterface_data()
{
    QTest::addColumn<QList<QByteArray>>("take");
    QTest::addColumn<QList<QByteArray>>("claims");
    QTest::addColumn<QList<QByteArray>>("refused");
    QTest::addColumn<QByteArray>("release");
    QTest::addColumn<QList<QByteArray>>("granted");

    // release: what the first link sends to give the interface up; empty: it closes its socket.
    const QList<QByteArray> connectPort = {hex("0201")};
    // A claim for a different port must be refused as well, since the links share a single
    // interface.
    const QList<QByteArray> connectOtherPort = {hex("020a")};
    const QList<QByteArray> lock = {hex("1901")};
    QTest::newRow("port, first disconnects")
            << connectPort << connectOtherPort << QList<QByteArray>{hex("0200")} << hex("03")
            << QList<QByteArray>{hex("020a")};
    QTest::newRow("port, first closes")
            << connectPort << connectPort << QList<QByteArray>{hex("0200")} << QByteArray()
            << QList<QByteArray>{hex("0201")};
    QTest::newRow("lock, first unlocks") << lock << lock << QList<QByteArray>{hex("1901")}
                                         << hex("1900") << QList<QByteArray>{hex("1900")};
    QTest::newRow("lock, first closes") << lock << lock << QList<QByteArray>{hex("1901")}
                                        << QByteArray() << QList<QByteArray>{hex("1900")};
    // The second link claims the port and the lock in one go, and each must be refused on its own.
    // Closing the first link has to free both.
    QTest::newRow("port and lock, first closes")
            << (lock + connectPort) << (connectOtherPort + lock)
            << QList<QByteArray>{hex("0200"), hex("1901")} << QByteArray()
            << QList<QByteArray>{hex("020a"), hex("1900")};
}

void TestSimControlPlane::secondLinkWaitsForTheInterface()
{
    QFETCH(QList<QByteArray>, take);
    QFETCH(QList<QByteArray>, claims);
    QFETCH(QList<QByteArray>, refused);
    QFETCH(QByteArray, release);
    QFETCH(QList<QByteArray>, granted);
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    SimTestClient first;
    SimTestClient second;
    QVERIFY(first.connectTo(probe->address(), probe->debugPort()));
    QVERIFY(second.connectTo(probe->address(), probe->debugPort()));
    // Both links must be known to the probe before the first one takes anything, and the later
    // wait for a count of one relies on starting from two.
    QTRY_COMPARE(probe->connectionCount(), 2);

    for (const QByteArray &request : take) {
        first.send(request);
        // Connect echoes the port it grants; the lock answers status 0.
        QCOMPARE(first.receive(), request.at(0) == 0x02 ? request : hex("1900"));
    }
    // Sends the requests one at a time and gathers the replies, so that the same claims can be
    // compared as a list while refused and again once granted.
    auto answers = [&second](const QList<QByteArray> &requests) {
        QList<QByteArray> replies;
        for (const QByteArray &request : requests) {
            second.send(request);
            replies.append(second.receive());
        }
        return replies;
    };
    QCOMPARE(answers(claims), refused);
    // Refused twice: a refusal takes nothing from the first link.
    QCOMPARE(answers(claims), refused);

    if (release.isEmpty()) {
        first.socket().disconnectFromHost();
        // The probe has seen the close once it counts one connection.
        QTRY_COMPARE(probe->connectionCount(), 1);
    } else {
        first.send(release);
        // The release is acknowledged by its command code and status 0, for 03 as well as for 19
        // 00. Waiting for that reply makes sure the interface is free before the second link tries
        // again.
        QCOMPARE(first.receive(), release.left(1) + hex("00"));
    }
    QCOMPARE(answers(claims), granted);
}

void TestSimControlPlane::refusedTcpConnection()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    // The setting works on a running probe and can be taken back: the same port refuses
    // connections first and serves a new link afterwards.
    probe->setRefuseTcp(true);
    QTcpSocket refused;
    refused.connectToHost(probe->address(), probe->configurationPort());
    QVERIFY(!refused.waitForConnected(TestWaits::kAnswerMs));
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);

    probe->setRefuseTcp(false);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->configurationPort()));
    client.send(hex("0300"));
    QCOMPARE(client.receive(), hex("0300"));
}

void TestSimControlPlane::latencyHoldsEveryReply()
{
    constexpr int kLatencyMs = 80;
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    probe->setReplyLatencyMs(kLatencyMs);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->debugPort()));

    // Ten requests fill the window without exceeding it; an eleventh could be refused and leave no
    // reply to measure.
    for (int i = 0; i < 10; ++i)
        client.send(hex("a10300"));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.receive(), hex("0300"));

    // In the probe's own log every reply leaves at least the latency after its request.
    const QList<SimPacketLogEntry> entries = probe->packetLog().entries();
    QList<qint64> arrivals;
    QList<qint64> departures;
    // Splits the log into two lists that pair up by index, which works because replies leave in
    // the order of their requests.
    for (const SimPacketLogEntry &entry : entries)
        (entry.direction == SimDirection::In ? arrivals : departures).append(entry.timeNs);
    QCOMPARE(arrivals.size(), 10);
    QCOMPARE(departures.size(), 10);
    // The log counts in nanoseconds, so 80 ms is 80,000,000. Only a lower limit is checked, since
    // a busy machine may add delay.
    for (int i = 0; i < 10; ++i)
        QVERIFY(departures.at(i) - arrivals.at(i) >= qint64(kLatencyMs) * 1000000);
}

void TestSimControlPlane::packetsBeyondTheInFlightCountAreRefused()
{
    SimNetworkProbe *probe = start();
    QVERIFY(probe);
    // The counts of ten and twelve below depend on this limit.
    QCOMPARE(probe->core().packetsInFlight(), 10);
    // Held replies keep the first ten requests in flight while the last two arrive.
    probe->setReplyLatencyMs(1000);
    SimTestClient client;
    QVERIFY(client.connectTo(probe->address(), probe->debugPort()));

    // The last byte numbers the requests, so the log can show which were refused: 0x0a and 0x0b,
    // the eleventh and twelfth.
    for (int i = 0; i < 12; ++i)
        client.send(hex("a111000000") + char(i));
    for (int i = 0; i < 10; ++i)
        QCOMPARE(client.receive(), hex("1100"));
    // Refused packets are dropped without an answer, so silence must follow the tenth reply. The
    // log keeps them apart from the ten accepted ones.
    QVERIFY(client.receive(TestWaits::kSilenceMs).isNull());
    const QList<QByteArray> refused = probe->packetLog().packets(SimDirection::Refused);
    QCOMPARE(refused, (QList<QByteArray>{hex("a1110000000a"), hex("a1110000000b")}));
    QCOMPARE(probe->packetLog().count(SimDirection::In), 10);

    // Once the replies have left, the link is served again.
    client.send(hex("0300"));
    QCOMPARE(client.receive(), hex("0300"));
}

QTEST_GUILESS_MAIN(TestSimControlPlane)
#include "tst_simcontrolplane.moc"
