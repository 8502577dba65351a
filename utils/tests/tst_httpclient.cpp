/*
 * Runs the HTTP client against three small servers inside the test process: one plain, one with
 * TLS, and one with TLS on a second loopback address. Each server maps a path to a ready-made
 * response and keeps the request heads it received, so a test can check both what the client
 * reported and what it really sent. Client and servers share one event loop, so the tests wait
 * with the polling macros and never block. The recorded heads are shared state that init clears
 * before each test and each data row.
 */
#include "utilshttpclient.h"

#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QtTest>

namespace {
constexpr int kWaitMs = 10000;
// How long a test keeps listening after the first result, to catch a second report or a late
// request.
constexpr int kQuietMs = 200;

QByteArray fixture(const char *name)
{
    QFile file(QStringLiteral(BRISKTAP_UTILS_TEST_DATA "/") + QLatin1String(name));
    // A missing file ends the whole program, since no TLS test could give a meaningful result
    // without it.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return file.readAll();
}

QByteArray response(int status, const QByteArray &extraHeaders, const QByteArray &body = {})
{
    return "HTTP/1.1 " + QByteArray::number(status)
            + " X\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

// A one-request-per-connection HTTP server on a loopback address, plain or with TLS. It answers
// each path with a fixed response and records every request head it reads.
class LoopbackServer : public QObject
{
public:
    // Holds either kind of server, as QSslServer derives from QTcpServer. It is a child of this
    // object and is deleted with it.
    QTcpServer *server;
    QMap<QByteArray, QByteArray> answers; // path -> whole response; absent: no answer at all
    QList<QByteArray> heads;

    LoopbackServer(const QHostAddress &address, bool tls)
    {
        if (tls) {
            auto *sslServer = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(QSslCertificate(fixture("loopback-cert.pem")));
            configuration.setPrivateKey(QSslKey(fixture("loopback-key.pem"), QSsl::Ec));
            // The server asks for no client certificate; whether the server's own certificate is
            // accepted is decided by the client.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            sslServer->setSslConfiguration(configuration);
            server = sslServer;
        } else {
            server = new QTcpServer(this);
        }
        // With QSslServer this signal comes only after the TLS handshake is done, so accept never
        // sees a connection whose handshake failed.
        connect(server, &QTcpServer::pendingConnectionAvailable, this, &LoopbackServer::accept);
        // No port is given, so the system picks a free one and parallel test runs do not collide.
        // The origin method reads it back.
        if (!server->listen(address))
            qFatal("cannot listen on %s", qPrintable(address.toString()));
    }

    QByteArray origin() const
    {
        // The cast gives null for a plain server, so the scheme follows the real type of the
        // server object.
        const bool tls = qobject_cast<QSslServer *>(server);
        return (tls ? "https://" : "http://") + server->serverAddress().toString().toLatin1() + ':'
                + QByteArray::number(server->serverPort());
    }
    int requestsWith(const QByteArray &text) const
    {
        return int(std::count_if(heads.begin(), heads.end(),
                                 [&](const QByteArray &h) { return h.contains(text); }));
    }

private:
    void accept()
    {
        // Takes every waiting connection, in case several have queued up by the time of the call.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            // Each connection has its own buffer, because a request head may arrive in several
            // pieces.
            auto *buffer = new QByteArray;
            connect(socket, &QObject::destroyed, this, [buffer] { delete buffer; });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // An empty line ends the head. Until it has arrived, nothing is recorded or
                // answered.
                if (!buffer->contains("\r\n\r\n"))
                    return;
                heads << *buffer;
                // In "GET /seven HTTP/1.1" the second word is the path. For a head without a
                // second word, value gives an empty array where at would assert.
                const QByteArray path = buffer->split(' ').value(1);
                buffer->clear();
                // A path without an entry leaves the connection open and silent, but its head is
                // already recorded. The time-out row depends on both.
                if (answers.contains(path)) {
                    socket->write(answers.value(path));
                    // Closes only after the pending bytes of the response have been written.
                    socket->disconnectFromHost();
                }
            });
        }
    }
};
} // namespace

// The servers live for the whole run, while each test creates its own client, so settings such as
// credentials or trust do not carry over.
class TestHttpClient : public QObject
{
    Q_OBJECT

    LoopbackServer *plain = nullptr;
    LoopbackServer *secure = nullptr;
    LoopbackServer *otherHost = nullptr;
    // Trusts the test certificate and no other authority. Clients that do not get this
    // configuration must refuse the TLS servers.
    QSslConfiguration trusting;

private slots:
    void initTestCase()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // All three must be listening before the answers are filled in, because two of the
        // redirects contain the port of another server.
        plain = new LoopbackServer(QHostAddress("127.0.0.1"), false);
        secure = new LoopbackServer(QHostAddress("127.0.0.1"), true);
        // The second address makes this a different host and not just a different port, which the
        // credentials test needs.
        otherHost = new LoopbackServer(QHostAddress("127.0.0.2"), true);

        const QByteArray seven = response(200, {}, "1.2.3.4");
        const QByteArray challenge = response(401, "WWW-Authenticate: Basic realm=\"probe\"\r\n");
        for (LoopbackServer *server : {plain, secure, otherHost}) {
            server->answers["/seven"] = seven;
            server->answers["/relative"] = response(302, "Location: /seven\r\n");
            server->answers["/loop"] = response(302, "Location: /loop\r\n");
            server->answers["/no-location"] = response(302, {});
            server->answers["/ftp"] = response(301, "Location: ftp://127.0.0.1/seven\r\n");
            // One byte over the limit, the smallest body that has to be refused.
            server->answers["/big"]
                    = response(200, {}, QByteArray(UtilsHttpClient::kMaxBodyBytes + 1, 'x'));
            server->answers["/auth"] = challenge;
            server->answers["/downgrade"]
                    = response(302, "Location: " + plain->origin() + "/seven\r\n");
            server->answers["/elsewhere"]
                    = response(302, "Location: " + otherHost->origin() + "/auth\r\n");
        }

        trusting = QSslConfiguration::defaultConfiguration();
        trusting.setCaCertificates({QSslCertificate(fixture("loopback-cert.pem"))});
    }
    void cleanupTestCase()
    {
        delete plain;
        delete secure;
        delete otherHost;
    }
    void init()
    {
        // Also runs between the rows of a data-driven test, so each row counts only its own
        // requests.
        for (LoopbackServer *server : {plain, secure, otherHost})
            server->heads.clear();
    }

    void download_data()
    {
        QTest::addColumn<QString>("server"); // plain, secure
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("requests"); // requests that reached any server

        QTest::newRow("seven bytes") << "plain"
                                     << "/seven" << false << true << QByteArray("1.2.3.4") << 1;
        // Two requests: the one for "/relative" and the one for the "/seven" it points to.
        QTest::newRow("relative redirect")
                << "plain"
                << "/relative" << false << true << QByteArray("1.2.3.4") << 2;
        QTest::newRow("trusted certificate")
                << "secure"
                << "/seven" << true << true << QByteArray("1.2.3.4") << 1;
        // No request is counted, as the client must give up during the handshake, before it sends
        // a head.
        QTest::newRow("untrusted certificate") << "secure"
                                               << "/seven" << false << false << QByteArray() << 0;
        // "/loop" points to itself, so the count is the first request plus each redirect the
        // client is allowed to follow.
        QTest::newRow("redirect cap")
                << "plain"
                << "/loop" << false << false << QByteArray() << 1 + UtilsHttpClient::kMaxRedirects;
        // The plain server is reachable and would answer, so a count of 1 proves that the redirect
        // was refused and did not just fail.
        QTest::newRow("https to http") << "secure"
                                       << "/downgrade" << true << false << QByteArray() << 1;
        QTest::newRow("redirect without target")
                << "plain"
                << "/no-location" << false << false << QByteArray() << 1;
        QTest::newRow("redirect to another scheme")
                << "plain"
                << "/ftp" << false << false << QByteArray() << 1;
        // The body is expected empty: the part received before the limit must not be handed on.
        QTest::newRow("body over the cap") << "plain"
                                           << "/big" << false << false << QByteArray() << 1;
        QTest::newRow("no answer: time-out") << "plain"
                                             << "/silent" << false << false << QByteArray() << 1;
    }
    void download()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(bool, trusted);
        QFETCH(bool, success);
        QFETCH(QByteArray, body);
        QFETCH(int, requests);

        UtilsHttpClient client;
        if (trusted)
            client.setSslConfiguration(trusting);
        // Half a second instead of the client's own limit, so this row ends well within kWaitMs.
        if (path == "/silent")
            client.setTransferTimeout(500);
        QSignalSpy finished(&client, &UtilsHttpClient::signalServerDownloadFinished);
        client.SendUrlRequest((server == "plain" ? plain : secure)->origin() + path);

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        // A client that reported twice, or sent another request after reporting, would pass
        // without this pause.
        QTest::qWait(kQuietMs);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), success);
        QCOMPARE(finished.at(0).at(1).toByteArray(), body);
        // Adds up all three servers, so a redirect that should have been refused is noticed
        // wherever it leads.
        QCOMPARE(int(plain->heads.size() + secure->heads.size() + otherHost->heads.size()),
                 requests);
    }

    // Each url is a server name and a path joined by a colon. The three counts are the request
    // heads with an Authorization header that each server received.
    void credentials_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<int>("sentToSecure");
        QTest::addColumn<int>("sentToPlain");
        QTest::addColumn<int>("sentToOtherHost");

        // The server answers 401 even when it gets the credentials, so a count of 1 also shows
        // that the client does not keep repeating them.
        QTest::newRow("over https to the host asked: once")
                << "secure:/auth" << true << 1 << 0 << 0;
        QTest::newRow("never over http") << "plain:/auth" << false << 0 << 0 << 0;
        // The first server redirects to a path on the other host that asks for credentials. They
        // were meant for the first host, so neither may receive them.
        QTest::newRow("never to another host") << "secure:/elsewhere" << true << 0 << 0 << 0;
    }
    void credentials()
    {
        QFETCH(QString, url);
        QFETCH(bool, trusted);
        QFETCH(int, sentToSecure);
        QFETCH(int, sentToPlain);
        QFETCH(int, sentToOtherHost);

        UtilsHttpClient client;
        if (trusted)
            client.setSslConfiguration(trusting);
        client.setUserName("user");
        client.setUserPassword("wrong");
        QSignalSpy finished(&client, &UtilsHttpClient::signalServerDownloadFinished);
        // Splitting works because each row contains exactly one colon: "secure:/auth" becomes
        // "secure" and "/auth".
        const QStringList parts = url.split(':');
        client.SendUrlRequest((parts.at(0) == "plain" ? plain : secure)->origin() + parts.at(1));

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        QTest::qWait(kQuietMs);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toBool(), false); // the server never accepts them
        QCOMPARE(secure->requestsWith("Authorization:"), sentToSecure);
        QCOMPARE(plain->requestsWith("Authorization:"), sentToPlain);
        QCOMPARE(otherHost->requestsWith("Authorization:"), sentToOtherHost);
    }

    void invalidUrlReportsNothing()
    {
        UtilsHttpClient client;
        QSignalSpy finished(&client, &UtilsHttpClient::signalServerDownloadFinished);
        // The bracket of the IPv6 address is never closed, so the URL does not parse. The caller
        // gets no finished signal at all, not even one for a failure.
        client.SendUrlRequest("http://[::1");
        QTest::qWait(kQuietMs);
        QCOMPARE(finished.count(), 0);
    }

    void newRequestStartsWithEmptyBytes()
    {
        UtilsHttpClient client;
        QSignalSpy finished(&client, &UtilsHttpClient::signalServerDownloadFinished);
        client.SendUrlRequest(plain->origin() + "/seven");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        // Uses the same client again. Bytes kept from the first download would make this body
        // fourteen bytes long instead of seven.
        client.SendUrlRequest(plain->origin() + "/seven");
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, kWaitMs);
        QCOMPARE(finished.at(1).at(1).toByteArray(), QByteArray("1.2.3.4"));
    }
};

// Network and timers need only an event loop, so the test runs without a display.
QTEST_GUILESS_MAIN(TestHttpClient)
#include "tst_httpclient.moc"
