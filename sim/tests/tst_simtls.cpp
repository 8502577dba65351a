// TLS on the stream links of a probe whose SSL flag is set. The test CA and the probe's
// certificate are made for each run with the openssl command.

#include "simnetworkhost.h"
#include "simnetworkprobe.h"
#include "simtestclient.h"
#include "testwaits.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QtTest>

class TestSimTls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void clientTrustingTheTestCaConnects_data();
    void clientTrustingTheTestCaConnects();
    void clientNotTrustingTheTestCaFails();
    void sslFlagWithoutCertificateDoesNotStart();

private:
    bool openssl(const QStringList &arguments);
    SimNetworkProbe *startTlsProbe();

    QTemporaryDir m_dir;
    QSslCertificate m_ca;
    QSslCertificate m_certificate;
    QSslKey m_key;
    std::unique_ptr<SimNetworkHost> m_host;
};

bool TestSimTls::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning("openssl %s failed: %s", qPrintable(arguments.join(' ')),
                 process.readAllStandardError().constData());
        return false;
    }
    return true;
}

void TestSimTls::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QStringList ecKey
            = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
               QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    QVERIFY(openssl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ecKey
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                  QStringLiteral("-out"), QStringLiteral("ca.pem"),
                                  QStringLiteral("-days"), QStringLiteral("2"),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=Sim Test CA")}));
    QVERIFY(openssl(QStringList{QStringLiteral("req")} + ecKey
                    + QStringList{QStringLiteral("-keyout"), QStringLiteral("probe.key"),
                                  QStringLiteral("-out"), QStringLiteral("probe.csr"),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.2")}));
    QFile extensions(m_dir.filePath(QStringLiteral("probe.ext")));
    QVERIFY(extensions.open(QIODevice::WriteOnly));
    extensions.write("subjectAltName=IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                     "extendedKeyUsage=serverAuth\n");
    extensions.close();
    QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("probe.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                     QStringLiteral("probe.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-extfile"), QStringLiteral("probe.ext")}));

    const auto load = [this](const char *name) {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    m_ca = QSslCertificate(load("ca.pem"));
    m_certificate = QSslCertificate(load("probe.pem"));
    m_key = QSslKey(load("probe.key"), QSsl::Ec);
    QVERIFY(!m_ca.isNull() && !m_certificate.isNull() && !m_key.isNull());
}

void TestSimTls::init()
{
    m_host = std::make_unique<SimNetworkHost>();
}

void TestSimTls::cleanup()
{
    m_host.reset();
}

SimNetworkProbe *TestSimTls::startTlsProbe()
{
    SimProbeSettings settings;
    settings.ssl = true;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    endpoint.certificate = m_certificate;
    endpoint.privateKey = m_key;
    QString error;
    SimNetworkProbe *probe = m_host->startProbe(settings, endpoint, &error);
    if (!probe)
        qWarning("probe did not start: %s", qPrintable(error));
    return probe;
}

void TestSimTls::clientTrustingTheTestCaConnects_data()
{
    QTest::addColumn<bool>("debugLink");
    QTest::newRow("configuration link") << false;
    QTest::newRow("debug link") << true;
}

void TestSimTls::clientTrustingTheTestCaConnects()
{
    QFETCH(bool, debugLink);
    SimNetworkProbe *probe = startTlsProbe();
    QVERIFY(probe);
    QVERIFY(probe->isTls());

    auto *socket = new QSslSocket;
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setCaCertificates({m_ca});
    socket->setSslConfiguration(configuration);
    SimTestClient client(socket);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.2"),
                                   debugLink ? probe->debugPort() : probe->configurationPort());
    QVERIFY2(socket->waitForEncrypted(TestWaits::kAnswerMs), qPrintable(socket->errorString()));

    client.send(SimTestClient::control(1, 1, 0x5151));
    const QByteArray answer = client.receive();
    QCOMPARE(answer.left(8),
             QByteArray::fromHex("a00101515100"
                                 "6800"));
    QCOMPARE(quint8(answer.at(8 + 90)), quint8(1)); // SSL flag
    QCOMPARE(probe->packetLog().packets(SimDirection::In),
             QList<QByteArray>{SimTestClient::control(1, 1, 0x5151)});
}

void TestSimTls::clientNotTrustingTheTestCaFails()
{
    SimNetworkProbe *probe = startTlsProbe();
    QVERIFY(probe);
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.2"), probe->configurationPort());
    QVERIFY(!socket.waitForEncrypted(TestWaits::kAnswerMs));
    QVERIFY(!socket.sslHandshakeErrors().isEmpty());
    QCOMPARE(probe->packetLog().count(SimDirection::In), 0);
}

void TestSimTls::sslFlagWithoutCertificateDoesNotStart()
{
    SimProbeSettings settings;
    settings.ssl = true;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    QString error;
    QVERIFY(!m_host->startProbe(settings, endpoint, &error));
    QVERIFY(error.contains(QStringLiteral("certificate")));
}

QTEST_GUILESS_MAIN(TestSimTls)
#include "tst_simtls.moc"
