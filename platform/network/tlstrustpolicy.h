#pragma once

#include "brisktapnetwork_global.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QString>

// Decides whether a TLS peer is trusted. Three forms, strongest match first:
// - pinned SHA-256 fingerprints of the peer's certificate (for probes with self-signed
//   certificates): the peer is trusted exactly when its certificate has one of them;
// - a CA file (PEM): the peer's chain must end in one of its certificates and name the host;
// - neither: the system's trusted CAs, with the host name checked.
// A pin or CA file that cannot be used makes every handshake fail rather than fall back to a
// weaker check. The policy reads no file: the CA file's certificates come as the caller read
// them.
class BRISKTAP_NETWORK_EXPORT TlsTrustPolicy
{
public:
    TlsTrustPolicy() = default;
    // pinnedSha256: one or more fingerprints as parseFingerprints reads them; caCertificates: the
    // PEM text read from caFile (empty when it could not be read).
    TlsTrustPolicy(const QString &caFile, const QString &pinnedSha256,
                   const QByteArray &caCertificates);

    // False when a configured pin or CA file is unusable.
    bool isUsable() const;
    bool hasPin() const { return !m_pinText.isEmpty(); }

    // The configuration a client socket starts its handshake with.
    QSslConfiguration clientConfiguration() const;
    // Called with the handshake's errors: true when they may be ignored because the pin matches.
    bool acceptsErrors(const QList<QSslError> &errors, const QSslCertificate &peer) const;
    // Called once the handshake stands: false when a pin is set and the peer does not match it.
    bool acceptsPeer(const QSslCertificate &peer) const;
    // Why a peer with this certificate and these handshake errors is refused, in words a user
    // reads: the check that failed and the certificate's fingerprint as a pin takes it.
    QString refusal(const QList<QSslError> &errors, const QSslCertificate &peer) const;
    // Why the policy is unusable; empty when it is usable.
    QString unusableReason() const;

    // One fingerprint: 64 hexadecimal digits in either case, optionally separated by ':' or
    // spaces, optionally after the "sha256 Fingerprint=" that openssl prints before it. Empty
    // when the text is none.
    static QByteArray parseFingerprint(const QString &text);
    // A comma-separated list of fingerprints (empty items, as a trailing comma leaves, are
    // skipped). Empty when any item is no fingerprint or none is given: a list with an unreadable
    // pin pins nothing rather than fewer certificates than the user meant.
    static QList<QByteArray> parseFingerprints(const QString &text);

private:
    QString m_pinText;
    QList<QByteArray> m_pins;
    QString m_caFile;
    QList<QSslCertificate> m_caCertificates;
};
