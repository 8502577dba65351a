#pragma once

// A simulated probe on loopback with one simulated AVR part behind it, and a raw client on the
// probe's debug port that has connected the probe port the tests drive.

#include "simavradaptercommands.h"
#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simtestbytes.h"
#include "simtestclient.h"

#include <functional>
#include <memory>

class SimAvrTestProbe
{
public:
    using Tweak = std::function<void(SimAvrPartDescription &)>;

    // The part of the file (changed by `tweak` first), with `port` connected, or the port of
    // its front when 0.
    bool start(const QString &partFile, const Tweak &tweak = {}, quint8 port = 0)
    {
        m_host = std::make_unique<SimNetworkHost>();
        QString error;
        probe = m_host->startProbe(SimProbeSettings(), loopback("127.0.0.2"), &error);
        SimAvrPartDescription part;
        if (!probe
            || !SimAvrPartDescription::fromFile(
                    QStringLiteral(BRISKTAP_SIM_AVR_PARTS_DIR "/") + partFile, part, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (tweak)
            tweak(part);
        avr = SimAvrAdapterCommands::install(probe->core(), part);
        m_client = std::make_unique<SimTestClient>();
        if (!m_client->connectTo(probe->address(), probe->debugPort()))
            return false;
        const char connect = char(port ? port : avr->port());
        return exchange(QByteArray(1, 0x02) + connect) == QByteArray(1, 0x02) + connect;
    }

    void stop()
    {
        m_client.reset();
        m_host.reset();
        avr.reset();
        probe = nullptr;
    }

    QByteArray exchange(const QByteArray &request)
    {
        m_client->send(request);
        return m_client->receive();
    }

    SimNetworkProbe *probe = nullptr;
    std::shared_ptr<SimAvrAdapterCommands> avr;

private:
    std::unique_ptr<SimNetworkHost> m_host;
    std::unique_ptr<SimTestClient> m_client;
};
