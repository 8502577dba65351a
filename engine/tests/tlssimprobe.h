#pragma once

// A simulated probe on loopback that speaks TLS on both stream ports with the test server
// certificate, its ports chosen by the system.

#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "testcertificates.h"

#include <QHostAddress>

inline SimNetworkProbe *startTlsProbe(SimNetworkHost &host, const QString &address,
                                      const QByteArray &serial,
                                      const TestCertificates &certificates, QString *error)
{
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(address);
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    endpoint.certificate = certificates.serverCertificate();
    endpoint.privateKey = certificates.serverKey();
    SimProbeSettings settings;
    settings.serial = serial;
    settings.deviceName = "Probe " + serial;
    settings.ssl = true;
    return host.startProbe(settings, endpoint, error);
}
