/*
 * Fills the network link's settings from a QSettings store, key by key over the built-in defaults.
 * The trust anchors have a second path: takeTrustAnchorsFrom runs on settings already read and
 * takes the anchors of another store only where the first names none. Trouble with either store is
 * carried in settingsFileProblem rather than returned, so a caller has to look there.
 */
#include "link/transport/networklinksettings.h"

#include "base/settingsfileproblem.h"
#include "base/settingsvalue.h"

#include <QSettings>

namespace {

// True when the value was read.
bool readPort(QSettings &store, const char *key, uint16_t &port)
{
    bool ok = false;
    const uint value = store.value(QLatin1String(key)).toUInt(&ok);
    // Without the upper bound 65536 would narrow to port 0, which for a local port means any free
    // one.
    if (!ok || value > 0xFFFF)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

} // namespace

NetworkLinkSettings NetworkLinkSettings::fromSettings(QSettings &store)
{
    NetworkLinkSettings settings;
    settings.settingsFileProblem = ::settingsFileProblem(store);
    store.beginGroup(QStringLiteral("NetworkLink"));
    settings.broadcastAddress
            = store.value(QStringLiteral("BroadcastAddress"), settings.broadcastAddress).toString();
    readPort(store, "ProbeUdpPort", settings.probeUdpPort);
    readPort(store, "DefaultDebugPort", settings.defaultDebugPort);
    // An unusable value leaves this false, so the default port may still give way to another.
    settings.discoveryLocalPortChosen
            = readPort(store, "DiscoveryLocalPort", settings.discoveryLocalPort);
    readPort(store, "LinkStateLocalPort", settings.linkStateLocalPort);
    readNonNegative(store, "DiscoveryIntervalMs", settings.discoveryIntervalMs);
    readNonNegative(store, "ScanWindowMs", settings.scanWindowMs);
    readNonNegative(store, "ScanReadTimeoutMs", settings.scanReadTimeoutMs);
    readNonNegative(store, "LinkStateTimeoutMs", settings.linkStateTimeoutMs);
    readNonNegative(store, "ConnectTimeoutMs", settings.connectTimeoutMs);
    readNonNegative(store, "ReadTimeoutMs", settings.readTimeoutMs);
    readNonNegative(store, "ExchangeTimeoutMs", settings.exchangeTimeoutMs);
    settings.tlsCaFile = readText(store, "TlsCaFile");
    settings.tlsPinConfigured = store.contains(QStringLiteral("TlsPinnedSha256"));
    settings.tlsPinnedSha256 = readText(store, "TlsPinnedSha256");
    store.endGroup();
    // Zero is replaced by the default of 1000 ms, because requests repeat at this interval.
    if (settings.discoveryIntervalMs == 0)
        settings.discoveryIntervalMs = NetworkLinkSettings().discoveryIntervalMs;
    return settings;
}

void NetworkLinkSettings::takeTrustAnchorsFrom(QSettings &own)
{
    // A pin key that is present but empty counts as named, so it is not replaced here.
    if (tlsPinConfigured || !tlsCaFile.isEmpty())
        return;
    const NetworkLinkSettings fallback = fromSettings(own);
    if (!fallback.settingsFileProblem.isEmpty()) {
        // The first problem is kept, and the anchors stay as they were.
        if (settingsFileProblem.isEmpty())
            settingsFileProblem = fallback.settingsFileProblem;
        return;
    }
    tlsCaFile = fallback.tlsCaFile;
    tlsPinnedSha256 = fallback.tlsPinnedSha256;
    tlsPinConfigured = fallback.tlsPinConfigured;
}
