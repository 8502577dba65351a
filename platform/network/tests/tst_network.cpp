/*
 * Tests the network library's TCP, TLS and UDP calls over real sockets on loopback addresses. A
 * typical test starts a LoopbackPeer, links a Network to it and compares what one side handed over
 * with what the other side got. On TCP a packet travels behind a two-byte length, low byte first,
 * so the peer sees two bytes more per packet than the calls report. The peer has to listen before
 * Connect(), and it must have accepted the client before it can send. kAnswerMs limits waits for
 * something that should happen, kSilenceMs waits that should bring nothing.
 */
#include "loopbackpeer.h"
#include "network.h"
#include "tcppacketframer.h"
#include "testcertificates.h"
#include "testwaits.h"

#include <QNetworkProxy>
#include <QSet>
#include <QTcpServer>
#include <QThread>
#include <QUdpSocket>
#include <QtTest>

#include <atomic>
#include <memory>

#include <sys/socket.h>

namespace {

Network::RemoteAddress remoteAt(const QString &host, quint16 port)
{
    Network::RemoteAddress remote;
    remote.host = host;
    remote.port = port;
    return remote;
}

// Has `peer` listen on 127.0.0.1 and links `network` to it over plain TCP. Result: Connect's.
short connectToPeer(LoopbackPeer &peer, Network &network)
{
    const QString host = QStringLiteral("127.0.0.1");
    // The peer has to listen first, since its port is known only then. Without a TLS configuration
    // listenTcp() serves plain TCP.
    auto remote = remoteAt(host, peer.listenTcp(QHostAddress(host)));
    return network.Connect(remote, TestWaits::kAnswerMs);
}

// A port on 127.0.0.1 that nobody listens on.
quint16 closedPort()
{
    // Port 0 makes the system pick a free port. Its number is read while the server still listens;
    // the server closes as it goes out of scope, and a connect to that port is then refused.
    QTcpServer server;
    server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return server.serverPort();
}

} // namespace

// Qt Test runs the private slots as tests; one whose name ends in `_data` runs ahead of its
// namesake and fills the rows that test is repeated for. A failed QCOMPARE or QVERIFY returns from
// the function it stands in, so the code after it does not run.
class TestNetwork : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the tests. They are not run when it fails, so the message carries what the
    // openssl tool reported.
    void initTestCase() { QVERIFY2(m_certificates.create(), qPrintable(m_certificates.error())); }

    void ipAddress_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<quint32>("address");
        QTest::addColumn<quint16>("portNumber");

        QTest::newRow("numeric") << "127.0.0.2"
                                 << "49001" << false << 0x7F000002u << quint16(49001);
        QTest::newRow("spaces around") << " 10.0.0.5 "
                                       << " 6000" << false << 0x0A000005u << quint16(6000);
        QTest::newRow("empty host") << ""
                                    << "49001" << true << 0u << quint16(49001);
        // 70000 is above 65535. The expected port is 0, not the 4464 that cutting the number to 16
        // bits would leave.
        QTest::newRow("port out of range") << "127.0.0.2"
                                           << "70000" << false << 0x7F000002u << quint16(0);
        QTest::newRow("port not a number") << "127.0.0.2"
                                           << "x1" << false << 0x7F000002u << quint16(0);
        // An IPv6 address has no 32-bit form, so it counts as no address; the port is still
        // parsed.
        QTest::newRow("IPv6 only") << "::1"
                                   << "1" << true << 0u << quint16(1);
    }
    void ipAddress()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(bool, isNull);
        QFETCH(quint32, address);
        QFETCH(quint16, portNumber);

        const Network::IpAddress ip(host, port);
        QCOMPARE(ip.isNull(), isNull);
        QCOMPARE(ip.address(), address);
        QCOMPARE(ip.port(), portNumber);
    }

    void writeSendsOneFramedPacket()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));

        const QByteArray request = QByteArray::fromHex("a00102341200000045");
        // Nine bytes go in and the call reports nine, while eleven reach the peer: the header 09
        // 00 and then the packet.
        QCOMPARE(network.WriteTCPData(request, false), short(request.size()));
        QVERIFY(peer.waitForReceived(11, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), QByteArray::fromHex("0900a00102341200000045"));
    }

    void readHandsOverOnePacketPerCall_data()
    {
        QTest::addColumn<QList<QByteArray>>("segments");
        QTest::addColumn<QList<QByteArray>>("packets");

        const QByteArray first = QByteArray::fromHex("a0010234120000000045");
        const QByteArray second = QByteArray::fromHex("0400");
        // The packets have 10 and 2 bytes, so the stream has 12 + 4 = 16. One row sends it in a
        // single write, the other in 16, and both must give the same two packets: the borders come
        // from the length headers, not from how the bytes arrive.
        const QByteArray stream = TcpPacketFramer::frame(first) + TcpPacketFramer::frame(second);
        QTest::newRow("two packets in one segment")
                << QList<QByteArray>{stream} << QList<QByteArray>{first, second};
        QList<QByteArray> bytes;
        for (char c : stream)
            bytes.append(QByteArray(1, c));
        QTest::newRow("byte by byte") << bytes << QList<QByteArray>{first, second};
    }
    void readHandsOverOnePacketPerCall()
    {
        QFETCH(QList<QByteArray>, segments);
        QFETCH(QList<QByteArray>, packets);

        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
        // Connect() may return before the peer's thread has accepted the client, and until then
        // the peer has nobody to send to.
        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));

        for (const QByteArray &segment : segments)
            peer.sendRaw(segment);
        for (const QByteArray &expected : packets) {
            // The old content shows whether the call replaces what is in the buffer or adds to it.
            QByteArray packet("stale");
            QCOMPARE(network.ReadTCPData(packet, 1024, TestWaits::kAnswerMs),
                     short(expected.size()));
            QCOMPARE(packet, expected);
        }
    }

    void readWithNothingSentTimesOut()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));

        QByteArray packet("stale");
        // A read that runs out of time gives 0, empties the packet and leaves the link up. This
        // sets silence apart from a lost link, which gives -1.
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kSilenceMs), short(0));
        QVERIFY(packet.isEmpty());
        QVERIFY(network.isConnected());
    }

    void linkDroppedByPeerFailsReadAndWrite()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));

        // A packet sent just before the close is still delivered, then the loss shows.
        peer.sendRaw(TcpPacketFramer::frame("\x02\x01"));
        peer.closeClient();
        QByteArray packet;
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kAnswerMs), short(2));
        // With the last packet taken, the closed link shows as -1, and a write fails the same way
        // from here on.
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kAnswerMs), short(-1));
        QVERIFY(!network.isConnected());
        QCOMPARE(network.WriteTCPData("\x02\x01", false), short(-1));
    }

    // The reader sleeps on the link when the peer acts: a reply that comes late and in pieces,
    // a second one behind it, a close or a frame the link refuses all reach it while it waits.
    void readerWaitingOnTheLinkSeesWhatThePeerDoes_data()
    {
        QTest::addColumn<QList<QByteArray>>("segments");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<bool>("lost");

        const QByteArray first = QByteArray::fromHex("a0010234120000000045");
        const QByteArray second = QByteArray::fromHex("0400");
        const QByteArray framed = TcpPacketFramer::frame(first);
        // The framed reply has 12 bytes. It is cut after byte 1, inside the length header, and
        // after byte 5, inside the packet; the last piece holds the other 7 bytes and the 4 of the
        // second frame.
        QTest::newRow("late reply in pieces, another behind it")
                << QList<QByteArray>{framed.left(1), framed.mid(1, 4),
                                     framed.mid(5) + TcpPacketFramer::frame(second)}
                << false << QList<QByteArray>{first, second} << false;
        QTest::newRow("reply, then the peer closes")
                << QList<QByteArray>{framed} << true << QList<QByteArray>{first} << true;
        // Five bytes are the header, which announces 10, and the first 3 bytes of the packet. Such
        // a fragment must not be handed over as a packet.
        QTest::newRow("the peer closes half through a reply")
                << QList<QByteArray>{framed.left(5)} << true << QList<QByteArray>{} << true;
        // One byte over the limit of 1400 that the test sets. The peer does not close in this row;
        // it is the link that gives up.
        QTest::newRow("a frame the link refuses")
                << QList<QByteArray>{TcpPacketFramer::frame(QByteArray(1401, '\x5a'))} << false
                << QList<QByteArray>{} << true;
    }
    void readerWaitingOnTheLinkSeesWhatThePeerDoes()
    {
        QFETCH(QList<QByteArray>, segments);
        QFETCH(bool, closeAfter);
        QFETCH(QList<QByteArray>, packets);
        QFETCH(bool, lost);

        LoopbackPeer peer;
        Network network;
        network.setMaxPacketSize(1400);
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));
        // ignoreMessage() also demands the message: Qt Test fails a test in which it does not turn
        // up. So it is set only for the row in which the size limit drops the link.
        if (QByteArray(QTest::currentDataTag()) == "a frame the link refuses")
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral(
                                         "^Peer 127.0.0.1:\\d+ sent a packet longer than 1400 "
                                         "bytes; link dropped$")));

        // The peer acts once the reader has had time to go to sleep; a reader that is not asleep
        // yet gets the same.
        std::atomic_bool done{false};
        // The deleter waits for the thread before deleting it, because destroying a QThread that
        // still runs aborts the program. A failed check further down returns early and still
        // passes through here. The objects the lambda refers to are declared ahead of the thread,
        // so they outlive it.
        std::unique_ptr<QThread, void (*)(QThread *)> actor(QThread::create([&] {
            for (const QByteArray &segment : segments) {
                QThread::msleep(50);
                peer.sendRaw(segment);
            }
            if (closeAfter) {
                QThread::msleep(50);
                peer.closeClient();
            }
            done = true;
        }), [](QThread *thread) {
            thread->wait();
            delete thread;
        });
        actor->start();
        for (const QByteArray &expected : packets) {
            QByteArray packet("stale");
            QCOMPARE(network.ReadTCPData(packet, 1024, TestWaits::kAnswerMs),
                     short(expected.size()));
            QCOMPARE(packet, expected);
        }
        QByteArray packet;
        if (lost) {
            QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kAnswerMs), short(-1));
            QVERIFY(!network.isConnected());
        }
        // Waits for the actor to end. Where the link is lost, the reader can be through before the
        // actor has set `done`, so the flag can be checked only after this.
        actor.reset();
        QVERIFY(done);
        // Nothing may be left over after the expected packets: one more read brings 0, and the
        // link is still up.
        if (!lost) {
            QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kSilenceMs), short(0));
            QVERIFY(network.isConnected());
        }
    }

    void callsWithoutLinkFail()
    {
        Network network;
        QByteArray packet;
        // Without a link there is nothing to wait for, so the result is -1 as on a lost link, and
        // not the 0 of a time-out. Disconnecting when there is no link counts as success.
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kSilenceMs), short(-1));
        QCOMPARE(network.WriteTCPData("\x02\x01", false), short(-1));
        QCOMPARE(network.Disconnect(), short(Network::Ok));
    }

    void connectFailures_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<short>("result");

        // This connect is tried and refused by the system. The two rows below are turned down for
        // their arguments, which has a result code of its own.
        QTest::newRow("nobody listens")
                << "127.0.0.1" << closedPort() << short(Network::ConnectFailed);
        QTest::newRow("port 0") << "127.0.0.1" << quint16(0) << short(Network::InvalidArgument);
        QTest::newRow("no host") << "" << quint16(49002) << short(Network::InvalidArgument);
    }
    void connectFailures()
    {
        QFETCH(QString, host);
        QFETCH(quint16, port);
        QFETCH(short, result);

        Network network;
        auto remote = remoteAt(host, port);
        QCOMPARE(network.Connect(remote, TestWaits::kAnswerMs), result);
        QVERIFY(!network.isConnected());
    }

    void packetTooLongToFrameIsRefused()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
        // 0x10000 is 65536, one more than a two-byte length can express. The refusal concerns this
        // packet alone, so the link must stay up.
        QCOMPARE(network.WriteTCPData(QByteArray(0x10000, '\0'), false), short(-1));
        QVERIFY(network.isConnected());
    }

    void tlsPeerVerification_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("caFile");
        QTest::addColumn<QString>("pin");
        QTest::addColumn<short>("result");

        const QString ca = m_certificates.caFile();
        const QString pin = m_certificates.serverFingerprint();
        const short ok = Network::Ok;
        const short refused = Network::TlsVerificationFailed;
        QTest::newRow("CA file signed the peer") << "127.0.0.1" << ca << "" << ok;
        // The test CA was made for this run and is not among the system's, so without its file the
        // signature cannot be traced to a known CA.
        QTest::newRow("system CAs only") << "127.0.0.1"
                                         << ""
                                         << "" << refused;
        QTest::newRow("another CA") << "127.0.0.1" << m_certificates.otherCaFile() << "" << refused;
        QTest::newRow("CA file, address not in the certificate")
                << "127.0.0.2" << ca << "" << refused;
        // caAnchors() turns an unreadable file into empty contents without an error. The connect
        // has to fail on that rather than go ahead unverified.
        QTest::newRow("CA file missing") << "127.0.0.1"
                                         << "/nonexistent/ca.pem"
                                         << "" << refused;
        QTest::newRow("pinned fingerprint") << "127.0.0.1"
                                            << "" << pin << ok;
        QTest::newRow("pinned fingerprint, any address") << "127.0.0.2"
                                                         << "" << pin << ok;
        // Case and colons in the pin must not matter: the 95 characters with colons become 64
        // without them.
        QTest::newRow("pin in upper case without colons")
                << "127.0.0.1"
                << "" << QString(pin).remove(':').toUpper() << ok;
        // 64 hexadecimal digits are a well-formed SHA-256 pin, only not this peer's. The CA alone
        // would accept the peer, so the refusal shows that the pin decides when both are given.
        QTest::newRow("pin wins over a CA that signed the peer")
                << "127.0.0.1" << ca << QString(64, 'a') << refused;
        QTest::newRow("malformed pin") << "127.0.0.1"
                                       << ""
                                       << "not-a-fingerprint" << refused;
        // The last three characters are a colon and two digits, which is one byte. The other 31 of
        // 32 bytes agree, but a partial match must not count.
        QTest::newRow("pin one byte short") << "127.0.0.1"
                                            << "" << pin.left(pin.size() - 3) << refused;
    }
    void tlsPeerVerification()
    {
        QFETCH(QString, address);
        QFETCH(QString, caFile);
        QFETCH(QString, pin);
        QFETCH(short, result);

        LoopbackPeer peer;
        const quint16 port
                = peer.listenTcp(QHostAddress(address), m_certificates.serverConfiguration());
        QVERIFY(port != 0);
        Network network;
        network.setTlsTrustAnchors(TestCertificates::caAnchors(caFile, pin));
        auto remote = remoteAt(address, port);
        Network::ProxySettingsLocal noProxy;
        QCOMPARE(network.ConnectSSL(remote, noProxy, TestWaits::kAnswerMs), result);
        QCOMPARE(network.isConnected(), result == Network::Ok);
        // Rows with a refused peer end here, as there is no link to send anything on.
        if (result != Network::Ok)
            return;

        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));
        // Framing on TLS is the same as on plain TCP, in both directions: a0 01 arrives as 02 00
        // a0 01, and the peer's 01 00 ee is read as the single byte ee.
        QCOMPARE(network.WriteTCPData("\xa0\x01", false), short(2));
        QVERIFY(peer.waitForReceived(4, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), QByteArray::fromHex("0200a001"));
        peer.sendRaw(QByteArray::fromHex("0100ee"));
        QByteArray packet;
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kAnswerMs), short(1));
        QCOMPARE(packet, QByteArray("\xee"));
    }

    // Probes often have no clock: a pinned certificate outside its dates still opens, and says
    // so once.
    void expiredPinnedCertificateOpensWithAWarning()
    {
        LoopbackPeer peer;
        const QString address = QStringLiteral("127.0.0.1");
        const quint16 port = peer.listenTcp(QHostAddress(address),
                                            m_certificates.expiredServerConfiguration());
        QVERIFY(port != 0);
        Network network;
        // The CA file's name and contents stay empty, so the pin alone has to open the link.
        network.setTlsTrustAnchors({QString(), m_certificates.expiredServerFingerprint(), {}});
        auto remote = remoteAt(address, port);
        Network::ProxySettingsLocal noProxy;
        // The dates are the ones create() passes to the tool for expired.pem. The test fails if
        // this exact text does not appear.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("TLS peer 127.0.0.1:%1: its pinned "
                                                       "certificate is valid from "
                                                       "2020-01-01T00:00:00Z to "
                                                       "2020-01-02T00:00:00Z only; the link "
                                                       "opens because the pin matches")
                                                .arg(port)));
        // The expected warning is matched first and is used up by one match. Any further warning,
        // a second copy of the same one included, fails the test.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        QCOMPARE(network.ConnectSSL(remote, noProxy, TestWaits::kAnswerMs), short(Network::Ok));
        QVERIFY(network.isConnected());
    }

    // What a peer can make the link hold is bounded: no packet longer than the link carries, and
    // no more than 1 MiB of unread packets whatever their size.
    void peerCannotMakeTheLinkHoldWithoutBound_data()
    {
        QTest::addColumn<int>("maxPacketSize");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("reason");
        // Each of these frames is within its row's limit of 65535 bytes. Twenty of them make 20 x
        // 65537 = 1310740 bytes, more than the 1048576 of 1 MiB, so here it is the total that
        // drops the link.
        const QByteArray big = TcpPacketFramer::frame(QByteArray(0xFFFF, '\x5a'));
        QTest::newRow("frame longer than any packet of the link")
                << 1400 << TcpPacketFramer::frame(QByteArray(1401, '\x5a'))
                << "sent a packet longer than 1400 bytes";
        QTest::newRow("flood of large frames")
                << 0xFFFF << big.repeated(20) << "sends more than is read";
    }
    void peerCannotMakeTheLinkHoldWithoutBound()
    {
        QFETCH(int, maxPacketSize);
        QFETCH(QByteArray, sent);
        QFETCH(QString, reason);
        LoopbackPeer peer;
        Network network;
        network.setMaxPacketSize(maxPacketSize);
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Peer 127.0.0.1:\\d+ %1; link "
                                                               "dropped$")
                                                        .arg(reason)));
        peer.sendRaw(sent);
        // Nothing has been read up to here: the link has to notice the excess by itself, without a
        // read call to prompt it.
        QTRY_VERIFY_WITH_TIMEOUT(!network.isConnected(), TestWaits::kAnswerMs);
        QByteArray packet;
        // The read gives -1 even in the flood row, where whole packets had arrived before the
        // drop. A close by the peer is different: what came before it can still be read.
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kSilenceMs), short(-1));
    }

    // Packets nobody read are dropped at once; a packet still arriving is kept.
    void discardDropsWhatArrivedAndKeepsWhatIsArriving()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));
        // Two whole packets, aa and bb, then a header that announces 2 bytes with only cc behind
        // it. fromHex() skips the spaces.
        peer.sendRaw(QByteArray::fromHex("0100aa 0100bb 0200cc"));
        int dropped = 0;
        // The bytes may arrive in portions, so the counts of repeated discards are added up. The
        // macro can evaluate the expression again after it has come true; that does no harm, as a
        // discard that finds no whole packet adds 0.
        QTRY_VERIFY_WITH_TIMEOUT((dropped += network.DiscardTCPData()) >= 2, TestWaits::kAnswerMs);
        QCOMPARE(dropped, 2);
        QByteArray packet;
        // The unfinished packet does not count as one, so the read times out. It must leave cc in
        // place, because dd completes the packet to ccdd.
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kSilenceMs), short(0));
        peer.sendRaw(QByteArray::fromHex("dd"));
        QCOMPARE(network.ReadTCPData(packet, 0, TestWaits::kAnswerMs), short(2));
        QCOMPARE(packet, QByteArray::fromHex("ccdd"));
        QVERIFY(network.isConnected());
    }

    void tlsGoesThroughTheConfiguredProxy()
    {
        LoopbackPeer peer;
        const quint16 port = peer.listenTcp(QHostAddress(QStringLiteral("127.0.0.1")),
                                            m_certificates.serverConfiguration());
        // The proxy sits on an address of its own, apart from the peer's, and relays to whatever
        // host and port the request names.
        const quint16 proxyPort = peer.listenProxy(QHostAddress(QStringLiteral("127.0.0.3")));
        Network network;
        network.setTlsTrustAnchors(TestCertificates::caAnchors(m_certificates.caFile()));
        auto remote = remoteAt(QStringLiteral("127.0.0.1"), port);
        Network::ProxySettingsLocal proxy;
        proxy.host = QStringLiteral("127.0.0.3");
        proxy.port = proxyPort;
        proxy.user = QStringLiteral("probeuser");
        proxy.password = QStringLiteral("s3cret");
        proxy.flag = 1;

        QCOMPARE(network.ConnectSSL(remote, proxy, TestWaits::kAnswerMs), short(Network::Ok));
        // The request names the peer's address and port, which shows that the connection was made
        // through the proxy and not directly.
        QVERIFY(peer.proxyRequest().startsWith(
                QStringLiteral("CONNECT 127.0.0.1:%1 ").arg(port).toLatin1()));
        // The relay carries the TLS stream to the peer, where the one byte comes out framed as 01
        // 00 01.
        QCOMPARE(network.WriteTCPData("\x01", false), short(1));
        QVERIFY(peer.waitForReceived(3, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), QByteArray::fromHex("010001"));
    }

    void plainLinkIgnoresApplicationProxy()
    {
        LoopbackPeer peer;
        const quint16 port = peer.listenTcp(QHostAddress(QStringLiteral("127.0.0.1")));
        const quint16 proxyPort = peer.listenProxy(QHostAddress(QStringLiteral("127.0.0.3")));
        const QNetworkProxy before = QNetworkProxy::applicationProxy();
        // This setting is global to the process. The proxy really listens, so a link that followed
        // the setting would connect through it and leave a request behind.
        QNetworkProxy::setApplicationProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.3"), proxyPort));

        Network network;
        auto remote = remoteAt(QStringLiteral("127.0.0.1"), port);
        const short result = network.Connect(remote, TestWaits::kAnswerMs);
        // Put back before the result is checked: a failing QCOMPARE returns at once and would
        // leave the proxy set for the tests that follow.
        QNetworkProxy::setApplicationProxy(before);
        QCOMPARE(result, short(Network::Ok));
        QVERIFY(peer.waitForClient(TestWaits::kAnswerMs));
        QVERIFY(peer.proxyRequest().isEmpty());
    }

    void udpRoundTrip()
    {
        LoopbackPeer peer;
        const quint16 echoPort = peer.listenUdpEcho(QHostAddress(QStringLiteral("127.0.0.2")));
        Network network;
        // Port 0 asks for any free port, whose number udpLocalPort() then tells. For this call a
        // result of 0 means success.
        QCOMPARE(network.OpenUDPSocket(0), 0u);
        QVERIFY(network.udpLocalPort() != 0);

        const uchar request[] = {0xA0, 0x01, 0x01, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x45};
        QCOMPARE(network.WriteUDPData(request, sizeof request,
                                      Network::IpAddress(0x7F000002, echoPort)),
                 short(Network::Ok));
        uchar buffer[1024] = {};
        Network::IpAddress sender;
        // The 9 bytes sent and the 5 of the echo's prefix make 14. A datagram keeps its own
        // borders, so there is no length header as on TCP.
        QCOMPARE(network.ReadUDPData(buffer, sizeof buffer, TestWaits::kAnswerMs, sender), 14u);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 14),
                 QByteArray("echo:") + QByteArray(reinterpret_cast<const char *>(request), 9));
        QCOMPARE(sender, Network::IpAddress(0x7F000002, echoPort));

        // A datagram longer than the buffer hands over only what fits.
        QCOMPARE(network.WriteUDPData(request, sizeof request,
                                      Network::IpAddress(0x7F000002, echoPort)),
                 short(Network::Ok));
        QCOMPARE(network.ReadUDPData(buffer, 3, TestWaits::kAnswerMs, sender), 3u);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 3), QByteArray("ech"));

        // The 11 bytes that did not fit above are gone, not kept for the next read. This read
        // times out, and `sender` is cleared instead of still naming the last datagram's source.
        QCOMPARE(network.ReadUDPData(buffer, sizeof buffer, TestWaits::kSilenceMs, sender), 0u);
        QVERIFY(sender.isNull());
        QCOMPARE(network.CloseUDPSocket(), 0u);
        QCOMPARE(network.udpLocalPort(), quint16(0));
    }

    void udpFailures()
    {
        Network network;
        const uchar request[] = {0xA0};
        // No socket has been opened yet, so even a valid target gives NotOpen.
        QCOMPARE(network.WriteUDPData(request, 1, Network::IpAddress(0x7F000002, 49001)),
                 short(Network::NotOpen));

        QUdpSocket holder;
        // Takes a port on all IPv4 addresses, so that opening the same one through the library
        // must fail with a code other than 0.
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        QVERIFY(network.OpenUDPSocket(holder.localPort()) != 0u);

        // The failed attempt must not spoil the object for another one. With a socket open, the
        // two refusals below come from the target: first a null address, then one without a port.
        QCOMPARE(network.OpenUDPSocket(0), 0u);
        QCOMPARE(network.WriteUDPData(request, 1, Network::IpAddress()),
                 short(Network::InvalidArgument));
        QCOMPARE(network.WriteUDPData(request, 1, Network::IpAddress(0x7F000002, 0)),
                 short(Network::InvalidArgument));
    }

    void packetsLeaveInTheOrderTheyWereWritten()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));

        QByteArray expected;
        for (int i = 0; i < 300; ++i) {
            // Sizes stay within 1 to 1400 and jump about: i = 37 gives 1370 bytes, i = 38 gives 7.
            // The fill byte is i cut to 8 bits, so neighbours that swapped places show in the
            // stream.
            const QByteArray packet(1 + (i * 37) % 1400, char(i));
            QCOMPARE(network.WriteTCPData(packet, false), short(packet.size()));
            expected += TcpPacketFramer::frame(packet);
        }
        QVERIFY(peer.waitForReceived(expected.size(), TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), expected);
    }

    // A peer that reads nothing for a while makes the system refuse bytes: the packets then wait
    // in the library, and those written after them still follow them once the peer reads.
    void packetsKeepTheirOrderWhenThePeerFallsBehind()
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        // A small receive window on the accepted connection, so that little fits in the system.
        const int window = 4096;
        // An accepted connection takes its buffer size from the listening socket, and the window
        // is settled while the connection is set up, so this has to come before Connect().
        QCOMPARE(::setsockopt(int(server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &window,
                              sizeof window),
                 0);
        Network network;
        // Long enough for a write to wait out the peer's silence; with a short limit the writer
        // would fail before the reading starts.
        network.setWriteTimeout(TestWaits::kAnswerMs);
        auto remote = remoteAt(QStringLiteral("127.0.0.1"), server.serverPort());
        QCOMPARE(network.Connect(remote, TestWaits::kAnswerMs), short(Network::Ok));

        // More than the system's largest send buffer and the library's backlog together.
        QByteArray expected;
        QList<QByteArray> packets;
        for (int i = 0; i < 6000; ++i) {
            // Sizes run from 1000 to 1399 and each occurs 15 times. With 2 header bytes per packet
            // the stream has 6000 x 1199.5 + 12000 = 7209000 bytes.
            QByteArray packet(1000 + (i * 53) % 400, char(i));
            packets.append(packet);
            expected += TcpPacketFramer::frame(packet);
        }
        // Counts packet bytes without headers. It only tells whether the writer is getting on, so
        // it is not compared with the stream's size.
        std::atomic<qsizetype> handedOver{0};
        std::atomic<bool> failed{false};
        // The writing needs a thread of its own: it blocks once the buffers are full, and this
        // thread has to do the reading that frees them.
        std::unique_ptr<QThread> writer(QThread::create([&] {
            for (const QByteArray &packet : packets) {
                if (network.WriteTCPData(packet, false) != short(packet.size())) {
                    failed = true;
                    return;
                }
                handedOver += packet.size();
            }
        }));
        writer->start();
        QVERIFY(server.waitForNewConnection(TestWaits::kAnswerMs));
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        // The peer reads once the writer waits for room (or is done).
        for (qsizetype seen = -1; seen != handedOver.load() && !writer->isFinished();) {
            // Two equal readings 50 ms apart are taken as a sign that the writer is stuck. The
            // start value of -1 equals no count, so at least one pause is made unless the writer
            // has already finished.
            seen = handedOver.load();
            QThread::msleep(50);
        }
        QByteArray received;
        // waitForReadyRead() needs no event loop. It gives up when nothing more comes in time, and
        // the size check below then shows how much is missing.
        while (received.size() < expected.size() && client->waitForReadyRead(TestWaits::kAnswerMs))
            received += client->readAll();
        QVERIFY(writer->wait(TestWaits::kAnswerMs));
        QVERIFY(!failed.load());
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
    }

    void packetWrittenBeforeDisconnectStillLeaves()
    {
        LoopbackPeer first;
        LoopbackPeer second;
        const quint16 firstPort = first.listenTcp(QHostAddress(QStringLiteral("127.0.0.1")));
        const quint16 secondPort = second.listenTcp(QHostAddress(QStringLiteral("127.0.0.2")));
        Network network;
        auto remote = remoteAt(QStringLiteral("127.0.0.1"), firstPort);
        QCOMPARE(network.Connect(remote, TestWaits::kAnswerMs), short(Network::Ok));
        // The probe reset: written with the flag set, then the link is closed at once.
        QCOMPARE(network.WriteTCPData("\xa0\x07", true), short(2));
        // Closing must let the packet out first: the peer has to get all four bytes, header
        // included.
        QCOMPARE(network.Disconnect(), short(Network::Ok));
        QVERIFY(first.waitForReceived(4, TestWaits::kAnswerMs));
        QCOMPARE(first.received(), QByteArray::fromHex("0200a007"));

        // A packet written just before a new connect belongs to the old link.
        QCOMPARE(network.Connect(remote, TestWaits::kAnswerMs), short(Network::Ok));
        QCOMPARE(network.WriteTCPData("\x01", false), short(1));
        auto other = remoteAt(QStringLiteral("127.0.0.2"), secondPort);
        // Connecting while a link is open replaces that link. The packet 01 has to go to the first
        // peer and must not turn up on the new link.
        QCOMPARE(network.Connect(other, TestWaits::kAnswerMs), short(Network::Ok));
        QCOMPARE(network.WriteTCPData("\x02", false), short(1));
        QVERIFY(second.waitForReceived(3, TestWaits::kAnswerMs));
        QCOMPARE(second.received(), QByteArray::fromHex("010002"));
        // The first peer goes on filling one buffer over its two connections: 4 bytes from the
        // earlier one and 3 from the later make 7.
        QVERIFY(first.waitForReceived(7, TestWaits::kAnswerMs));
        QCOMPARE(first.received(), QByteArray::fromHex("0200a007010001"));
    }

    void packetWrittenBeforeTheLibraryGoesStillLeaves_data()
    {
        QTest::addColumn<bool>("disconnectFirst");
        QTest::newRow("disconnect, then destroy") << true;
        QTest::newRow("destroy while connected") << false;
    }
    void packetWrittenBeforeTheLibraryGoesStillLeaves()
    {
        // The engine's last act on a probe may be the reset packet, right before it shuts down.
        QFETCH(bool, disconnectFirst);
        LoopbackPeer peer;
        {
            // The inner scope destroys the library object before the peer is asked what arrived.
            // Its destructor must therefore see the 1000 bytes and their header out, with or
            // without a Disconnect() before it.
            Network network;
            QCOMPARE(connectToPeer(peer, network), short(Network::Ok));
            QCOMPARE(network.WriteTCPData(QByteArray(1000, '\x07'), true), short(1000));
            if (disconnectFirst)
                QCOMPARE(network.Disconnect(), short(Network::Ok));
        }
        QVERIFY(peer.waitForReceived(1002, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), TcpPacketFramer::frame(QByteArray(1000, '\x07')));
    }

    void peerThatStopsReadingFailsTheWriteAfterItsTimeOut()
    {
        // Nobody takes the bytes off this server's connection: the kernel's buffers fill, then
        // the library's own backlog.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        Network network;
        // This limit is meant to run out: when no buffer has room left, the write gives up after
        // it and the loop below ends.
        network.setWriteTimeout(TestWaits::kSilenceMs);
        auto remote = remoteAt(QStringLiteral("127.0.0.1"), server.serverPort());
        // The kernel completes the handshake for a listening socket, so Connect() succeeds
        // although no code here takes the connection.
        QCOMPARE(network.Connect(remote, TestWaits::kAnswerMs), short(Network::Ok));

        const QByteArray packet(1400, '\x5a');
        constexpr int kEnoughToFillEveryBuffer = 200000; // 280 MB
        int written = 0;
        while (written < kEnoughToFillEveryBuffer && network.WriteTCPData(packet, false) > 0)
            ++written;
        // Stopping short of the bound means that a write failed. The bound only keeps the loop
        // from running on if none ever does.
        QVERIFY(written < kEnoughToFillEveryBuffer);
        // A write that timed out is not a lost link: the peer is slow, not gone.
        QVERIFY(network.isConnected());
    }

    void writersOnSeveralThreadsNeverInterleave()
    {
        LoopbackPeer peer;
        Network network;
        QCOMPARE(connectToPeer(peer, network), short(Network::Ok));

        constexpr int kThreads = 4;
        constexpr int kPackets = 50;
        // A set, because the order in which packets of different threads reach the stream is open.
        QSet<QByteArray> expected;
        qsizetype total = 0;
        std::vector<std::unique_ptr<QThread>> writers;
        for (int t = 0; t < kThreads; ++t) {
            QList<QByteArray> packets;
            for (int i = 0; i < kPackets; ++i) {
                // The first byte holds the packet's number and the others the thread's letter, so
                // all 200 packets differ. For t = 2 and i = 10 it is 505 bytes: the number 10,
                // then 504 times the letter C.
                QByteArray packet(1 + (t * 97 + i * 31) % 1400, char('A' + t));
                packet[0] = char(i);
                packets.append(packet);
                expected.insert(packet);
                total += TcpPacketFramer::kHeaderSize + packet.size();
            }
            // The list is copied into the lambda, since the loop's own is gone after each pass.
            // `network` is shared by reference: the threads must compete for the same link.
            writers.emplace_back(QThread::create([&network, packets] {
                for (const QByteArray &packet : packets)
                    network.WriteTCPData(packet, false);
            }));
        }
        for (auto &writer : writers)
            writer->start();
        for (auto &writer : writers)
            QVERIFY(writer->wait(TestWaits::kAnswerMs));

        // `total` includes the headers, so the stream is taken apart only after the last byte is
        // in.
        QVERIFY(peer.waitForReceived(total, TestWaits::kAnswerMs));
        // Splits the stream by its length headers. Had two writes mixed, a header would be read
        // from the wrong place and the packets found would not match the set.
        TcpPacketFramer framer;
        framer.append(peer.received());
        QSet<QByteArray> seen;
        while (framer.hasPacket())
            seen.insert(framer.takePacket());
        QCOMPARE(seen, expected);
    }

private:
    // Lives as long as the test object, because the TLS tests read their files from its temporary
    // directory.
    TestCertificates m_certificates;
};

// Supplies main() with a QCoreApplication, so no display is needed. The .moc file has to be
// included after it because a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestNetwork)
#include "tst_network.moc"
