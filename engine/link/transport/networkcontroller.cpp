#include "link/transport/networkcontroller.h"

#include "link/packets/discoveryreply.h"
#include "link/packets/linkcounters.h"
#include "base/filetrust.h"
#include "base/lastproblem.h"
#include "base/logging.h"
#include "link/packets/packettransaction.h"
#include "base/statustable.h"
#include "tlstrustpolicy.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QtEndian>

#include <algorithm>

#include <cstring>

namespace {

QString serialText(const TScanInfo &info)
{
    return QString::fromLatin1(info.serialNumber,
                               qstrnlen(info.serialNumber, sizeof info.serialNumber));
}

QString serialText(const TSelectedDevice &device)
{
    return QString::fromLatin1(device.serialNumber,
                               qstrnlen(device.serialNumber, sizeof device.serialNumber));
}

} // namespace

NetworkController *NetworkController::s_instance = nullptr;

namespace {
// Guards s_instance: the engine's threads may ask for the transport at the same time.
QMutex s_instanceMutex;
} // namespace

NetworkController *NetworkController::instance()
{
    QMutexLocker lock(&s_instanceMutex);
    if (!s_instance)
        s_instance = new NetworkController;
    return s_instance;
}

void NetworkController::destroyInstance()
{
    QMutexLocker lock(&s_instanceMutex);
    delete s_instance;
    s_instance = nullptr;
}

NetworkController::NetworkController(const NetworkLinkSettings &settings, QObject *parent)
    : Communication(kPacketSize, kWindow, parent)
    , m_network(std::make_unique<Network>())
{
    applySettings(settings);
    // Other network users of the process (update check, HTTP client) follow the system's proxy;
    // the probe links themselves never do (see Network::Connect).
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    m_localAddress = findLocalAddress();
}

NetworkController::~NetworkController()
{
    m_network->Disconnect();
    m_network->CloseUDPSocket();
}

void NetworkController::applySettings(const NetworkLinkSettings &settings)
{
    QMutexLocker lock(&m_mutex);
    m_settings = settings;
    m_packetSize = settings.packetSize >= kMinPacketSize ? settings.packetSize : kPacketSize;
    // No packet of this link is longer; a longer frame comes from a peer that is not a probe.
    m_network->setMaxPacketSize(m_packetSize);
    // The CA file is read when a link opens.
    m_network->setTlsTrustAnchors({settings.tlsCaFile, settings.tlsPinnedSha256, QByteArray()});
    setExchangeTimeoutMs(settings.exchangeTimeoutMs);
}

NetworkLinkSettings NetworkController::settings() const
{
    QMutexLocker lock(&m_mutex);
    return m_settings;
}

QString NetworkController::getPublicAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_publicAddress;
}

QString NetworkController::getLocalAddress() const
{
    QMutexLocker lock(&m_mutex);
    return m_localAddress;
}

bool NetworkController::configuredFlag() const
{
    QMutexLocker lock(&m_mutex);
    return m_flag;
}

QString NetworkController::findLocalAddress()
{
    // The last running, non-loopback interface with an IPv4 address wins.
    QString local;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol
                && ip != QHostAddress(QHostAddress::LocalHost)) {
                local = ip.toString();
                break;
            }
        }
    }
    return local;
}

bool NetworkController::isReady()
{
    return true;
}

bool NetworkController::isLoaded()
{
    return true;
}

void NetworkController::refuse(const QString &reason)
{
    qCWarning(coredllCategory).noquote() << reason;
    LastProblem::set(reason);
}

bool NetworkController::open(const TSelectedDevice &device, int link)
{
    const NetworkLinkSettings settings = this->settings();
    Network::RemoteAddress remote;
    remote.host = device.useHostName ? device.hostName : QHostAddress(device.ipAddress).toString();
    remote.port = link == OPERATION_DEBUG_LINK ? device.debugPort : device.configurationPort;
    remote.hostIsName = device.useHostName ? 1 : 0;

    forgetOutOfStep();
    // A settings file nobody can read may pin the probe's certificate: the link waits until it
    // is readable rather than go ahead on the defaults.
    if (!settings.settingsFileProblem.isEmpty()) {
        refuse(QStringLiteral("The engine's settings file cannot be used: %1. Its TLS settings "
                              "(NetworkLink/TlsPinnedSha256, NetworkLink/TlsCaFile) are unknown, "
                              "so every network link is refused until the file can be read.")
                       .arg(settings.settingsFileProblem));
        return false;
    }
    // Pins that cannot be read pin nothing: rather than fall back to a weaker check, no network
    // link opens until the setting names the probe's certificate.
    const bool pinned = settings.tlsPinConfigured || !settings.tlsPinnedSha256.isEmpty();
    if (pinned && TlsTrustPolicy::parseFingerprints(settings.tlsPinnedSha256).isEmpty()) {
        const QString reason
                = QStringLiteral("no SHA-256 fingerprint can be read from the setting "
                                 "NetworkLink/TlsPinnedSha256 (\"%1\"): every network link is "
                                 "refused until it holds the probe's certificate fingerprints, "
                                 "64 hexadecimal digits each, separated by commas")
                          .arg(settings.tlsPinnedSha256);
        refuse(reason);
        return false;
    }
    // The SSL flag comes from the probe's discovery answer, which is not authenticated: anybody
    // on the network can answer without it. A user who set how the probe's certificate is
    // verified wants TLS, and the login that follows would carry the link password in the clear.
    if (!device.sslFlag && (pinned || !settings.tlsCaFile.isEmpty())) {
        const QString reason
                = QStringLiteral("The probe %1 at %2 answered its discovery without TLS, but the "
                                 "settings NetworkLink/TlsPinnedSha256 or NetworkLink/TlsCaFile "
                                 "ask for a verified TLS link: the plain link is refused, so "
                                 "that no password goes to it in the clear.")
                          .arg(serialText(device), remote.host);
        refuse(reason);
        return false;
    }
    short result;
    if (device.sslFlag) {
        // The CA file decides which probe is taken for the user's: it is judged and read from
        // the descriptor judged, each time a link opens. One that cannot be read leaves the
        // policy without certificates, which refuses the link as it says.
        const QString caFile = settings.tlsCaFile.trimmed();
        QByteArray caCertificates;
        if (!pinned && !caFile.isEmpty()) {
            const FileTrust::Problem trust = FileTrust::read(caFile, &caCertificates,
                                                                FileTrust::Content::Public,
                                                                FileTrust::kCertificateBytes);
            if (trust.fault != FileTrust::Fault::None && trust.fault != FileTrust::Fault::Missing
                && trust.fault != FileTrust::Fault::Unreadable) {
                refuse(FileTrust::refusal(
                               QStringLiteral("The TLS CA file %1 (NetworkLink/TlsCaFile)")
                                       .arg(caFile),
                               trust, QStringLiteral("make a probe of theirs pass for yours"))
                       + QStringLiteral(". Every TLS link is refused until it can be trusted."));
                return false;
            }
        }
        m_network->setTlsTrustAnchors({caFile, settings.tlsPinnedSha256, caCertificates});
        Network::ProxySettingsLocal proxy;
        proxy.host = device.proxyHost;
        proxy.port = device.proxyPort;
        proxy.user = device.proxyUser;
        proxy.password = device.proxyPassword;
        proxy.flag = device.proxyFlag ? 1 : 0;
        result = m_network->ConnectSSL(remote, proxy, settings.connectTimeoutMs);
    } else {
        result = m_network->Connect(remote, settings.connectTimeoutMs);
    }
    if (result == Network::Ok)
        return true;
    qCDebug(coredllCategory) << "Network link to" << remote.host << remote.port
                             << "failed:" << result;
    const QString problem = m_network->lastConnectProblem();
    if (!problem.isEmpty()) {
        refuse(QStringLiteral("The TLS link to the probe %1 at %2:%3 is refused: %4.")
                       .arg(serialText(device), remote.host)
                       .arg(remote.port)
                       .arg(problem));
    } else if (result == Network::ConnectFailed) {
        // Said for the caller to pass on, not logged: a probe switched off is no fault of ours.
        LastProblem::set(QStringLiteral("nothing at %1:%2 takes the probe's link: the probe is "
                                        "off, or not at that address")
                                 .arg(remote.host)
                                 .arg(remote.port));
    } else if (result == Network::TimedOut) {
        LastProblem::set(QStringLiteral("the probe at %1:%2 did not take the link within %3 ms: "
                                        "it is off, or not reachable")
                                 .arg(remote.host)
                                 .arg(remote.port)
                                 .arg(settings.connectTimeoutMs));
    }
    return false;
}

int NetworkController::firstAnswerTimeoutMs() const
{
    return settings().connectTimeoutMs;
}

int NetworkController::write(QByteArray data, bool flag)
{
    return m_network->WriteTCPData(data, flag);
}

int NetworkController::read(QByteArray &into, int length)
{
    return m_network->ReadTCPData(into, length, settings().readTimeoutMs);
}

bool NetworkController::isOpen()
{
    // The network library knows when the peer went away; a flag of our own would not.
    return m_network->isConnected();
}

int NetworkController::discardReceived()
{
    return m_network->DiscardTCPData();
}

int NetworkController::reservedOperation()
{
    return Status::NotImplemented;
}

void NetworkController::close()
{
    m_network->Disconnect();
    forgetOutOfStep();
}

void NetworkController::configure(int option, QStringList values)
{
    QMutexLocker lock(&m_mutex);
    switch (option) {
    case ConfigureRemoteAddresses:
        m_remoteAddresses = values;
        break;
    case ConfigureScanAndConnectTimes: {
        bool ok = false;
        const int scanWindow = values.value(0).toInt(&ok);
        if (ok && scanWindow >= 0)
            m_settings.scanWindowMs = scanWindow;
        const int connectTimeout = values.value(1).toInt(&ok);
        if (ok && connectTimeout >= 0)
            m_settings.connectTimeoutMs = connectTimeout;
        break;
    }
    case ConfigurePublicAddress:
        if (values.size() >= 2)
            m_publicAddress = values.at(1);
        break;
    case ConfigureFlag:
        m_flag = values.value(0).toInt() != 0;
        break;
    case ConfigureScanEndsOnRemoteAnswers:
        m_scanEndsOnRemoteAnswers = values.value(0).toInt() != 0;
        break;
    default:
        break;
    }
}

QByteArray NetworkController::nextRequest()
{
    // The probe echoes the sequence; nothing here reads it back.
    return PacketTransaction::controlRequest(PacketTransaction::kGroupDevice,
                                             PacketTransaction::kCommandScanInfo,
                                             LinkCounters::takeSequence());
}

int NetworkController::scan(QList<ProgDeviceListItem> &found, uint16_t productId)
{
    NetworkLinkSettings settings;
    QStringList remotes;
    bool endOnRemoteAnswers = false;
    {
        QMutexLocker lock(&m_mutex);
        settings = m_settings;
        remotes = m_remoteAddresses;
        endOnRemoteAnswers = m_scanEndsOnRemoteAnswers && !remotes.isEmpty();
    }
    const unsigned opened = openDiscoverySocket(settings);
    if (opened != 0)
        return int(opened);

    QElapsedTimer clock;
    clock.start();
    const int interval = qMax(settings.discoveryIntervalMs, 1);
    qint64 nextPass = 0;
    int error = 0;
    while (error == 0 && clock.elapsed() < settings.scanWindowMs) {
        if (clock.elapsed() >= nextPass) {
            error = probeDevice(settings, remotes);
            nextPass += interval;
            if (error != 0)
                break;
        }
        // A read waits no longer than the window lasts or the next pass is due.
        const qint64 untilDue = qMin<qint64>(settings.scanWindowMs, nextPass) - clock.elapsed();
        const int waitMs = int(qBound<qint64>(1, untilDue, qint64(settings.scanReadTimeoutMs)));
        readScanReplies(found, productId, waitMs, settings, remotes);
        if (endOnRemoteAnswers && everyRemoteAnswered(found, remotes, settings.probeUdpPort))
            break;
    }
    m_network->CloseUDPSocket();
    return error;
}

unsigned NetworkController::openDiscoverySocket(const NetworkLinkSettings &settings)
{
    const uint16_t port = settings.discoveryLocalPort;
    const unsigned opened = m_network->OpenUDPSocket(port);
    if (opened == 0)
        m_discoveryFallbackNamed = false;
    if (opened == 0 || port == 0)
        return opened;
    // Another program, or another run of this one, holds the port. The probe answers to the
    // port its request came from, so any port serves; only a port the user chose is kept to.
    const QString busy = QStringLiteral("The discovery port %1 (NetworkLink/DiscoveryLocalPort) "
                                        "cannot be bound: another program, or another run of "
                                        "this one, may hold it")
                                 .arg(port);
    if (settings.discoveryLocalPortChosen) {
        refuse(busy + QStringLiteral(". No probe on the network can be found until the port is "
                                     "free or the setting names another (0: a port the system "
                                     "picks)."));
        return opened;
    }
    const unsigned fallback = m_network->OpenUDPSocket(0);
    if (fallback != 0) {
        refuse(busy + QStringLiteral(", and no port the system picks can be bound either."));
        return fallback;
    }
    // Said once while the port stays taken, not at every scan of a periodic search.
    const QString named = busy
            + QStringLiteral("; the scan uses port %1, which the system picked.")
                      .arg(m_network->udpLocalPort());
    if (!m_discoveryFallbackNamed.exchange(true))
        qCWarning(coredllCategory).noquote() << named;
    else
        qCDebug(coredllCategory).noquote() << named;
    return 0;
}

int NetworkController::probeDevice(const NetworkLinkSettings &settings, const QStringList &remotes)
{
    const QString discoveryPort = QString::number(settings.probeUdpPort);
    const QStringList targets
            = remotes + QStringList{settings.broadcastAddress + QLatin1Char(':') + discoveryPort};
    // A target that cannot be sent to is left out; the others still get the request. The pass
    // fails only when no target could be reached at all.
    short firstError = 0;
    int sent = 0;
    for (const QString &target : targets) {
        const QStringList parts = target.split(QLatin1Char(':'));
        const QString port = parts.size() > 1 ? parts.at(1) : discoveryPort;
        const QByteArray request = nextRequest();
        const short result = m_network->WriteUDPData(
                reinterpret_cast<const uchar *>(request.constData()), int(request.size()),
                Network::IpAddress(parts.value(0), port));
        if (result != 0) {
            qCDebug(coredllCategory) << "Discovery request to" << target << "failed:" << result;
            if (firstError == 0)
                firstError = result;
            continue;
        }
        ++sent;
    }
    return sent > 0 ? 0 : firstError;
}

bool NetworkController::everyRemoteAnswered(const QList<ProgDeviceListItem> &found,
                                            const QStringList &remotes, uint16_t probeUdpPort)
{
    // An address has answered when a reply came from it, from the port it was asked at (the
    // probe's UDP port unless the entry names one): a reply from any other port is not its.
    for (const QString &remote : remotes) {
        const QStringList parts = remote.split(QLatin1Char(':'));
        const QHostAddress address(parts.value(0));
        bool portOk = true;
        const uint port = parts.size() > 1 ? parts.at(1).toUInt(&portOk) : probeUdpPort;
        const bool answered = std::any_of(found.cbegin(), found.cend(), [&](const auto &item) {
            return item.getIp() == address.toIPv4Address() && portOk
                    && item.getPortConfig() == port;
        });
        if (!answered)
            return false;
    }
    return true;
}

void NetworkController::readScanReplies(QList<ProgDeviceListItem> &found, uint16_t productId,
                                        int waitMs, const NetworkLinkSettings &settings,
                                        const QStringList &remotes)
{
    uchar reply[kMaxDiscoveryReply];
    Network::IpAddress sender;
    const unsigned length = m_network->ReadUDPData(reply, sizeof reply,
                                                   short(qMin(waitMs, 0x7FFF)), sender);
    if (length == 0 || sender.isNull())
        return;
    // A reply too short to carry a scan record, or not framed as one, describes no probe.
    TScanInfo info;
    QByteArray featureList;
    if (!DiscoveryReply::parse(QByteArray(reinterpret_cast<const char *>(reply), int(length)), info,
                               featureList)) {
        qCDebug(coredllCategory) << "Ignored a malformed discovery reply of" << length
                                 << "bytes from" << sender.toString();
        return;
    }
    if (qFromLittleEndian(info.vendorId) != kProbeVendorId
        || qFromLittleEndian(info.productId) != productId)
        return;

    ProgDeviceListItem item(info);
    item.setHardwareFeatureList(featureList);
    item.setIp(sender.address());
    item.setPorts(sender.port(), debugPortFor(sender, settings, remotes));
    // A reply counts for the address it came from. One probe's second answer from the same
    // address adds nothing; the same serial number from another address is listed beside it, so
    // that a copy from elsewhere neither takes the probe's place nor goes unseen.
    if (std::any_of(found.cbegin(), found.cend(),
                    [&](const ProgDeviceListItem &listed) { return listed.isSameAnswer(item); }))
        return;
    found.append(item);
    qCDebug(coredllCategory).noquote().nospace() << "Serial number: " << serialText(info);
}

uint16_t NetworkController::debugPortFor(const Network::IpAddress &sender,
                                         const NetworkLinkSettings &settings,
                                         const QStringList &remotes) const
{
    for (const QString &entry : remotes) {
        const QStringList parts = entry.split(QLatin1Char(':'));
        if (parts.size() != 3)
            continue;
        const Network::IpAddress configured(parts.at(0), parts.at(1));
        bool ok = false;
        const uint debugPort = parts.at(2).toUInt(&ok);
        if (!configured.isNull() && configured.address() == sender.address()
            && configured.port() == sender.port() && ok && debugPort != 0 && debugPort <= 0xFFFF)
            return uint16_t(debugPort);
    }
    return settings.defaultDebugPort;
}

DEVICE_LINK_STATE NetworkController::getLinkState(TSelectedDevice &device)
{
    NetworkLinkSettings settings;
    QString localAddress;
    QString publicAddress;
    {
        QMutexLocker lock(&m_mutex);
        settings = m_settings;
        localAddress = m_localAddress;
        publicAddress = m_publicAddress;
    }
    // The probe answers link-state requests on its UDP port, whichever of its ports the record
    // names as the configuration port.
    uint16_t port = device.configurationPort;
    if (port == settings.probeUdpPort || port == settings.defaultDebugPort)
        port = settings.probeUdpPort;
    const Network::IpAddress target(device.ipAddress, port);

    if (m_network->OpenUDPSocket(settings.linkStateLocalPort) != 0)
        return DEVICE_LINK_CLOSED;
    const QByteArray request = nextRequest();
    if (m_network->WriteUDPData(reinterpret_cast<const uchar *>(request.constData()),
                                int(request.size()), target)
        != 0) {
        m_network->CloseUDPSocket();
        return DEVICE_LINK_CLOSED;
    }

    // Only a well-formed reply from the probed address and port counts; anything else that
    // arrives on the port is passed over while the wait lasts.
    uchar reply[DiscoveryReply::kMinimumLength];
    TScanInfo info;
    bool answered = false;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const qint64 left = settings.linkStateTimeoutMs - clock.elapsed();
        if (left <= 0)
            break;
        Network::IpAddress sender;
        const unsigned length = m_network->ReadUDPData(reply, sizeof reply,
                                                       short(qMin<qint64>(left, 0x7FFF)), sender);
        if (length == 0)
            break;
        if (sender == target
            && DiscoveryReply::parseLinkState(
                    QByteArray(reinterpret_cast<const char *>(reply), int(length)), info)) {
            answered = true;
            break;
        }
        qCDebug(coredllCategory) << "Ignored a link-state datagram of" << length << "bytes from"
                                 << sender.toString() << sender.port();
    }
    m_network->CloseUDPSocket();
    if (!answered)
        return DEVICE_LINK_CLOSED;

    device.signalStrength = qFromLittleEndian(info.signalStrength);
    const QString registeredHost = QStringLiteral("%1.%2.%3.%4")
                                           .arg(info.registeredHost[0])
                                           .arg(info.registeredHost[1])
                                           .arg(info.registeredHost[2])
                                           .arg(info.registeredHost[3]);
    if (registeredHost == localAddress || registeredHost == publicAddress || info.linkFreeFlag != 0)
        return DEVICE_LINK_AVAILABLE;
    return DEVICE_LINK_BLOCKED;
}
