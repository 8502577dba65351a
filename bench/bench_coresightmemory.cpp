// Target RAM throughput of the CoreSight driver against the simulated probe and Cortex-M part on
// loopback, with a fixed reply latency on the probe: blocks of random bytes written and read back
// at several latencies. Figures per run, from the simulated probe's packet log:
// - requests per KiB: link packets the probe received;
// - round trips per KiB: the longest chain of request, reply, request sent after that reply, ...
//   in the log (a request counts one more than the latest reply that left before it arrived),
//   so the run lasted at least that many reply latencies; with no latency replies leave at once
//   and the figure only bounds the chain from above;
// - share of the link limit: the rate against what the link carries when every round trip moves
//   a full window (window + 1 packets in flight) of DAP_TransferBlock packets.
//
// Usage: bench-coresightmemory [latencies in ms = 0,1,5] [sizes in KiB = 64,1024]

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

#include <functional>

namespace {

constexpr quint32 kRam = 0x20000000;
constexpr int kMaxKiB = 1024;
// Enough RAM on the simulated part for the largest run.
constexpr quint32 kRamSize = kMaxKiB * 1024;
// Link packet bytes a DAP_TransferBlock packet spends outside its words: lead byte, id, DAP
// index, u16 count, request byte.
constexpr int kBlockPacketOverhead = 6;

struct Run
{
    int status = 0;
    double kibPerSecond = 0;
    int requests = 0;
    int roundTrips = 0;
};

// The longest request-reply chain of the log; replies leave in request order, one per request.
int roundTrips(const QList<SimPacketLogEntry> &entries)
{
    QList<int> depthOfRequest;
    int repliesOut = 0;
    int longest = 0;
    for (const SimPacketLogEntry &entry : entries) {
        if (entry.direction == SimDirection::In) {
            const int after = repliesOut > 0 ? depthOfRequest.value(repliesOut - 1) : 0;
            depthOfRequest << after + 1;
            longest = qMax(longest, after + 1);
        } else if (entry.direction == SimDirection::Out) {
            ++repliesOut;
        }
    }
    return longest;
}

QList<int> numbers(const QString &text)
{
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        values << part.toInt();
    return values;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    const QStringList arguments = application.arguments();
    const QList<int> latencies = numbers(arguments.value(1, QStringLiteral("0,1,5")));
    const QList<int> sizes = numbers(arguments.value(2, QStringLiteral("64,1024")));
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

    const int wordsPerPacket = (link.getPacketSize() - kBlockPacketOverhead) / 4;
    // The packet sender keeps the window plus the packet being sent in flight.
    const int inFlight = link.getWindow() + 1;
    out << QStringLiteral("link packet %1 bytes, %2 packets in flight, %3 data bytes per block "
                          "packet, TAR boundary %4 bytes")
                    .arg(link.getPacketSize())
                    .arg(inFlight)
                    .arg(wordsPerPacket * 4)
                    .arg(coresight.core(0)->tarBoundary())
        << Qt::endl;
    out << "| operation | latency | KiB/s | requests/KiB | round trips/KiB | share of link limit |"
        << Qt::endl
        << "|---|---|---|---|---|---|" << Qt::endl;

    auto measure = [&](const std::function<int()> &operation) {
        Run run;
        probe->packetLog().clear();
        QElapsedTimer clock;
        clock.start();
        run.status = operation();
        const qint64 ns = qMax<qint64>(clock.nsecsElapsed(), 1);
        run.kibPerSecond = 1e9 / double(ns);
        const QList<SimPacketLogEntry> entries = probe->packetLog().entries();
        for (const SimPacketLogEntry &entry : entries)
            run.requests += entry.direction == SimDirection::In ? 1 : 0;
        run.roundTrips = roundTrips(entries);
        return run;
    };

    bool failed = false;
    for (const int latencyMs : latencies) {
        probe->setReplyLatencyMs(latencyMs);
        const double limit
                = latencyMs > 0 ? inFlight * wordsPerPacket * 4 / 1024.0 * 1000.0 / latencyMs : 0;
        for (const int requestedKib : sizes) {
            const int kib = qBound(1, requestedKib, kMaxKiB);
            const quint32 bytes = quint32(kib) * 1024;
            QByteArray data(int(bytes), '\0');
            for (char &b : data)
                b = char(QRandomGenerator::global()->bounded(256));
            QByteArray readBack(int(bytes), '\0');
            Run write = measure([&] {
                return coresight.writeMemoryStatus(
                        kRam, bytes, reinterpret_cast<const uint8_t *>(data.constData()));
            });
            Run read = measure([&] {
                return coresight.readMemoryStatus(kRam, bytes,
                                                  reinterpret_cast<uint8_t *>(readBack.data()));
            });
            const auto row = [&](const char *what, Run &run) {
                run.kibPerSecond *= kib;
                out << QStringLiteral("| %1 %2 KiB | %3 ms | %4 | %5 | %6 | %7 |")
                                .arg(QLatin1String(what))
                                .arg(kib)
                                .arg(latencyMs)
                                .arg(run.kibPerSecond, 0, 'f', 0)
                                .arg(double(run.requests) / kib, 0, 'f', 2)
                                .arg(double(run.roundTrips) / kib, 0, 'f', 3)
                                .arg(limit > 0 ? QStringLiteral("%1 %").arg(
                                             100.0 * run.kibPerSecond / limit, 0, 'f', 0)
                                               : QStringLiteral("-"))
                    << Qt::endl;
            };
            row("write", write);
            row("read ", read);
            if (write.status != 0 || read.status != 0 || readBack != data) {
                out << "transfer failed: write " << write.status << ", read " << read.status
                    << (readBack == data ? "" : ", data differ") << Qt::endl;
                failed = true;
            }
        }
    }
    out << QStringLiteral("link limit: %1 data bytes per round trip")
                    .arg(inFlight * wordsPerPacket * 4)
        << Qt::endl;
    coresight.disconnect();
    link.close();
    host.stopProbe(probe);
    return failed ? 1 : 0;
}
