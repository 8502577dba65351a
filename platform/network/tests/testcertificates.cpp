/*
 * Makes test certificates by running the openssl tool in a temporary directory, then loads them
 * back as Qt TLS objects. create() has to succeed before the getters are of use: it writes the
 * tool's input files, then runs five commands, of which the later ones use keys and requests
 * written by earlier ones. The getters read the files afresh on each call and give a null
 * certificate or key when one cannot be read. All of them depend on that one directory, which is
 * removed together with the object.
 */
#include "testcertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>

// Runs the tool inside the temporary directory, so the bare file names in the arguments resolve
// there. Blocks until the tool ends.
bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished() is false both when the tool could not be started and when it still runs
    // after 30 seconds.
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        m_error = QStringLiteral("openssl %1: %2")
                          .arg(arguments.join(' '),
                               QString::fromLocal8Bit(process.readAllStandardError()));
        return false;
    }
    return true;
}

bool TestCertificates::create(const QString &serverAddress)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary directory");
        return false;
    }
    QFile extensions(m_dir.filePath("server.ext"));
    if (!extensions.open(QIODevice::WriteOnly))
        return false;
    // Clients match an IP address against this subjectAltName entry, so the server certificate
    // holds for `serverAddress` alone.
    extensions.write("subjectAltName=IP:" + serverAddress.toLatin1()
                     + "\nbasicConstraints=CA:FALSE\n"
                       "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    extensions.close();
    // `openssl ca` is the tool's only way to set a validity period in the past.
    QFile caConfig(m_dir.filePath("expired-ca.cnf"));
    // The `ca` command needs its database file to exist, even with no entries; opening it for
    // writing creates it.
    QFile index(m_dir.filePath("index.txt"));
    QFile serial(m_dir.filePath("serial"));
    if (!caConfig.open(QIODevice::WriteOnly) || !index.open(QIODevice::WriteOnly)
        || !serial.open(QIODevice::WriteOnly))
        return false;
    caConfig.write("[ca]\ndefault_ca = expired\n[expired]\ndatabase = index.txt\n"
                   "new_certs_dir = .\nserial = serial\ndefault_md = sha256\npolicy = any\n"
                   "[any]\ncommonName = supplied\n");
    serial.write("01\n");
    caConfig.close();
    index.close();
    serial.close();

    const QString days = QStringLiteral("2");
    // The chain stops at the first failure, so error() tells of that command. The order matters:
    // server.csr must exist before it is signed, once by the test CA into server.pem and once with
    // its own key into expired.pem.
    return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                    "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", days, "-subj",
                    "/CN=Test Probe CA"})
            && openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", "other-ca.key", "-out", "other-ca.pem", "-days", days,
                        "-subj", "/CN=Other CA"})
            && openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                        "/CN=" + serverAddress})
            && openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                        "-CAcreateserial", "-out", "server.pem", "-days", days, "-extfile",
                        "server.ext"})
            && openssl({"ca", "-config", "expired-ca.cnf", "-selfsign", "-keyfile", "server.key",
                        "-in", "server.csr", "-startdate", "20200101000000Z", "-enddate",
                        "20200102000000Z", "-out", "expired.pem", "-batch", "-notext"});
}

QSslConfiguration TestCertificates::expiredServerConfiguration() const
{
    // The private key can stay, because expired.pem was made from the same request and key; only
    // the certificate is exchanged.
    QSslConfiguration configuration = serverConfiguration();
    configuration.setLocalCertificate(
            QSslCertificate::fromPath(m_dir.filePath("expired.pem")).value(0));
    return configuration;
}

QString TestCertificates::expiredServerFingerprint() const
{
    return QString::fromLatin1(QSslCertificate::fromPath(m_dir.filePath("expired.pem"))
                                       .value(0)
                                       .digest(QCryptographicHash::Sha256)
                                       .toHex(':'));
}

QSslCertificate TestCertificates::serverCertificate() const
{
    return QSslCertificate::fromPath(m_dir.filePath("server.pem")).value(0);
}

QSslKey TestCertificates::serverKey() const
{
    // QSsl::Ec has to agree with the prime256v1 keys that create() asks for.
    QFile keyFile(m_dir.filePath("server.key"));
    return keyFile.open(QIODevice::ReadOnly) ? QSslKey(&keyFile, QSsl::Ec) : QSslKey();
}

QSslConfiguration TestCertificates::serverConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(serverCertificate());
    configuration.setPrivateKey(serverKey());
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

QString TestCertificates::serverFingerprint() const
{
    const QSslCertificate certificate
            = QSslCertificate::fromPath(m_dir.filePath("server.pem")).value(0);
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':'));
}

Network::TlsTrustAnchors TestCertificates::caAnchors(const QString &file, const QString &pin)
{
    QByteArray bytes;
    QFile in(file);
    // An empty name or an unreadable file is no error here: the contents stay empty, and name and
    // pin are passed on as given.
    if (!file.isEmpty() && in.open(QIODevice::ReadOnly))
        bytes = in.readAll();
    return {file, pin, bytes};
}
