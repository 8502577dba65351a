// Discovery and link-state answers from the probe's UDP port.

#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simtestclient.h"
#include "testwaits.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

namespace {
// Group 1, command 1, with the sequence number 0x1234 stored low byte first as 34 12. The two
// different bytes would expose an answer that swaps them.
const QByteArray kDiscoveryRequest = QByteArray::fromHex("a0010134120f000045");
// The first four bytes, low byte first, give 12, the size of the whole list with those four
// included.
const QByteArray kFeatureList = QByteArray::fromHex("0c000000"
                                                    "0102aabb"
                                                    "02020100");

// expectedAnswer() spells out these same values as bytes, so the two functions have to be changed
// together. Only the serial varies between probes.
SimProbeSettings benchProbe(const QByteArray &serial)
{
    SimProbeSettings settings;
    settings.serial = serial;
    settings.deviceName = "Bench probe";
    settings.registeredHost = 0xC0A80002; // 192.168.0.2
    settings.linkFree = false;
    settings.signalStrength = -61;
    settings.featureList = kFeatureList;
    return settings;
}

// The answer of benchProbe(serial) to kDiscoveryRequest, byte by byte.
QByteArray expectedAnswer(const QByteArray &serial)
{
    // Header with the sequence 0x1234 echoed, status 0 and the length 94 + 12.
    QByteArray bytes = QByteArray::fromHex("a001013412006a00");
    bytes += QByteArray::fromHex("3f6c8b5e");
    bytes += serial.leftJustified(16, '\0');
    bytes += QByteArray("Bench probe").leftJustified(33, '\0');
    bytes += QByteArray(33, '\0');
    // The host address stands high byte first, unlike the signal strength: -61 is 0xFFC3 and is
    // stored as c3 ff.
    bytes += QByteArray::fromHex("c0a80002"
                                 "00"
                                 "c3ff"
                                 "00");
    bytes += kFeatureList;
    bytes += char(0x45);
    return bytes;
}
} // namespace

// The host and the socket are members renewed around each test by init() and cleanup(), so probes
// and unread datagrams do not outlive the test that caused them.
class TestSimDiscovery : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answersWithScanRecordAndFeatureList();
    void twoProbesAnswerIndependently();
    void faultShapesTheAnswer_data();
    void faultShapesTheAnswer();
    void ignoresEverythingButDiscovery();
    void secondProbeOnTakenPortFailsToStart();

private:
    QNetworkDatagram exchange(QUdpSocket &socket, const SimNetworkProbe &probe,
                              const QByteArray &request);
    QNetworkDatagram nextDatagram(QUdpSocket &socket);

    std::unique_ptr<SimNetworkHost> m_host;
    QUdpSocket m_socket;
};

void TestSimDiscovery::init()
{
    m_host = std::make_unique<SimNetworkHost>();
    // Port 0 lets the system pick a free port, so parallel runs do not collide.
    QVERIFY(m_socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
}

void TestSimDiscovery::cleanup()
{
    m_socket.close();
    m_host.reset();
}

QNetworkDatagram TestSimDiscovery::nextDatagram(QUdpSocket &socket)
{
    // A datagram that has already arrived may bring no new readyRead, so the queue is checked
    // before waiting. A timeout returns an invalid datagram, which callers can test with
    // isValid().
    if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(TestWaits::kAnswerMs))
        return {};
    return socket.receiveDatagram();
}

QNetworkDatagram TestSimDiscovery::exchange(QUdpSocket &socket, const SimNetworkProbe &probe,
                                            const QByteArray &request)
{
    socket.writeDatagram(request, probe.address(), probe.udpPort());
    return nextDatagram(socket);
}

void TestSimDiscovery::answersWithScanRecordAndFeatureList()
{
    SimNetworkProbe *probe = m_host->startProbe(benchProbe("DISC0001"), loopback("127.0.0.2"));
    QVERIFY(probe);

    const QNetworkDatagram answer = exchange(m_socket, *probe, kDiscoveryRequest);
    QCOMPARE(answer.data().toHex(), expectedAnswer("DISC0001").toHex());
    QCOMPARE(answer.data().size(), 103 + kFeatureList.size());
    QCOMPARE(answer.senderAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(answer.senderPort(), int(probe->udpPort()));
    // One request gets one answer: a second datagram within the silence period fails the test.
    QVERIFY(!m_socket.waitForReadyRead(TestWaits::kSilenceMs));

    const QList<QByteArray> logged = probe->packetLog().packets(SimDirection::In);
    QCOMPARE(logged, QList<QByteArray>{kDiscoveryRequest});
}

void TestSimDiscovery::twoProbesAnswerIndependently()
{
    SimNetworkProbe *first = m_host->startProbe(benchProbe("FIRST001"), loopback("127.0.0.2"));
    SimNetworkProbe *second = m_host->startProbe(benchProbe("SECOND01"), loopback("127.0.0.3"));
    QVERIFY(first && second);

    // Changed before either probe is asked, so the unchanged answer of the second one shows that
    // the setting stays with its own core.
    first->core().setSignalStrength(-40);
    QCOMPARE(exchange(m_socket, *second, kDiscoveryRequest).data(), expectedAnswer("SECOND01"));
    QByteArray firstExpected = expectedAnswer("FIRST001");
    // The signal strength follows 8 header bytes and 91 bytes of the record (4 + 16 + 33 + 33 + 4
    // + 1). Its low byte is enough, since the high byte is 0xff for both -61 and -40.
    firstExpected[8 + 91] = char(0xD8); // -40
    const QNetworkDatagram answer = exchange(m_socket, *first, kDiscoveryRequest);
    QCOMPARE(answer.data(), firstExpected);
    QCOMPARE(answer.senderAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(second->packetLog().count(SimDirection::In), 1);
}

void TestSimDiscovery::faultShapesTheAnswer_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("value");
    QTest::addColumn<QList<QByteArray>>("expected");

    const QByteArray full = expectedAnswer("FAULT001");
    // The value is the number of bytes that remain of the answer.
    QTest::newRow("short answer") << int(SimFault::Kind::TruncateReply) << 50
                                  << QList<QByteArray>{full.left(50)};
    QTest::newRow("doubled answer")
            << int(SimFault::Kind::DuplicateReply) << 0 << QList<QByteArray>{full, full};
    QTest::newRow("dropped answer") << int(SimFault::Kind::DropReply) << 0 << QList<QByteArray>{};
    QByteArray staleSequence = full;
    // Turns the echoed sequence from 0x1234 into 0x1235.
    staleSequence[3] = char(0x35);
    QTest::newRow("wrong sequence")
            << int(SimFault::Kind::WrongSequence) << 0 << QList<QByteArray>{staleSequence};
}

void TestSimDiscovery::faultShapesTheAnswer()
{
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(QList<QByteArray>, expected);
    SimNetworkProbe *probe = m_host->startProbe(benchProbe("FAULT001"), loopback("127.0.0.4"));
    QVERIFY(probe);
    // The marker sent later has to be answered unaltered, or the loop below would not find its
    // end. The fault must therefore be used up by the first discovery request.
    probe->core().injectFault({SimFault::Kind(kind), value, SimRequestFilter::discovery(), 1});

    m_socket.writeDatagram(kDiscoveryRequest, probe->address(), probe->udpPort());
    // A second request (sequence 0x9999) marks the end of what the first one produced.
    const QByteArray marker = QByteArray::fromHex("a0010199990f000045");
    m_socket.writeDatagram(marker, probe->address(), probe->udpPort());
    QByteArray markerAnswer = expectedAnswer("FAULT001");
    markerAnswer[3] = char(0x99);
    markerAnswer[4] = char(0x99);

    QList<QByteArray> received;
    // Collects everything up to the marker's answer, so a dropped reply appears as an empty list
    // without waiting for silence. This relies on the answers arriving in the order of the
    // requests.
    for (;;) {
        const QNetworkDatagram datagram = nextDatagram(m_socket);
        QVERIFY2(datagram.isValid(), "the probe stopped answering");
        if (datagram.data() == markerAnswer)
            break;
        received.append(datagram.data());
    }
    QCOMPARE(received, expected);
}

void TestSimDiscovery::ignoresEverythingButDiscovery()
{
    SimNetworkProbe *probe = m_host->startProbe(benchProbe("QUIET001"), loopback("127.0.0.5"));
    QVERIFY(probe);
    // Reading the configuration and a malformed discovery request get no datagram back.
    m_socket.writeDatagram(QByteArray::fromHex("a0010201000f000045"), probe->address(),
                           probe->udpPort());
    // Six bytes only, without the length field and the end byte.
    m_socket.writeDatagram(QByteArray::fromHex("a00101020000"), probe->address(), probe->udpPort());
    QByteArray answer = expectedAnswer("QUIET001");
    answer[3] = char(0x03);
    answer[4] = 0;
    // An answer to either of the two earlier requests would be read first here and fail the
    // comparison, by its sequence number if nothing else.
    QCOMPARE(exchange(m_socket, *probe, QByteArray::fromHex("a0010103000f000045")).data(), answer);
}

void TestSimDiscovery::secondProbeOnTakenPortFailsToStart()
{
    SimNetworkProbe *first = m_host->startProbe(benchProbe("TAKEN001"), loopback("127.0.0.6"));
    QVERIFY(first);
    // The same address and the port the first probe really got force the clash, and the error has
    // to name that port.
    SimEndpoint same = loopback("127.0.0.6");
    same.udpPort = first->udpPort();
    QString error;
    QVERIFY(!m_host->startProbe(benchProbe("TAKEN002"), same, &error));
    QVERIFY2(error.contains(QString::number(first->udpPort())), qPrintable(error));

    // An address outside the loopback range is refused as well, with an error that says so.
    QVERIFY(!m_host->startProbe(benchProbe("LAN00001"), loopback("192.168.0.2"), &error));
    QVERIFY2(error.contains(QStringLiteral("loopback")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TestSimDiscovery)
#include "tst_simdiscovery.moc"
