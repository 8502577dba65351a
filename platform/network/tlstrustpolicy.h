#pragma once

#include "brisktapnetwork_global.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

// Decides whether a TLS peer is trusted. Three forms, strongest match first:
// - a pinned SHA-256 fingerprint of the peer's certificate (for probes with self-signed
//   certificates): the peer is trusted exactly when its certificate has that fingerprint;
// - a CA file (PEM): the peer's chain must end in one of its certificates and name the host;
// - neither: the system's trusted CAs, with the host name checked.
// A pin or CA file that cannot be used makes every handshake fail rather than fall back to a
// weaker check.
class BRISKTAP_NETWORK_EXPORT TlsTrustPolicy
{
public:
    TlsTrustPolicy() = default;
    // pinnedSha256: 64 hexadecimal digits, optionally separated by ':' or spaces.
    TlsTrustPolicy(const QString &caFile, const QString &pinnedSha256);

    // False when a configured pin or CA file is unusable.
    bool isUsable() const;
    bool hasPin() const { return !m_pinText.isEmpty(); }

    // The configuration a client socket starts its handshake with.
    QSslConfiguration clientConfiguration() const;
    // Called with the handshake's errors: true when they may be ignored because the pin matches.
    bool acceptsErrors(const QList<QSslError> &errors, const QSslCertificate &peer) const;
    // Called once the handshake stands: false when a pin is set and the peer does not match it.
    bool acceptsPeer(const QSslCertificate &peer) const;

    static QByteArray parseFingerprint(const QString &text);

private:
    QString m_pinText;
    QByteArray m_pin;
    QString m_caFile;
    QList<QSslCertificate> m_caCertificates;
};
