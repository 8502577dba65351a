#pragma once

#include "simendpoint.h"
#include "simprobesettings.h"

#include <QList>
#include <QThread>

class SimNetworkProbe;

// Runs simulated network probes on an I/O thread of its own, so that a test can embed them and
// still block in its own thread on client sockets. Several probes may run at once, each on its
// own loopback address (127.0.0.2, 127.0.0.3, ...) or port.
class SimNetworkHost
{
public:
    SimNetworkHost();
    ~SimNetworkHost();
    SimNetworkHost(const SimNetworkHost &) = delete;
    SimNetworkHost &operator=(const SimNetworkHost &) = delete;

    // Starts a probe and returns it once it listens; nullptr (with error set) when a port is
    // taken or the endpoint is unusable. The host owns the probe until stopProbe or its end.
    SimNetworkProbe *startProbe(const SimProbeSettings &settings, const SimEndpoint &endpoint,
                                QString *error = nullptr);
    void stopProbe(SimNetworkProbe *probe);

    QThread *ioThread() { return &m_thread; }

private:
    QThread m_thread;
    QList<SimNetworkProbe *> m_probes;
};
