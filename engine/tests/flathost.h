#pragma once

// A host of the engine's flat functions in a test: the user's settings and data in a temporary
// directory, packs written where the engine looks for them, and the engine connected to one
// simulated probe that it finds through the probe's own address and ports.

#include "halvaneflat.h"
#include "link/transport/networkcontroller.h"
#include "loopbackhost.h"
#include "simnetworkhost.h"
#include "probesimcore.h"
#include "simadaptercommandhandler.h"
#include "simnetworkprobe.h"
#include "simpacketlog.h"
#include "statustable.h"
#include "testpacks.h"
#include "testwaits.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>

namespace FlatHost {

inline const QString kPacks = QStringLiteral("data/Quillforge/BriskTap/resources/packs/");

// Call before the engine is made: the flat layer's engine uses the user's own settings and data,
// and both live in `dir`. Not the test mode of the standard paths: that would move the settings
// away from there.
inline void useDirectory(const QTemporaryDir &dir)
{
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
    qputenv("BRISKTAP_PACK_PASSPHRASE", TestPacks::kPassPhrase);
}

inline bool writePack(const QTemporaryDir &dir, const QJsonObject &pack)
{
    return TestPacks::writePack(dir.filePath(kPacks)
                                        + pack.value(QStringLiteral("Name")).toString()
                                        + QStringLiteral(".json"),
                                pack);
}

// Makes the engine, scans with `probe`'s address and ports named (the broadcast goes to
// `broadcast`, where nothing answers), selects the one probe found and connects to it.
inline bool connectProbe(const QTemporaryDir &dir, SimNetworkProbe &probe, const char *address,
                         const char *broadcast)
{
    QSettings store(dir.filePath(QStringLiteral("config/Quillforge/BRISKTAP.conf")),
                    QSettings::IniFormat);
    LoopbackHost::writeNetworkLink(store, QString::fromLatin1(broadcast));
    DelphiInitializeHalvane();
    const QByteArray specific = QStringLiteral("%1:%2:%3")
                                        .arg(QLatin1String(address))
                                        .arg(probe.udpPort())
                                        .arg(probe.debugPort())
                                        .toUtf8();
    if (Scan_SetSpecificAddress(specific.constData()) != 0 || Scan_GetDevices() != 1
        || Scan_SelectDeviceFromList(0) != 0 || ConnectDevice(1) != 0) {
        qWarning() << "The engine did not find and connect the simulated probe at" << specific;
        return false;
    }
    return true;
}

// Starts a simulated probe at `address` on `host` and connects the engine to it as connectProbe
// does; null when either fails.
inline SimNetworkProbe *startProbe(const QTemporaryDir &dir, SimNetworkHost &host,
                                   const char *address, const char *broadcast)
{
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QString::fromLatin1(address));
    // Ports the system picks: tests of other builds may run beside this one.
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    QString error;
    SimNetworkProbe *probe = host.startProbe(SimProbeSettings(), endpoint, &error);
    if (!probe) {
        qWarning().noquote() << error;
        return nullptr;
    }
    return connectProbe(dir, *probe, address, broadcast) ? probe : nullptr;
}

// The requests of the probe's TCP links that reached it since its packet log was cleared.
inline qsizetype requestsSent(SimNetworkProbe &probe)
{
    qsizetype requests = 0;
    for (const SimPacketLogEntry &entry : probe.packetLog().entries())
        requests += entry.direction == SimDirection::In && entry.link != SimLinkKind::Udp;
    return requests;
}

// Closes every link of `probe` between two calls of the engine, as a probe switched off right
// after answering does, and waits until the engine's network link has seen it close: the next
// call meets the closed link at its first exchange. False when the engine did not see it.
inline bool closeLinksBetweenCalls(SimNetworkProbe &probe)
{
    probe.closeAllConnections();
    return QTest::qWaitFor([] { return !NetworkController::instance()->isOpen(); },
                           TestWaits::kAnswerMs);
}

// Polls the halt state as a debugger does until the target halts (true), a poll fails or
// `waitMs` have passed (false).
inline bool waitForHalt(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
        bool halted = false;
        if (IsHalted(&halted) != 0)
            return false;
        if (halted)
            return true;
    }
    return false;
}

// The operation options are the engine's settings: a test that sets some puts back, when it
// ends, the values it found, so that the tests after it find them as they were.
class OperationOptionsKept
{
public:
    explicit OperationOptionsKept(QList<uint32_t> options)
    {
        for (const uint32_t option : options) {
            uint32_t values[8] = {};
            uint32_t count = 8;
            uint32_t current = 0;
            if (TargetOptionGetProperties(kOperationGroup, option, values, &count, &current) == 0)
                m_kept.append({option, current});
        }
    }
    ~OperationOptionsKept()
    {
        for (const auto &[option, value] : std::as_const(m_kept))
            TargetOptionSetValue(kOperationGroup, option, value);
    }
    OperationOptionsKept(const OperationOptionsKept &) = delete;
    OperationOptionsKept &operator=(const OperationOptionsKept &) = delete;

private:
    static constexpr int kOperationGroup = 1;
    QList<QPair<uint32_t, uint32_t>> m_kept;
};

// Where the flash first differs from what it should hold, in words; empty when it does not.
inline QString firstDifference(const QByteArray &flash, const QByteArray &expected)
{
    const qsizetype length = std::min(flash.size(), expected.size());
    for (qsizetype i = 0; i < length; ++i) {
        if (flash.at(i) != expected.at(i))
            return QStringLiteral("flash offset 0x%1 holds %2, expected %3")
                    .arg(i, 4, 16, QLatin1Char('0'))
                    .arg(quint8(flash.at(i)), 2, 16, QLatin1Char('0'))
                    .arg(quint8(expected.at(i)), 2, 16, QLatin1Char('0'));
    }
    if (flash.size() != expected.size())
        return QStringLiteral("the flash holds %1 bytes, expected %2")
                .arg(flash.size())
                .arg(expected.size());
    return {};
}

// A probe that freezes once a debug-adapter command with `commandId` reaches it: from that
// request's reply on it answers nothing. Asked before the part's handlers on every port; it
// takes no command itself, and freezes the probe once.
class FreezeAtCommand : public SimAdapterCommandHandler
{
public:
    static constexpr int kPorts = 11;

    FreezeAtCommand(ProbeSimCore &probe, int commandId)
        : m_probe(probe), m_commandId(commandId)
    { }

    bool handleCommand(SimAdapterContext &, const QByteArray &command, QByteArray &) override
    {
        if (!command.isEmpty() && quint8(command.at(0)) == m_commandId && !m_frozen.exchange(true))
            m_probe.injectFault({SimFault::Kind::DropReply, 0, SimRequestFilter::any(), -1});
        return false;
    }

private:
    ProbeSimCore &m_probe;
    const int m_commandId;
    std::atomic_bool m_frozen{false};
};

// What a call made of a probe that takes every request and answers none (from the first
// debug-adapter command `frozenAt` on, when it is not negative: the probe answers the requests
// before it), with `waitMs` for the reply of an exchange meanwhile: its status and that
// status's text, its reason besides, how many requests reached the probe, how many times the
// engine's link found itself closed (a resync that gave up), and whether the link is still
// open. Afterwards the probe answers again and the engine has connected to it anew
// (`reconnected` is ConnectDevice's result). The probe's packet log is cleared.
struct FrozenProbeCall
{
    int status = 0;
    QString text;
    QString problem; // the call's reason besides its status (GetLastProblem)
    qsizetype requests = 0;
    unsigned linkFailures = 0;
    bool linkOpen = false;
    int reconnected = -1;

    // Named as the probe that does not answer after the call's first exchange, and for nothing
    // else (no step's refusal of the replies it lacked): nothing more sent, the link not closed
    // by a resync, and the probe reached again afterwards.
    bool namedAfterOneWait() const
    {
        return status == Status::ProbeNotAnswering
                && text.contains(QLatin1String(" does not answer (no reply within "))
                && problem.isEmpty() && requests == 1 && linkFailures == 0 && linkOpen
                && reconnected == 0;
    }
    QString toString() const
    {
        return QStringLiteral("status %1 (%2), reason \"%3\", %4 request(s), %5 link failure(s), "
                              "link %6, reconnected %7")
                .arg(status)
                .arg(text)
                .arg(problem)
                .arg(requests)
                .arg(linkFailures)
                .arg(linkOpen ? QStringLiteral("open") : QStringLiteral("closed"))
                .arg(reconnected);
    }
};

inline FrozenProbeCall callWithProbeFrozen(SimNetworkProbe &probe, int waitMs,
                                           const std::function<int()> &call, int frozenAt = -1)
{
    NetworkController &network = *NetworkController::instance();
    const NetworkLinkSettings saved = network.settings();
    NetworkLinkSettings shortWaits = saved;
    shortWaits.readTimeoutMs = waitMs / 2;
    shortWaits.exchangeTimeoutMs = waitMs;
    network.applySettings(shortWaits);
    // The log is a ring that may be full: it starts empty, so that it counts the call's requests.
    probe.packetLog().clear();
    const unsigned failuresBefore = network.linkFailureCount();
    if (frozenAt < 0) {
        probe.core().injectFault({SimFault::Kind::DropReply, 0, SimRequestFilter::any(), -1});
    } else {
        const auto freeze = std::make_shared<FreezeAtCommand>(probe.core(), frozenAt);
        for (int port = 1; port <= FreezeAtCommand::kPorts; ++port)
            probe.core().installAdapterHandler(port, freeze);
    }

    FrozenProbeCall result;
    result.status = call();
    char problem[1024] = {};
    GetLastProblem(problem, sizeof problem);
    result.problem = QString::fromUtf8(problem);
    result.requests = requestsSent(probe);
    result.linkFailures = network.linkFailureCount() - failuresBefore;
    result.linkOpen = network.isOpen();
    char text[256] = {};
    GetStatusMsg(result.status, text, sizeof text);
    result.text = QString::fromUtf8(text);

    probe.core().clearFaults();
    network.applySettings(saved);
    DisconnectDevice();
    result.reconnected = ConnectDevice(1);
    return result;
}

} // namespace FlatHost
