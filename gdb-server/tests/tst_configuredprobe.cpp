// The probe the server configuration names, found by a scan of the scripted engine and selected
// as the control protocol selects a scanned probe; what is refused and reported instead.

#include "server/configuredprobe.h"
#include "fakeengine.h"
#include "link/records/progdevicelistitem.h"
#include "link/records/tselecteddevice.h"
#include "server/serverconfiguration.h"

#include <QtTest>

#include <cstring>

namespace {

// The answer of the probe "SN-0001" to a scan, from `ip`, with its ports when they are given.
ProgDeviceListItem answerFrom(uint32_t ip, uint16_t udpPort = 0, uint16_t debugPort = 0)
{
    TScanInfo scan{};
    scan.productId = 0x5E8B;
    std::memcpy(scan.serialNumber, "SN-0001", 7);
    std::memcpy(scan.deviceName, "BT-PROBE", 8);
    ProgDeviceListItem answer(scan);
    answer.setIp(ip);
    if (udpPort != 0)
        answer.setPorts(udpPort, debugPort);
    return answer;
}

} // namespace

class TestConfiguredProbe : public QObject
{
    Q_OBJECT

private slots:
    void selectsTheNamedProbe_data();
    void selectsTheNamedProbe();
    void onlyAnswersFromTheConfiguredPortCount_data();
    void onlyAnswersFromTheConfiguredPortCount();
    void failedScanGivesTheEngineReason();
};

void TestConfiguredProbe::selectsTheNamedProbe_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("serial");
    QTest::addColumn<int>("scanStatus");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error"); // empty: the probe is selected (or none is configured)
    QTest::addColumn<QString>("chosen"); // how the selected probe is named

    const QStringList selected{"ConfigureCommunication(1,3,0)", "SelectScannedDevice(*,[4])"};
    const QString atAddress = "BT-PROBE, serial SN-0001, at 127.0.0.2";
    QTest::newRow("none configured")
            << QString() << QString() << 0 << QStringList() << QString() << QString();
    QTest::newRow("address answering discovery")
            << "127.0.0.2" << QString() << 0 << QStringList{"ScanDevices(*,1,24203)"} + selected
            << QString() << atAddress;
    QTest::newRow("address with its ports, asked directly")
            << "127.0.0.2:49001:49012" << QString() << 0
            << QStringList{"ConfigureCommunication(1,0,127.0.0.2:49001:49012)",
                           "ConfigureCommunication(1,4,1)", "ScanDevices(*,1,24203)",
                           "ConfigureCommunication(1,4,0)"}
                    + selected
            << QString() << atAddress;
    QTest::newRow("serial over USB")
            << QString() << "SN-0001" << 0 << QStringList{"ScanDevices(*,0,24203)"} + selected
            << QString() << "BT-PROBE, serial SN-0001";
    QTest::newRow("address of no probe")
            << "127.0.0.9" << QString() << 0 << QStringList{"ScanDevices(*,1,24203)"}
            << "no probe 127.0.0.9 was found" << QString();
    QTest::newRow("scan fails") << "127.0.0.2" << QString() << 34
                                << QStringList{"ScanDevices(*,1,24203)"}
                                << "the scan failed (34: " << QString();
    QTest::newRow("no address") << "probe.local" << QString() << 0 << QStringList()
                                << "Probe/Address \"probe.local\" is no probe address" << QString();
    QTest::newRow("port out of range") << "127.0.0.2:70000" << QString() << 0 << QStringList()
                                       << "is no probe address" << QString();
    QTest::newRow("debug port out of range")
            << "127.0.0.2:49001:114538" << QString() << 0 << QStringList()
            << "Probe/Address \"127.0.0.2:49001:114538\" is no probe address" << QString();
    // Only four decimal numbers name an IPv4 address; a short or single-number form would be
    // read as another address than the text seems to say.
    for (const char *address : {"2130706434", "127.2", "0x7f.0.0.2", "127.0.0.02"})
        QTest::newRow(qPrintable(QStringLiteral("address %1").arg(address)))
                << address << QString() << 0 << QStringList()
                << QStringLiteral("Probe/Address \"%1\" is no probe address").arg(address)
                << QString();
}

void TestConfiguredProbe::selectsTheNamedProbe()
{
    QFETCH(QString, address);
    QFETCH(QString, serial);
    QFETCH(int, scanStatus);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);
    QFETCH(QString, chosen);

    FakeEngine engine;
    const ProgDeviceListItem other = answerFrom(0x7F000003);
    const ProgDeviceListItem probe = answerFrom(0x7F000002, 49001, 49012);
    engine.setScanResult(serial.isEmpty() ? QList{other, probe} : QList{probe});
    engine.setStatus("ScanDevices", scanStatus);

    ServerConfiguration &configuration = ServerConfiguration::instance();
    configuration.probeAddress = address;
    configuration.probeSerial = serial;
    QString cause;
    QString named;
    QCOMPARE(ConfiguredProbe::select(&engine, configuration, &cause, &named), error.isEmpty());
    QVERIFY2(cause.contains(error), qPrintable(cause));
    QCOMPARE(named, chosen);
    QCOMPARE(engine.describedCalls(), calls);
    if (calls.contains("SelectScannedDevice(*,[4])")) {
        QCOMPARE(engine.selectedDevice().ipAddress, 0x7F000002u);
        QCOMPARE(engine.selectedDevice().debugPort, uint16_t(49012));
    }
}

// The scan lists a copy of the probe's answer from another port of the probe's host before the
// probe's own. An address with its ports is the probe's alone; an address without them, answered
// from two ports, names no one probe.
void TestConfiguredProbe::onlyAnswersFromTheConfiguredPortCount_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("error"); // empty: the probe is selected
    QTest::newRow("address with its ports") << "127.0.0.2:49001:49012" << QString();
    QTest::newRow("address and UDP port") << "127.0.0.2:49001" << QString();
    QTest::newRow("address alone")
            << "127.0.0.2"
            << "2 probes answer as Probe/Address 127.0.0.2, at 127.0.0.2:40001:49002 and "
               "127.0.0.2:49001:49012: name one with its ports";
}

void TestConfiguredProbe::onlyAnswersFromTheConfiguredPortCount()
{
    QFETCH(QString, address);
    QFETCH(QString, error);

    FakeEngine engine;
    engine.setScanResult(
            {answerFrom(0x7F000002, 40001, 49002), answerFrom(0x7F000002, 49001, 49012)});

    ServerConfiguration &configuration = ServerConfiguration::instance();
    configuration.probeAddress = address;
    configuration.probeSerial.clear();
    QString cause;
    QCOMPARE(ConfiguredProbe::select(&engine, configuration, &cause), error.isEmpty());
    QCOMPARE(cause, error);
    if (error.isEmpty()) {
        QCOMPARE(engine.selectedDevice().configurationPort, uint16_t(49001));
        QCOMPARE(engine.selectedDevice().debugPort, uint16_t(49012));
    } else {
        QVERIFY(!engine.describedCalls().contains("SelectScannedDevice(*,[4])"));
    }
}

// A scan that could not look says why, in the engine's words.
void TestConfiguredProbe::failedScanGivesTheEngineReason()
{
    FakeEngine engine;
    engine.setStatus("ScanDevices", 34);
    const QString reason = QStringLiteral("The discovery port 40003 cannot be bound");
    engine.setProblem("ScanDevices", reason);
    ServerConfiguration &configuration = ServerConfiguration::instance();
    configuration.probeAddress = QStringLiteral("127.0.0.2:49001:49012");
    configuration.probeSerial.clear();
    QString cause;
    QVERIFY(!ConfiguredProbe::select(&engine, configuration, &cause));
    QVERIFY2(cause.startsWith(
                     QStringLiteral("no probe 127.0.0.2:49001:49012: the scan failed (34: "))
                     && cause.endsWith(QStringLiteral("): ") + reason),
             qPrintable(cause));
}

QTEST_GUILESS_MAIN(TestConfiguredProbe)
#include "tst_configuredprobe.moc"
