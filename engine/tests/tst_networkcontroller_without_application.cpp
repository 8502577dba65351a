// An outside host program calls the engine's flat functions without any Qt application object:
// the network transport must scan, probe the link state and open a link all the same. The far
// end is a scripted peer on 127.0.0.2 that runs without an application object too.

#include "link/transport/networkcontroller.h"
#include "loopbackpeer.h"
#include "scanreplies.h"
#include "testwaits.h"

#include <QCoreApplication>
#include <QtTest>

namespace {

// A probe free to link, with a one-record feature list.
QByteArray discoveryReply()
{
    ScriptedScanRecord record;
    record.serial = "HOSTLESS";
    record.name = "Hostless probe";
    record.registeredHost = QByteArray(4, '\0');
    record.featureList = QByteArray::fromHex("070000000201"
                                             "02");
    return scriptedScanReply(record);
}

} // namespace

class TestNetworkControllerWithoutApplication : public QObject
{
    Q_OBJECT
private slots:
    void noApplicationObject() { QVERIFY(QCoreApplication::instance() == nullptr); }

    void scanLinkStateAndOpen()
    {
        LoopbackPeer peer;
        const QHostAddress address(QStringLiteral("127.0.0.2"));
        const quint16 udpPort = peer.listenUdpReply(address, discoveryReply());
        const quint16 tcpPort = peer.listenTcp(address);
        QVERIFY(udpPort != 0 && tcpPort != 0);

        NetworkLinkSettings settings;
        settings.broadcastAddress = address.toString();
        settings.probeUdpPort = udpPort;
        settings.defaultDebugPort = tcpPort;
        settings.discoveryLocalPort = 0;
        settings.linkStateLocalPort = 0;
        // The window must outlast the peer's answer on a loaded machine; a link-state answer
        // ends its wait at once, so that wait may be long.
        settings.discoveryIntervalMs = 100;
        settings.scanWindowMs = 1000;
        settings.scanReadTimeoutMs = 100;
        settings.linkStateTimeoutMs = TestWaits::kAnswerMs;
        NetworkController controller(settings);

        QList<ProgDeviceListItem> found;
        QCOMPARE(controller.scan(found, kProbeProductId), 0);
        QCOMPARE(found.size(), 1);
        const ProgDeviceListItem &item = found.at(0);
        QCOMPARE(QByteArray(item.getScanInfo()->serialNumber, 8), QByteArray("HOSTLESS"));
        QCOMPARE(item.getIp(), 0x7F000002u);
        QCOMPARE(item.getPortConfig(), udpPort);
        QCOMPARE(item.getPortDebug(), tcpPort);
        QCOMPARE(item.getTokensFromGroup(HW_TOKEN_GROUP_POWER_MODULE), QByteArray::fromHex("02"));

        TSelectedDevice device;
        device.ipAddress = item.getIp();
        device.configurationPort = item.getPortConfig();
        device.debugPort = item.getPortDebug();
        QCOMPARE(controller.getLinkState(device), DEVICE_LINK_AVAILABLE);
        QCOMPARE(device.signalStrength, int16_t(-59));

        QVERIFY(controller.open(device, OPERATION_DEBUG_LINK));
        QCOMPARE(controller.write(QByteArray::fromHex("0200"), false), 2);
        QVERIFY(peer.waitForReceived(4, TestWaits::kAnswerMs));
        QCOMPARE(peer.received(), QByteArray::fromHex("02000200"));
        peer.sendRaw(QByteArray::fromHex("02000200"));
        QByteArray reply;
        QCOMPARE(controller.read(reply, 2), 2);
        QCOMPARE(reply, QByteArray::fromHex("0200"));
        controller.close();
        QVERIFY(!controller.isOpen());
    }
};

QTEST_APPLESS_MAIN(TestNetworkControllerWithoutApplication)
#include "tst_networkcontroller_without_application.moc"
