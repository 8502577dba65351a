// Target RAM throughput of the CoreSight driver against the simulated probe and Cortex-M part on
// loopback, with a fixed reply latency on the probe: 64 KiB written and read back, with the link
// packets each direction used beside the count the access pattern implies (per piece inside the
// TAR auto-increment boundary: one DAP_Transfer packet for SELECT, CSW and TAR, then the
// DAP_TransferBlock packets the link packet size allows) and the link's own limit (packets in
// flight x block payload per packet / latency).
//
// Usage: bench-coresightmemory [latency ms = 1] [KiB = 64]

#include "arm/target/armtargetdescription.h"
#include "arm/dap/coresight.h"
#include "link/transport/networkcontroller.h"
#include "logging.h"

#include "simarmadaptercommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simpartdescription.h"
#include "simproberecord.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTextStream>

namespace {

constexpr int kDefaultLatencyMs = 1;
constexpr int kDefaultKiB = 64;
constexpr quint32 kRam = 0x20000000;
// Enough RAM on the simulated part for the largest run.
constexpr quint32 kRamSize = 0x40000;
// Link packet bytes a DAP_TransferBlock packet spends outside its words: lead byte, id, DAP
// index, u16 count, request byte.
constexpr int kBlockPacketOverhead = 6;

struct Run
{
    double kibPerSecond = 0;
    int packets = 0;
};

int impliedPackets(quint32 address, quint32 bytes, quint32 boundary, int wordsPerPacket)
{
    int packets = 0;
    while (bytes > 0) {
        const quint32 piece = qMin(bytes, boundary - address % boundary);
        const int words = int(piece / 4);
        packets += 1 + (words + wordsPerPacket - 1) / wordsPerPacket;
        address += piece;
        bytes -= piece;
    }
    return packets;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    const QStringList arguments = application.arguments();
    const int latencyMs = arguments.size() > 1 ? arguments.at(1).toInt() : kDefaultLatencyMs;
    const int kib = arguments.size() > 2 ? qBound(1, arguments.at(2).toInt(), 200) : kDefaultKiB;
    const quint32 bytes = quint32(kib) * 1024;
    QTextStream out(stdout);

    SimPartDescription part;
    QString error;
    if (!SimPartDescription::fromFile(QStringLiteral(BRISKTAP_SIM_ARM_DATA_DIR "/parts/simcm4.json"),
                                      part, &error)) {
        out << "part: " << error << Qt::endl;
        return 1;
    }
    part.ram.first().size = kRamSize;

    SimNetworkHost host;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    SimNetworkProbe *probe = host.startProbe(SimProbeSettings(), endpoint, &error);
    if (!probe) {
        out << "simulated probe did not start: " << error << Qt::endl;
        return 1;
    }
    SimArmAdapterCommands::install(probe->core(), part);
    probe->setReplyLatencyMs(latencyMs);

    NetworkController link;
    if (!link.open(recordFor(probe), OPERATION_DEBUG_LINK)) {
        out << "could not open the link to the simulated probe" << Qt::endl;
        return 1;
    }

    const QJsonObject information{{QStringLiteral("Core id"), QStringLiteral("0xC24")}};
    Coresight coresight(ArmTargetDescription::fromKeys(
            [&information](const QString &key) { return information.value(key); }));
    coresight.setCommunication(&link);
    coresight.setPort(TargetProtocol::PortSwd);
    if (coresight.connect() != 0) {
        out << "connect failed with " << coresight.getStatus() << Qt::endl;
        return 1;
    }

    QByteArray data(int(bytes), '\0');
    for (char &b : data)
        b = char(QRandomGenerator::global()->bounded(256));
    QByteArray readBack(int(bytes), '\0');

    auto measure = [&](const std::function<int()> &operation, Run &run) {
        probe->packetLog().clear();
        QElapsedTimer clock;
        clock.start();
        const int status = operation();
        const qint64 ns = qMax<qint64>(clock.nsecsElapsed(), 1);
        run.kibPerSecond = double(bytes) / 1024.0 * 1e9 / double(ns);
        run.packets = int(probe->packetLog().packets(SimDirection::In).size());
        return status;
    };
    Run write, read;
    const int written = measure(
            [&] {
                return coresight.writeMemoryStatus(
                        kRam, bytes, reinterpret_cast<const uint8_t *>(data.constData()));
            },
            write);
    const int readStatus = measure(
            [&] {
                return coresight.readMemoryStatus(kRam, bytes,
                                                  reinterpret_cast<uint8_t *>(readBack.data()));
            },
            read);
    const quint32 boundary = coresight.core(0)->tarBoundary();
    coresight.disconnect();
    link.close();
    host.stopProbe(probe);
    if (written != 0 || readStatus != 0 || readBack != data) {
        out << "transfer failed: write " << written << ", read " << readStatus
            << (readBack == data ? "" : ", data differ") << Qt::endl;
        return 1;
    }

    const int wordsPerPacket = (link.getPacketSize() - kBlockPacketOverhead) / 4;
    const int implied = impliedPackets(kRam, bytes, boundary, wordsPerPacket);
    // The packet sender keeps the window plus the packet being sent in flight.
    const int inFlight = link.getWindow() + 1;
    const double limit = latencyMs > 0
            ? inFlight * wordsPerPacket * 4 / 1024.0 * 1000.0 / latencyMs
            : 0;

    out << QStringLiteral("reply latency %1 ms, link packet %2 bytes, %3 packets in flight, "
                          "TAR boundary %4 bytes")
                    .arg(latencyMs)
                    .arg(link.getPacketSize())
                    .arg(inFlight)
                    .arg(boundary)
        << Qt::endl;
    out << QStringLiteral("link limit: %1 KiB/s").arg(limit, 0, 'f', 0) << Qt::endl;
    out << QStringLiteral("write %1 KiB: %2 KiB/s, %3 link packets (implied %4)")
                    .arg(kib)
                    .arg(write.kibPerSecond, 0, 'f', 0)
                    .arg(write.packets)
                    .arg(implied)
        << Qt::endl;
    out << QStringLiteral("read  %1 KiB: %2 KiB/s, %3 link packets (implied %4)")
                    .arg(kib)
                    .arg(read.kibPerSecond, 0, 'f', 0)
                    .arg(read.packets)
                    .arg(implied)
        << Qt::endl;
    return 0;
}
