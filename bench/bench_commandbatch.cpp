// Commands per second through the packet layer against the simulated probe on loopback, with a
// fixed reply latency on the probe: pipelined batches (window + 1 packets in flight) against one
// command at a time.
//
// Usage: bench-commandbatch [latency ms = 1] [commands = 2000]

#include "link/packets/controlpacketlayer.h"
#include "link/transport/networkcontroller.h"
#include "link/protocol/protocolreset.h"

#include "simnetworkhost.h"
#include "simnetworkprobe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <functional>

namespace {

constexpr int kDefaultLatencyMs = 1;
constexpr int kDefaultCommands = 2000;
// Commands per batch in the pipelined run; the window, not the batch, bounds what is in flight.
constexpr int kBatchLength = 100;

QList<QSharedPointer<ProtocolCommand>> resets(int count)
{
    QList<QSharedPointer<ProtocolCommand>> commands;
    for (int i = 0; i < count; ++i)
        commands << QSharedPointer<ProtocolReset>::create(uint8_t(i & 1));
    return commands;
}

// Runs `commands` commands in batches of `batchLength`; returns commands per second, or -1 when a
// batch failed.
double commandsPerSecond(ControlPacketLayer &layer, int commands, int batchLength)
{
    QElapsedTimer clock;
    clock.start();
    for (int sent = 0; sent < commands; sent += batchLength) {
        QList<QSharedPointer<ProtocolCommand>> batch = resets(qMin(batchLength, commands - sent));
        if (layer.transferCommands(batch) != 0)
            return -1;
    }
    const qint64 elapsedNs = qMax<qint64>(clock.nsecsElapsed(), 1);
    return commands * 1e9 / double(elapsedNs);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int latencyMs = arguments.size() > 1 ? arguments.at(1).toInt() : kDefaultLatencyMs;
    const int commands = arguments.size() > 2 ? arguments.at(2).toInt() : kDefaultCommands;
    QTextStream out(stdout);

    SimNetworkHost host;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    QString error;
    SimNetworkProbe *probe = host.startProbe(SimProbeSettings(), endpoint, &error);
    if (!probe) {
        out << "simulated probe did not start: " << error << Qt::endl;
        return 1;
    }
    probe->setReplyLatencyMs(latencyMs);

    NetworkController link;
    TSelectedDevice device;
    device.linkType = COMMUNICATION_NETWORK;
    device.ipAddress = probe->address().toIPv4Address();
    device.configurationPort = probe->configurationPort();
    device.debugPort = probe->debugPort();
    if (!link.open(device, OPERATION_DEBUG_LINK)) {
        out << "could not open the link to the simulated probe" << Qt::endl;
        return 1;
    }
    ControlPacketLayer layer(link);

    const double pipelined = commandsPerSecond(layer, commands, kBatchLength);
    // One command per batch: the host waits for each reply before it sends the next command.
    const double oneAtATime = commandsPerSecond(layer, qMax(1, commands / 5), 1);
    link.close();
    host.stopProbe(probe);
    if (pipelined < 0 || oneAtATime < 0) {
        out << "a batch failed" << Qt::endl;
        return 1;
    }

    out << "reply latency " << latencyMs << " ms, window " << link.getWindow() << Qt::endl;
    out << QStringLiteral("pipelined (%1 per batch): %2 commands/s")
                    .arg(kBatchLength)
                    .arg(pipelined, 0, 'f', 0)
        << Qt::endl;
    out << QStringLiteral("one at a time:            %1 commands/s").arg(oneAtATime, 0, 'f', 0)
        << Qt::endl;
    out << QStringLiteral("speed-up: %1x").arg(pipelined / oneAtATime, 0, 'f', 1) << Qt::endl;
    return 0;
}
