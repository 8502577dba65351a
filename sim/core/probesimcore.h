#pragma once

#include "simadaptercommandhandler.h"
#include "simadapterstate.h"
#include "simbootloader.h"
#include "simcontrolgrouphandler.h"
#include "simfault.h"
#include "simfaultinjector.h"
#include "simpowermodule.h"
#include "simprobesettings.h"
#include "simtypes.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QVersionNumber>

#include <memory>

class SimControlPacket;

// One simulated probe without any I/O: its state and "link packet in -> reply packets out".
// A front (network, USB) opens a link per connection, feeds it every link packet it receives and
// sends what comes back. All members are thread-safe: a front calls in from its I/O thread while
// a test inspects the state or injects faults from its own.
class ProbeSimCore
{
public:
    static constexpr int kAnyPort = 0;
    static constexpr int kConfigurationSize = SimProbeSettings::kConfigurationSize;
    static constexpr int kScanInfoSize = 94;
    // The longest request a fragment series may carry: a control packet with the largest payload
    // its u16 length can announce. A series that grows past it is dropped.
    static constexpr int kMaxFragmentedRequest = 8 + 0xFFFF + 1;

    explicit ProbeSimCore(const SimProbeSettings &settings = SimProbeSettings());
    ~ProbeSimCore();
    ProbeSimCore(const ProbeSimCore &) = delete;
    ProbeSimCore &operator=(const ProbeSimCore &) = delete;

    // Links. A front opens one per connection and closes it as soon as the connection drops
    // (the peer closed, the probe closed it, or the front shut down). A closed link gives up its
    // connected port and the interface lock it held, so other links may take them, and every
    // installed adapter handler is told (SimAdapterCommandHandler::linkClosed). Closing a link
    // that is not open does nothing.
    int openLink(SimLinkKind kind);
    void closeLink(int linkId);
    QList<int> openLinks() const;
    SimReplyBatch handlePacket(int linkId, const QByteArray &packet);

    // Adapter commands: handlers for one port (1-11) or for every port (kAnyPort); see
    // SimAdapterCommandHandler for the order in which they are asked.
    void installAdapterHandler(int port, std::shared_ptr<SimAdapterCommandHandler> handler);

    // Control packets of `group` go to the handler as they arrive, before the core's own
    // checks of the control header.
    void installControlGroupHandler(quint8 group, std::shared_ptr<SimControlGroupHandler> handler);

    // Fault injection. injectFault may also be called from a simulated part's hook, on the thread
    // that handles a request: the fault then applies from that request's reply on.
    void injectFault(const SimFault &fault);
    void clearFaults();
    void setPortBusy(bool busy);
    void setInterfaceLockHeldElsewhere(bool held);

    // Identity and configuration.
    QByteArray scanInfo() const;
    QByteArray featureList() const;
    void setFeatureList(const QByteArray &featureList);
    void setRegisteredHost(quint32 address, bool linkFree);
    void setSignalStrength(qint16 strength);
    // Whether the running probe encrypts its stream links; a stored record's SSL flag (offset
    // 251) changes it at the next restart.
    bool isSsl() const;
    int packetSize() const;
    int packetsInFlight() const;
    QByteArray configuration() const;
    QByteArray linkPassword(SimLinkKind link) const;
    void setLinkPassword(SimLinkKind link, const QByteArray &password);

    // State getters.
    int connectedPort(int linkId) const;
    bool isAuthenticated(int linkId) const;
    SimAdapterState adapterState() const;
    bool isBootloaderMode() const;
    QByteArray bootloaderFlash() const;
    SimPowerModule::State powerState() const;
    void setPowerReadings(const QByteArray &readings);
    // Power boards: the module type is group 2 of the feature list (setFeatureList, or
    // setPowerModuleType which rewrites the list); see SimPowerModule for the overrides.
    void setPowerModuleType(int moduleType);
    void setPowerReadingOverride(int offset, const QByteArray &bytes);
    void setPowerForcedStatus(quint8 innerCode, int status);
    void setPowerVppVolts(float volts);
    void setPowerJumperVolts(float volts);
    // The Firboard's measured values (module type 1) and the module bootloader's faults.
    void setPowerFirboard(const SimFirboardReading::Measured &measured);
    void setPowerBootloaderFaults(const SimPowerModule::BootloaderFaults &faults);
    // An external supply on the target (present) or none; the supply reading and the target
    // models powered from it follow.
    void setExternalSupply(bool present, float volts);
    // The error of the supply reading while the probe powers the target.
    void setSupplyReadingError(float volts);
    // The target that sees the power module's outputs (see SimPowerListener).
    void setPowerListener(std::shared_ptr<SimPowerListener> listener);
    void setSwoData(const QByteArray &data);
    int findCount() const;
    int wifiServerStarts() const;
    int restartCount() const;

private:
    struct Link
    {
        SimLinkKind kind = SimLinkKind::Udp;
        bool authenticated = false;
        bool fragmentSeriesOpen = false;
        QByteArray fragments;
        int connectedPort = 0;
    };

    SimReplyBatch handleDatagram(Link &link, const QByteArray &datagram);
    SimReplyBatch handleRequest(int linkId, Link &link, const QByteArray &request);
    QByteArray handleControl(Link &link, const SimControlPacket &packet, SimReplyBatch &batch);
    QByteArray handleGroup1(Link &link, const SimControlPacket &packet);
    QByteArray handleGroup5(const SimControlPacket &packet);
    QByteArray handleGroup7(const SimControlPacket &packet, SimReplyBatch &batch);
    QByteArray handleGroup8(const SimControlPacket &packet);
    QByteArray handleAdapterCommand(int linkId, Link &link, const QByteArray &command,
                                    SimReplyBatch &batch);
    QList<QByteArray> splitIntoFragments(const QByteArray &reply) const;
    bool needsLogin(const Link &link) const;
    QByteArray scanInfoLocked() const;
    QByteArray linkPasswordLocked(SimLinkKind link) const;
    void releaseLink(int linkId, Link &link);
    void notifyLinkClosed(int linkId);

    mutable QMutex m_mutex;
    SimProbeSettings m_settings;
    QVersionNumber m_firmwareVersion;
    QByteArray m_configuration;
    SimBootloader m_bootloader;
    SimPowerModule m_powerModule;
    SimAdapterState m_adapter;
    SimFaultInjector m_faults; // its own lock; taken after m_mutex, never before
    QHash<int, Link> m_links;
    int m_nextLinkId = 1;
    QHash<int, QList<std::shared_ptr<SimAdapterCommandHandler>>> m_adapterHandlers;
    std::unique_ptr<SimAdapterCommandHandler> m_basicCommands;
    QHash<quint8, std::shared_ptr<SimControlGroupHandler>> m_controlGroupHandlers;
    int m_findCount = 0;
    int m_wifiServerStarts = 0;
    int m_restartCount = 0;
    // What the running probe announces; a stored record changes them at the next restart.
    QByteArray m_activeName;
    bool m_scannable = true;
};
