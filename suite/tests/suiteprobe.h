#pragma once

// One simulated probe on 127.0.0.2 with a Firboard, on ports the system gives, and the engine's
// settings file that reaches it there, for the suite's tests that load the real plug-ins and
// select the probe as a user does.

#include "loopbackhost.h"
#include "simfirboardreading.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"

#include <QByteArray>
#include <QHostAddress>
#include <QSettings>
#include <QString>
#include <QTcpServer>
#include <QUdpSocket>

namespace SuiteProbe {

// The probe `serial`, started in `host`; `engineSettings` is written with its discovery and debug
// ports. Null with `error` said when a port or the probe cannot be had.
inline SimNetworkProbe *startWithFirboard(SimNetworkHost &host, const QByteArray &serial,
                                          const QString &engineSettings, QString *error)
{
    const QHostAddress address(QStringLiteral("127.0.0.2"));
    QUdpSocket freeUdp;
    QTcpServer freeTcp;
    if (!freeUdp.bind(address, 0) || !freeTcp.listen(address, 0)) {
        *error = QStringLiteral("no free port on 127.0.0.2");
        return nullptr;
    }
    SimEndpoint endpoint;
    endpoint.address = address;
    endpoint.udpPort = freeUdp.localPort();
    endpoint.debugPort = freeTcp.serverPort();
    freeUdp.close();
    freeTcp.close();
    SimProbeSettings settings;
    settings.serial = serial;
    SimNetworkProbe *probe = host.startProbe(settings, endpoint, error);
    if (!probe)
        return nullptr;
    probe->core().setPowerFirboard(SimFirboardReading::Measured());
    QSettings store(engineSettings, QSettings::IniFormat);
    LoopbackHost::writeNetworkLink(store, address.toString(), endpoint.udpPort);
    store.setValue("NetworkLink/DefaultDebugPort", endpoint.debugPort);
    return probe;
}

} // namespace SuiteProbe
