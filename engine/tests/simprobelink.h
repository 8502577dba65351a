#pragma once

// One simulated probe on loopback with the engine's network transport pointed at it, for the
// tests of the command groups that cross the link.

#include "link/transport/networkcontroller.h"
#include "link/packets/packettransaction.h"

#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simproberecord.h"
#include "simtestclient.h"

#include <QList>
#include <QTest>
#include <memory>
#include <optional>

Q_DECLARE_METATYPE(std::optional<SimFault>)

// The columns of a table of commands: the call, a fault for its request, the one request the
// probe must receive, the result and what the call hands back.
template<typename Command> void addCommandColumns()
{
    QTest::addColumn<Command>("command");
    QTest::addColumn<std::optional<SimFault>>("fault");
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("out");
}

class SimProbeLink
{
public:
    // Replies that must come are waited for long; the link is loopback, so they come at once.
    static constexpr int kReadTimeoutMs = 3000;
    static constexpr int kNoReplyWaitMs = 300;

    ~SimProbeLink() { stop(); }

    bool start(const SimProbeSettings &settings, const char *address, QString *error)
    {
        stop();
        m_probe = m_host.startProbe(settings, loopback(address), error);
        if (!m_probe)
            return false;
        NetworkLinkSettings linkSettings;
        linkSettings.readTimeoutMs = kReadTimeoutMs;
        linkSettings.connectTimeoutMs = kReadTimeoutMs;
        m_link = std::make_unique<NetworkController>(linkSettings);
        return true;
    }

    void stop()
    {
        m_link.reset();
        if (m_probe)
            m_host.stopProbe(m_probe);
        m_probe = nullptr;
    }

    // Spoils the reply to the next matching request; a dropped reply is waited for briefly.
    void inject(const std::optional<SimFault> &fault)
    {
        if (!fault)
            return;
        m_probe->core().injectFault(*fault);
        if (fault->kind == SimFault::Kind::DropReply)
            expectNoReply();
    }

    // For a reply that must not come: the exchange gives up after a short wait.
    void expectNoReply()
    {
        NetworkLinkSettings settings = m_link->settings();
        settings.readTimeoutMs = kNoReplyWaitMs / 2;
        m_link->applySettings(settings);
        m_link->setExchangeTimeoutMs(kNoReplyWaitMs);
    }

    SimNetworkProbe &probe() { return *m_probe; }
    NetworkController &link() { return *m_link; }

    // The probe as the device scan would hand it over, reached over the network.
    TSelectedDevice device() const
    {
        TSelectedDevice device = recordFor(m_probe);
        device.productId = kProbeProductId;
        return device;
    }

    // The packets the probe received on its stream links, with the sequence number of control
    // packets set to 0 so that they compare as fixed bytes.
    QList<QByteArray> requests() const
    {
        QList<QByteArray> requests;
        for (const SimPacketLogEntry &entry : m_probe->packetLog().entries()) {
            if (entry.direction != SimDirection::In || entry.link == SimLinkKind::Udp)
                continue;
            QByteArray bytes = entry.bytes;
            if (bytes.size() >= PacketTransaction::kControlHeaderLength
                && quint8(bytes.at(0)) == PacketTransaction::kControlLead)
                bytes.replace(PacketTransaction::kControlSequenceOffset, 2, QByteArray(2, '\0'));
            requests << bytes;
        }
        return requests;
    }

private:
    SimNetworkHost m_host;
    SimNetworkProbe *m_probe = nullptr;
    std::unique_ptr<NetworkController> m_link;
};
