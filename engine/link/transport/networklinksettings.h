#pragma once

#include "base/brisktapcore_global.h"
#include "link/transport/communication.h"

#include <QString>
#include <cstdint>

class QSettings;

// Addresses, ports and time-outs of the network transport. The defaults are the probe's own
// values; tests and special set-ups change them through the settings group "NetworkLink".
struct BRISKTAP_CORE_EXPORT NetworkLinkSettings
{
    // Discovery requests go to every configured remote address and to this address.
    QString broadcastAddress = QStringLiteral("255.255.255.255");
    // The probe's UDP port for discovery and link-state requests.
    uint16_t probeUdpPort = 49001;
    // The probe's debug port when no configured remote address names another.
    uint16_t defaultDebugPort = 49002;
    // Local UDP ports the requests leave from (0: any free port).
    uint16_t discoveryLocalPort = 49003;
    uint16_t linkStateLocalPort = 49004;
    // Set when the settings name the discovery port ("DiscoveryLocalPort"): a scan that cannot
    // bind it fails. The default port, when another socket holds it, gives way to a port the
    // system picks, since the probe answers to the port its request came from.
    bool discoveryLocalPortChosen = false;

    // Discovery repeats its requests at this interval for the whole scan window.
    int discoveryIntervalMs = 1000;
    int scanWindowMs = 1000;
    // How long one read for a discovery reply waits.
    int scanReadTimeoutMs = 1000;
    // Kept short so that the periodic link-state poll never blocks the engine for long.
    int linkStateTimeoutMs = 200;
    int connectTimeoutMs = 5000;
    int readTimeoutMs = 3000;
    // Longest wait for the replies of one packet exchange.
    int exchangeTimeoutMs = Communication::kDefaultExchangeTimeoutMs;

    // Largest link packet: the probe's network packet is 1400 bytes. Tests of packing set
    // another size (the USB link's 1024, say); the probe must be set to the same.
    int packetSize = 1400;

    // Trust anchors of TLS links: pinned SHA-256 fingerprints of the probe's certificate
    // (hexadecimal, a comma-separated list: a link is trusted whose certificate has any of them),
    // else a PEM file of CA certificates, else the system's trusted CAs.
    QString tlsCaFile;
    QString tlsPinnedSha256;
    // Set when the settings hold "TlsPinnedSha256" at all, even empty: the user asked for
    // pinning, and a value no pin can be read from refuses every network link.
    bool tlsPinConfigured = false;
    // Why the settings file could not be read or parsed, when it could not: whatever it holds is
    // unknown, the trust anchors above included, and every network link is refused with this.
    QString settingsFileProblem;

    // Reads the group "NetworkLink" of `store`; absent or unusable values keep their defaults.
    static NetworkLinkSettings fromSettings(QSettings &store);

    // A program that hands the engine a settings file of its own (the GDB server's run file)
    // still has the trust anchors of the engine's own settings, `own`, where its file names
    // none: the user pins a probe once, for every program. When `own` cannot be read, its
    // anchors are unknown and its problem refuses the links, as for the program's own file.
    void takeTrustAnchorsFrom(QSettings &own);
};
