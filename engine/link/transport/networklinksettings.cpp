#include "link/transport/networklinksettings.h"

#include <QSettings>

namespace {

void readPort(QSettings &store, const char *key, uint16_t &port)
{
    bool ok = false;
    const uint value = store.value(QLatin1String(key)).toUInt(&ok);
    if (ok && value <= 0xFFFF)
        port = static_cast<uint16_t>(value);
}

void readMilliseconds(QSettings &store, const char *key, int &ms)
{
    bool ok = false;
    const int value = store.value(QLatin1String(key)).toInt(&ok);
    if (ok && value >= 0)
        ms = value;
}

} // namespace

NetworkLinkSettings NetworkLinkSettings::fromSettings(QSettings &store)
{
    NetworkLinkSettings settings;
    store.beginGroup(QStringLiteral("NetworkLink"));
    settings.broadcastAddress
            = store.value(QStringLiteral("BroadcastAddress"), settings.broadcastAddress).toString();
    readPort(store, "ProbeUdpPort", settings.probeUdpPort);
    readPort(store, "DefaultDebugPort", settings.defaultDebugPort);
    readPort(store, "DiscoveryLocalPort", settings.discoveryLocalPort);
    readPort(store, "LinkStateLocalPort", settings.linkStateLocalPort);
    readMilliseconds(store, "DiscoveryIntervalMs", settings.discoveryIntervalMs);
    readMilliseconds(store, "ScanWindowMs", settings.scanWindowMs);
    readMilliseconds(store, "ScanReadTimeoutMs", settings.scanReadTimeoutMs);
    readMilliseconds(store, "LinkStateTimeoutMs", settings.linkStateTimeoutMs);
    readMilliseconds(store, "ConnectTimeoutMs", settings.connectTimeoutMs);
    readMilliseconds(store, "ReadTimeoutMs", settings.readTimeoutMs);
    readMilliseconds(store, "ExchangeTimeoutMs", settings.exchangeTimeoutMs);
    settings.tlsCaFile = store.value(QStringLiteral("TlsCaFile")).toString();
    settings.tlsPinnedSha256 = store.value(QStringLiteral("TlsPinnedSha256")).toString();
    store.endGroup();
    if (settings.discoveryIntervalMs == 0)
        settings.discoveryIntervalMs = NetworkLinkSettings().discoveryIntervalMs;
    return settings;
}
