// The engine's flat functions may be called by a host program that has no Qt application
// object: the network library must then work all the same.
#include "loopbackpeer.h"
#include "network.h"
#include "networkiothread.h"
#include "testcertificates.h"
#include "testwaits.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThread>
#include <QtTest>

#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Held by the I/O thread only: its end then takes a while after the event loop has stopped.
struct SlowThreadEnd
{
    ~SlowThreadEnd() { QThread::msleep(300); }
};
} // namespace

class TestNetworkWithoutApplication : public QObject
{
    Q_OBJECT
private slots:
    void noApplicationObject() { QVERIFY(QCoreApplication::instance() == nullptr); }

    void tcpAndUdpWork()
    {
        LoopbackPeer peer;
        const quint16 port = peer.listenTcp(QHostAddress(QStringLiteral("127.0.0.1")));
        const quint16 echoPort = peer.listenUdpEcho(QHostAddress(QStringLiteral("127.0.0.2")));

        Network network;
        Network::RemoteAddress remote;
        remote.host = QStringLiteral("127.0.0.1");
        remote.port = port;
        QCOMPARE(network.Connect(remote, 5000), short(Network::Ok));
        QCOMPARE(network.WriteTCPData("\xa0\x01", false), short(2));
        QVERIFY(peer.waitForReceived(4, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), QByteArray::fromHex("0200a001"));
        peer.sendRaw(QByteArray::fromHex("0200a002"));
        QByteArray packet;
        QCOMPARE(network.ReadTCPData(packet, 0, 5000), short(2));
        QCOMPARE(packet, QByteArray::fromHex("a002"));
        QCOMPARE(network.Disconnect(), short(Network::Ok));

        QCOMPARE(network.OpenUDPSocket(0), 0u);
        const uchar ping[] = {0x01, 0x02};
        QCOMPARE(network.WriteUDPData(ping, 2, Network::IpAddress(0x7F000002, echoPort)),
                 short(Network::Ok));
        uchar buffer[64] = {};
        Network::IpAddress sender;
        QCOMPARE(network.ReadUDPData(buffer, sizeof buffer, 5000, sender), 7u);
        QCOMPARE(sender, Network::IpAddress(0x7F000002, echoPort));
        QCOMPARE(network.CloseUDPSocket(), 0u);
    }

    void tlsWorks()
    {
        TestCertificates certificates;
        QVERIFY2(certificates.create(), qPrintable(certificates.error()));
        LoopbackPeer peer;
        const quint16 port = peer.listenTcp(QHostAddress(QStringLiteral("127.0.0.1")),
                                            certificates.serverConfiguration());
        Network network;
        network.setTlsTrustAnchors(TestCertificates::caAnchors(certificates.caFile()));
        Network::RemoteAddress remote;
        remote.host = QStringLiteral("127.0.0.1");
        remote.port = port;
        Network::ProxySettingsLocal noProxy;
        QCOMPARE(network.ConnectSSL(remote, noProxy, 5000), short(Network::Ok));
        QCOMPARE(network.WriteTCPData("\xa0", false), short(1));
        QVERIFY(peer.waitForReceived(3, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), QByteArray::fromHex("0100a0"));
    }

    // The engine may be torn down as the process exits: its I/O thread is gone, to its last
    // thread-exit handler, once stop() returns, or the exit would find that thread's state
    // (Qt's thread data, OpenSSL's) half released.
    void stopReturnsOnceTheThreadIsGone()
    {
        QThread *thread = NetworkIoThread::start(QStringLiteral("Ending"));
        auto *resident = new QObject;
        resident->moveToThread(thread);
        long kernelId = 0;
        QMetaObject::invokeMethod(
                resident,
                [resident, &kernelId] {
                    static thread_local SlowThreadEnd slowEnd;
                    (void)slowEnd;
                    kernelId = long(syscall(SYS_gettid));
                    delete resident;
                },
                Qt::BlockingQueuedConnection);
        QVERIFY(kernelId != 0);
        const QString task = QStringLiteral("/proc/self/task/%1").arg(kernelId);
        QVERIFY(QFileInfo::exists(task));
        NetworkIoThread::stop(thread);
        QVERIFY(!QFileInfo::exists(task));
    }
};

QTEST_APPLESS_MAIN(TestNetworkWithoutApplication)
#include "tst_network_without_application.moc"
