#pragma once

#include "network.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

// Certificates made at test time with the openssl tool: a test CA, a server certificate it signs
// for one loopback address, a second CA that signed nothing, and a self-signed server
// certificate whose validity ended in 2020.
class TestCertificates
{
public:
    // False (with a reason in error()) when the openssl tool failed.
    bool create(const QString &serverAddress = QStringLiteral("127.0.0.1"));
    QString error() const { return m_error; }

    QString caFile() const { return m_dir.filePath("ca.pem"); }
    QString otherCaFile() const { return m_dir.filePath("other-ca.pem"); }
    // The trust anchors of a CA file, read as the engine reads it for the network link.
    static Network::TlsTrustAnchors caAnchors(const QString &file, const QString &pin = QString());
    // The server's certificate and key as a TLS server configuration.
    QSslConfiguration serverConfiguration() const;
    QSslCertificate serverCertificate() const;
    QSslKey serverKey() const;
    // SHA-256 fingerprint of the server's certificate, as hexadecimal text.
    QString serverFingerprint() const;
    // The same for the expired self-signed certificate (same key).
    QSslConfiguration expiredServerConfiguration() const;
    QString expiredServerFingerprint() const;

private:
    bool openssl(const QStringList &arguments);

    QTemporaryDir m_dir;
    QString m_error;
};
