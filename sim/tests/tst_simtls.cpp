// TLS on the stream links of a probe whose SSL flag is set, and a stored record's SSL flag taking
// effect at the restart. The test CA and the probe's certificate are made for each run with the
// openssl command.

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
    void storedSslFlagTakesEffectAtRestart_data();
    void storedSslFlagTakesEffectAtRestart();
    void sslWithoutCertificateAfterRestartListensOnNoStreamPort();

private:
    bool openssl(const QStringList &arguments);
    SimNetworkProbe *startTlsProbe();
    SimNetworkProbe *startProbe(bool ssl, bool withIdentity);
    // A stream link to the configuration port, encrypted or not; null when it does not open.
    std::unique_ptr<SimTestClient> connectTo(SimNetworkProbe *probe, bool tls);
    // Stores `record` over `client` and restarts the probe; true once the probe dropped the link.
    static bool storeAndRestart(SimTestClient &client, const QByteArray &record);

    // Holds the keys and certificates, and is the working directory of every openssl call, so the
    // bare file names in the arguments resolve here. It is removed with the test object.
    QTemporaryDir m_dir;
    QSslCertificate m_ca;
    QSslCertificate m_certificate;
    QSslKey m_key;
    // Replaced for each data row, so a probe pointer obtained from it must not be kept from one
    // row to the next.
    std::unique_ptr<SimNetworkHost> m_host;
};

bool TestSimTls::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished also returns false when openssl could not be started; the warning then has
    // no error text after the colon.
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
    // Without -nodes openssl would ask for a passphrase and encrypt the key. The key type has to
    // stay in step with QSsl::Ec where probe.key is loaded.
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
    // Flushes the buffered text to disk before openssl reads the file.
    extensions.close();
    // The CA signs the probe's request. The directory is new and has no serial number file, so
    // -CAcreateserial is needed to make one.
    QVERIFY(openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                     QStringLiteral("probe.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                     QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                     QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                     QStringLiteral("probe.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                     QStringLiteral("-extfile"), QStringLiteral("probe.ext")}));

    // A file that cannot be opened gives empty bytes and so a null certificate or key, which the
    // check at the end of this method catches.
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
    // Qt Test calls this after a failed row as well, so the next one does not meet a host left
    // over from it.
    m_host.reset();
}

SimNetworkProbe *TestSimTls::startTlsProbe()
{
    return startProbe(true, true);
}

SimNetworkProbe *TestSimTls::startProbe(bool ssl, bool withIdentity)
{
    SimProbeSettings settings;
    settings.ssl = ssl;
    SimEndpoint endpoint;
    endpoint.address = QHostAddress(QStringLiteral("127.0.0.2"));
    // No port number is fixed here; the tests ask the started probe for its ports.
    endpoint.udpPort = 0;
    endpoint.debugPort = 0;
    // Leaving the certificate and key null is how a test gets a probe without an identity; with
    // ssl set as well, startProbe fails and returns null.
    if (withIdentity) {
        endpoint.certificate = m_certificate;
        endpoint.privateKey = m_key;
    }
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
    // Replaces the default trust list, so the handshake succeeds only through a chain to the test
    // CA. It has to be set before the connection starts.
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
    // The answer has an 8-byte header before its data, so the flag at data offset 90 is byte 98 of
    // the frame.
    QCOMPARE(quint8(answer.at(8 + 90)), quint8(1)); // SSL flag
    // The log holds the frame exactly as the client sent it, so the probe works on decrypted
    // bytes, and nothing else came in.
    QCOMPARE(probe->packetLog().packets(SimDirection::In),
             QList<QByteArray>{SimTestClient::control(1, 1, 0x5151)});
}

void TestSimTls::clientNotTrustingTheTestCaFails()
{
    SimNetworkProbe *probe = startTlsProbe();
    QVERIFY(probe);
    // Keeps the default trust list, which does not know the CA made for this run.
    QSslSocket socket;
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.2"), probe->configurationPort());
    QVERIFY(!socket.waitForEncrypted(TestWaits::kAnswerMs));
    // Tells a rejected certificate from a timeout or a refused connection, which would also make
    // waitForEncrypted return false.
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
    // The endpoint has neither certificate nor key, so the start must return null and name the
    // certificate in its error.
    QVERIFY(!m_host->startProbe(settings, endpoint, &error));
    QVERIFY(error.contains(QStringLiteral("certificate")));
}

std::unique_ptr<SimTestClient> TestSimTls::connectTo(SimNetworkProbe *probe, bool tls)
{
    if (!tls) {
        auto client = std::make_unique<SimTestClient>();
        if (!client->connectTo(probe->address(), probe->configurationPort()))
            return nullptr;
        return client;
    }
    auto *socket = new QSslSocket;
    QSslConfiguration configuration = socket->sslConfiguration();
    configuration.setCaCertificates({m_ca});
    socket->setSslConfiguration(configuration);
    auto client = std::make_unique<SimTestClient>(socket);
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.2"), probe->configurationPort());
    // Waits for the handshake and not just the TCP connection, so a plain listener that accepts
    // the connection still gives null here.
    if (!socket->waitForEncrypted(TestWaits::kAnswerMs))
        return nullptr;
    return client;
}

bool TestSimTls::storeAndRestart(SimTestClient &client, const QByteArray &record)
{
    client.send(SimTestClient::control(1, 3, 0x0201, record));
    // Reads the reply before asking for the restart, so a rejected record returns false with the
    // probe still running on its old settings.
    if (client.receive() != SimTestClient::controlReply(1, 3, 0x0201, 0))
        return false;
    client.send(SimTestClient::control(7, 1, 0x0202));
    return client.waitForClose();
}

void TestSimTls::storedSslFlagTakesEffectAtRestart_data()
{
    QTest::addColumn<bool>("tlsBefore");
    QTest::newRow("plain links become TLS") << false;
    QTest::newRow("TLS links become plain") << true;
}

void TestSimTls::storedSslFlagTakesEffectAtRestart()
{
    QFETCH(bool, tlsBefore);
    SimNetworkProbe *probe = startProbe(tlsBefore, true);
    QVERIFY(probe);
    ProbeSimCore &core = probe->core();
    // Byte 251 of the configuration record is the SSL flag, and it mirrors the setting the probe
    // was started with.
    QCOMPARE(quint8(core.configuration().at(251)), quint8(tlsBefore));
    std::unique_ptr<SimTestClient> client = connectTo(probe, tlsBefore);
    QVERIFY(client);

    QByteArray record = core.configuration();
    // Storing 5 and later reading 1 from the scan record shows that the flag is reported as 0 or 1
    // and not as the stored byte.
    record[251] = char(tlsBefore ? 0 : 5); // any non-zero value turns SSL on
    client->send(SimTestClient::control(1, 3, 0x0201, record));
    QCOMPARE(client->receive(), SimTestClient::controlReply(1, 3, 0x0201, 0));
    // Stored, not yet in effect.
    QCOMPARE(quint8(core.scanInfo().at(90)), quint8(tlsBefore));
    QCOMPARE(probe->isTls(), tlsBefore);
    // The dropped link marks the restart, so the checks of the new state come only after
    // waitForClose.
    client->send(SimTestClient::control(7, 1, 0x0202));
    QVERIFY(client->waitForClose());
    client.reset();

    // Only a link of the new kind gets an answer: a TLS link is refused by a plain listener, and
    // a plain frame never reaches the probe through a TLS one.
    QCOMPARE(probe->isTls(), !tlsBefore);
    std::unique_ptr<SimTestClient> after = connectTo(probe, !tlsBefore);
    QVERIFY(after);
    after->send(SimTestClient::control(1, 1, 0x0203));
    const QByteArray answer = after->receive();
    QCOMPARE(answer.left(8), QByteArray::fromHex("a00101030200"
                                                 "6800"));
    QCOMPARE(quint8(answer.at(8 + 90)), quint8(tlsBefore ? 0 : 1)); // the scan record's SSL flag
}

void TestSimTls::sslWithoutCertificateAfterRestartListensOnNoStreamPort()
{
    SimNetworkProbe *probe = startProbe(false, false);
    QVERIFY(probe);
    std::unique_ptr<SimTestClient> client = connectTo(probe, false);
    QVERIFY(client);
    QByteArray record = probe->core().configuration();
    record[251] = 1;
    // Must be registered before the restart that prints the warning. The text has to match
    // exactly, and the test fails if the message never appears.
    QTest::ignoreMessage(QtWarningMsg,
                         "simulated probe on 127.0.0.2: its record turns SSL on but it has no "
                         "certificate and key; no stream port listens");
    QVERIFY(storeAndRestart(*client, record));
    // The probe reports TLS as its record asks, although no stream port is open. The macro keeps
    // events running while it waits.
    QTRY_VERIFY_WITH_TIMEOUT(probe->isTls(), TestWaits::kAnswerMs);
    QTcpSocket refused;
    refused.connectToHost(probe->address(), probe->configurationPort());
    QVERIFY(!refused.waitForConnected(TestWaits::kAnswerMs));
    // A timeout would also leave the socket unconnected; only a refusal proves that nothing
    // listens on the port.
    QCOMPARE(refused.error(), QAbstractSocket::ConnectionRefusedError);
}

QTEST_GUILESS_MAIN(TestSimTls)
#include "tst_simtls.moc"
