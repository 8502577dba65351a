#pragma once

// The suite's end-to-end bench: a simulated probe on 127.0.0.2 with a simulated ARM part behind
// ports 1 and 2, the record that selects it in the engine, and the part's memory as the debugger
// reads it.

#include "coresightsimfixture.h"
#include "simproberecord.h"

#include <QByteArray>
#include <QString>

#include <memory>

class SuiteSimulatedArm
{
public:
    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;
    std::shared_ptr<SimArmAdapterCommands> arm;

    // Starts the probe with the part of that name (sim/arm/parts/<part>.json).
    bool start(const QString &part, QString *error)
    {
        SimEndpoint endpoint;
        endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
        endpoint.udpPort = 0;
        endpoint.debugPort = 0;
        probe = host.startProbe(SimProbeSettings(), endpoint, error);
        if (probe)
            arm = SimArmAdapterCommands::install(probe->core(), coresightsim::loadPart(part));
        return probe != nullptr;
    }

    TSelectedDevice record() const
    {
        TSelectedDevice device = recordFor(probe);
        device.productId = kProbeProductId;
        // The name a scan takes from the probe's discovery reply.
        qstrncpy(device.deviceName, SimProbeSettings().deviceName.constData(),
                 sizeof device.deviceName);
        return device;
    }

    QByteArray memory(quint32 address, int length)
    {
        return coresightsim::busBytes(*arm, address, length);
    }
};
