#pragma once

// Certificates and keys made at test time by the openssl command, which is killed outright when
// it does not end in time.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace TestCertificate {

constexpr int kOpensslMs = 30000;

// Runs openssl with `arguments` in `folder`; false (its stderr logged) when it fails.
inline bool openssl(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(kOpensslMs) || !process.waitForFinished(kOpensslMs)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(kOpensslMs);
        qWarning("openssl failed: %s", process.readAllStandardError().constData());
        return false;
    }
    return true;
}

// A self-signed certificate for 127.0.0.1, "<name>.pem", with its RSA key "<name>.key" under
// `passPhrase`, both in `folder`.
inline bool makeSelfSigned(const QString &folder, const QString &name,
                           const QByteArray &passPhrase)
{
    return openssl(folder,
                   {"req", "-x509", "-newkey", "rsa:2048", "-keyout", name + ".key", "-out",
                    name + ".pem", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                    "subjectAltName=IP:127.0.0.1", "-passout",
                    "pass:" + QString::fromLatin1(passPhrase)});
}

} // namespace TestCertificate
