#pragma once

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>

// Where a simulated probe listens on the network, and with what TLS identity when its SSL flag
// is set.
struct SimEndpoint
{
    static constexpr quint16 kDefaultUdpPort = 49001;
    static constexpr quint16 kDefaultDebugPort = 49002;

    // Only loopback addresses (127.0.0.0/8) are accepted.
    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.2"));
    // UDP port for discovery and link state; the configuration link listens on the same TCP port
    // number. 0 picks a free port.
    quint16 udpPort = kDefaultUdpPort;
    // 0 picks a free port.
    quint16 debugPort = kDefaultDebugPort;

    QSslCertificate certificate;
    QSslKey privateKey;
    // Intermediate certificates sent with the probe's own.
    QList<QSslCertificate> certificateChain;

    // After a probe reset (group 7 command 1) the probe answers nothing for this long.
    int restartDowntimeMs = 0;
};
