// A JSON client on loopback against the control port, served in process on a scripted engine:
// options listed, set and read back; programming with its progress messages; the GDB client's
// claim on the target; bad input with the server serving on; clients that leave early; TLS.

#include "adapters/adapterfactorygdb.h"
#include "controlclient.h"
#include "controltestimage.h"
#include "adapters/enginehandle.h"
#include "fakeengine.h"
#include "gdbclient.h"
#include "heldhandshake.h"
#include "rsp/processinggdb.h"
#include "control/processingprogutility.h"
#include "server/processingthread.h"
#include "scriptedadaptergdb.h"
#include "server/serverconfiguration.h"
#include "server/serverhandler.h"
#include "server/sslserver.h"
#include "targetdescriptor.h"
#include "testcertificate.h"
#include "testmaps.h"

#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

using ControlTestImage::hexText;
using ControlTestImage::kImage;

// The part's one name: it goes into the loaded information, the server configuration and each
// test's descriptor, and the three have to agree.
const QString kMcu = QStringLiteral("STM32TEST");
// Encrypts the test key when listenWithTls() makes it and is handed to the server with the key
// file; a different phrase on either side would leave the server unable to read its key.
const QByteArray kKeyPassPhrase = "control-test-phrase";
// Set as the server's cap on a request body. The 1024-byte bodies of the pipelining test stay
// below it, and a body of kMaxBody + 1 = 4097 bytes is the smallest that is refused.
constexpr qint64 kMaxBody = 4096;
// The first 20 bytes of a TLS ClientHello whose record announces 512 bytes: a handshake that
// has begun and waits for the rest.
const QByteArray kHalfClientHello = QByteArray::fromHex("1603010200" "010001fc0303")
        + QByteArray(9, '\0');

// Builds the complete message, so that a test compares type, operation, percentage and text in one
// step. A percentage of -1 belongs to the message that opens programming, before the engine
// reports figures of its own.
QJsonObject progress(int percent, const QString &info)
{
    return {{"type", "progress"},
            {"response",
             QJsonObject{{"operation", "Programming"}, {"progress", percent}, {"info", info}}}};
}

// The answer to a request the port refuses unread: a status and a text saying why.
QJsonObject refused(const QString &reason)
{
    // The command is empty because the port did not read the request and so has no name to echo.
    return {{"type", "cmdResponse"},
            {"command", ""},
            {"response", QJsonObject{{"status", 1}, {"statusMsg", reason}}}};
}

// The answer to a request refused for its size: the text names the cap and its setting.
QJsonObject tooLarge(qint64 bytes)
{
    // The texts must match to the letter: tooLarge(4097) expects "The request of 4097 bytes is
    // over the limit of 4096 bytes ...". The cap comes from kMaxBody, so changing that constant
    // changes setting and expectation together.
    return refused(QStringLiteral("The request of %1 bytes is over the limit of %2 bytes "
                                  "(Control/MaxBodyBytes); it was not read.")
                           .arg(bytes)
                           .arg(kMaxBody));
}

} // namespace

// Client, server and scripted engine share this process. Qt Test calls init() and cleanup() around
// each test function, and around each row of one with data, so engine, descriptor, processor and
// port are new each time; the directory and the server configuration live on between tests. The
// port itself is opened by the test, plain or with TLS. Because the listener runs in the test's
// own thread, waits must keep the event loop turning.
class TestControlPort : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void optionsAreListedSetAndReadBack();
    void programmingSendsProgressThenItsReplyAndReadReturnsTheImage();
    void pingThenServerExitAnswersBeforeTheExit();
    void gdbClientKeepsTheTargetFromProgramming();
    void badInputIsAnsweredAndTheServerServesOn();
    void headerWithoutUsableLengthIsAnsweredAtOnce_data();
    void headerWithoutUsableLengthIsAnsweredAtOnce();
    void clientLeavingMidBodyLeavesNothingForTheNext();
    void clientLeavingDuringProgrammingLetsItComplete();
    void tlsClientExchangesARequest();
    void tlsHandshakesInProgressAreCapped_data();
    void tlsHandshakesInProgressAreCapped();
    void controlIsAnsweredWhileAGdbClientPipelines();
    void laterClientIsToldTheTargetIsInUse();
    void halfSentRequestIsDroppedAfterTheIdleTimeOut();
    void bodyOverTheCapIsRefusedBeforeItArrives();
    void pipelinedRequestsWaitInTheSocket();
    void tls12OffersOnlyForwardSecretAeadSuites_data();
    void tls12OffersOnlyForwardSecretAeadSuites();
    void keyExchangeRunsInAFastGroup_data();
    void keyExchangeRunsInAFastGroup();
    void tlsHandshakeHasItsOwnDeadline();
    void tlsClientIsServedWhileOthersHoldHandshakeSlots_data();
    void tlsClientIsServedWhileOthersHoldHandshakeSlots();
    void tlsClientIsServedThroughAFloodOfUnfinishedHandshakes_data();
    void tlsClientIsServedThroughAFloodOfUnfinishedHandshakes();
    void tlsClientSlowToSendItsClientHelloIsServed();

private:
    // Opens the plain port on first use; further calls in the same test connect to that same port.
    // Null when the connection failed, which callers check before use.
    std::unique_ptr<ControlClient> connectClient();
    // Called at most once per test, since it stores a new handler without deleting an earlier one.
    // Settings the listener needs are made before it.
    void listen(bool tls);
    // A test that wants another handshake deadline sets it before this call.
    void listenWithTls();
    // What the openssl command says as a client of the port with `options` (its protocol and
    // what it offers), given its standard input closed; empty when it did not end in time.
    QString opensslClientOutput(const QStringList &options) const;
    // A TLS socket that trusts the port's test certificate, not yet connected.
    std::unique_ptr<QSslSocket> tlsSocket() const;
    // A TLS client (from the address `from` when one is given) whose handshake completed; null
    // when none did in time.
    std::unique_ptr<ControlClient> connectTlsClient(const QString &from = QString());
    // A connection from `from` that sends `bytes` and nothing more: a handshake that never
    // completes. Null when it did not connect.
    std::unique_ptr<QTcpSocket> connectHalfOpen(const QString &from,
                                                const QByteArray &bytes = QByteArray());

    // Shared by the whole run: the part's information, an .ini path per test function, and the
    // certificate with its key. It is removed with the test object.
    QTemporaryDir m_dir;
    // The provider hands out this bare pointer, so the engine may be destroyed only after the
    // worker has released its handle, as cleanup() does.
    std::unique_ptr<FakeEngine> m_engine;
    // Shared with the engine. Tests also read expected option texts from it instead of repeating
    // them.
    QSharedPointer<TargetDescriptor> m_descriptor;
    // Made in init() and deleted in cleanup(). Tests reach into it for the served socket, the
    // request deadline and the exit signal.
    ProcessingProgUtility *m_processor = nullptr;
    // Null until a test listens; connectClient() takes that as the sign that it has to open the
    // plain port.
    ServerHandler *m_handler = nullptr;
};

void TestControlPort::initTestCase()
{
    QVERIFY(m_dir.isValid());
    TestPacks::useTestPassPhrase();
    // The test part's information leaves out keys its options do not need.
    QLoggingCategory::setFilterRules(QStringLiteral("coreWarning.warning=false"));
    QJsonObject information = TestMaps::arm("08000000", "1000");
    information.insert("Name", kMcu);
    QVERIFY(TestPacks::loadInformation(m_dir.filePath("packs"), information));
    ServerConfiguration &configuration = ServerConfiguration::instance();
    configuration.setMcuName(kMcu);
    configuration.controlMaxBodyBytes = kMaxBody;
    // The lambda looks up m_engine at each call, so one registration serves the new engine of each
    // test. It gives out a pointer without ownership and captures this, which is why
    // cleanupTestCase() takes it back.
    EngineHandle::setProvider(
            [this](const QString &, const QString &) -> HalvaneInterface * {
                return m_engine.get();
            },
            {});
}

// The descriptor is filled for the part before the engine gets it, so the engine does not see one
// without a part.
void TestControlPort::init()
{
    m_engine = std::make_unique<FakeEngine>();
    // Each test function gets an .ini path of its own; the rows of a test with data share one,
    // because currentTestFunction() is the same for all of them.
    m_descriptor = QSharedPointer<TargetDescriptor>::create(
            nullptr, m_dir.filePath(QStringLiteral("%1.ini").arg(QTest::currentTestFunction())));
    m_descriptor->updateDescriptor(kMcu);
    m_engine->setTargetDescriptor(m_descriptor);
    m_processor = new ProcessingProgUtility(QString());
}

// Port 0 lets the system choose a free port, so runs side by side do not collide; clients ask
// serverPort() for the number.
void TestControlPort::listen(bool tls)
{
    m_handler = new ServerHandler(0, false, tls, m_processor);
    QVERIFY2(m_handler->isListening(), qPrintable(m_handler->errorString()));
}

// Runs after a failed test too, so what a test changed is put back here and not at the test's end,
// which an early return would skip.
void TestControlPort::cleanup()
{
    // The configuration is a singleton: a deadline shortened or stretched by one test would
    // otherwise apply to the tests after it.
    ServerConfiguration::instance().tlsHandshakeTimeoutMs = SslServer::kDefaultHandshakeTimeoutMs;
    delete m_processor;
    delete m_handler;
    m_processor = nullptr;
    m_handler = nullptr;
    // Releases the engine handle in the worker's own thread and waits for it. Work queued to the
    // worker earlier runs first, so nothing there still uses the engine when it is destroyed
    // below. The blocking call must come from another thread than the worker's, or it would
    // deadlock.
    QMetaObject::invokeMethod(
            ProcessingThread::instance()->worker(), [] { EngineHandle::release(); },
            Qt::BlockingQueuedConnection);
    // Only now, with the worker's handle gone, may the engine go.
    m_engine.reset();
    m_descriptor.reset();
}

// The provider captured this object and is cleared before the object ends; then the processing
// thread is released.
void TestControlPort::cleanupTestCase()
{
    EngineHandle::setProvider({}, {});
    ProcessingThread::release();
}

std::unique_ptr<ControlClient> TestControlPort::connectClient()
{
    if (!m_handler)
        listen(false);
    // A failed connection passes through as null, so the calling test stops at its own QVERIFY and
    // not inside the client.
    std::unique_ptr<QTcpSocket> socket = GdbClient::connectTo(m_handler->serverPort());
    return socket ? std::make_unique<ControlClient>(std::move(socket)) : nullptr;
}

// The option is read, changed, given a value it does not have, and read again, all over one
// connection, so the last reading shows which of the two changes was kept.
void TestControlPort::optionsAreListedSetAndReadBack()
{
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);
    client->send("getAllOptions");
    const QJsonArray groups = client->response().toArray();
    QCOMPARE(groups.size(), 3);
    // The first group is compared whole, which pins the format of a range option: limits as
    // strings and an empty list of values. The key order within an object does not matter to the
    // comparison, the order of the groups does.
    QCOMPARE(groups.at(0).toObject(),
             (QJsonObject{{"group", "Power options"},
                          {"options",
                           QJsonArray{QJsonObject{{"channel", "17"},
                                                  {"info", "Set reference voltage on the board."},
                                                  {"max", "4.096"},
                                                  {"min", "0.0"},
                                                  {"option", "Voltage reference"},
                                                  {"type", "range"},
                                                  {"values", QJsonArray()}}}}}));
    QCOMPARE(groups.at(1).toObject().value("group").toString(), QStringLiteral("Target Operation"));
    QCOMPARE(groups.at(2).toObject().value("group").toString(),
             QStringLiteral("Target Connection"));
    // A choice option carries its values and no limits. The information text is taken from the
    // descriptor, so rewording it there does not break the test.
    QVERIFY(groups.at(1).toObject().value("options").toArray().contains(QJsonObject{
            {"option", "Verify after Write"},
            {"info", m_descriptor->getOperationOptions()->getInfo("Verify after Write")},
            {"values", QJsonArray{"Enabled", "Disabled"}}}));

    const QJsonObject option{{"group", "Target Operation"}, {"option", "Verify after Write"}};
    client->send("getOptionValue", option);
    QCOMPARE(client->response().toObject(), (QJsonObject{{"Verify after Write", "Enabled"}}));
    QJsonObject change = option;
    change.insert("value", "Disabled");
    client->send("setOptionValue", change);
    // A successful change echoes the new value under the option's own name, beside status 0 and
    // the engine's text for it.
    QCOMPARE(client->response().toObject(),
             (QJsonObject{{"Verify after Write", "Disabled"},
                          {"status", 0},
                          {"statusMsg", m_engine->GetStatusMsg(0)}}));
    change.insert("value", "Sometimes"); // not one of the option's values: echoed, not kept
    client->send("setOptionValue", change);
    const QJsonObject refused = client->response().toObject();
    QCOMPARE(refused.value("Verify after Write"), QJsonValue("Sometimes"));
    QVERIFY(refused.value("status").toInt() != 0);
    // The refused value was echoed but must not have replaced "Disabled", nor reset the option to
    // the "Enabled" it began with.
    client->send("getOptionValue", option);
    QCOMPARE(client->response().toObject(), (QJsonObject{{"Verify after Write", "Disabled"}}));
}

// next() gives whole messages in the order they arrive, so progress has to come before the reply;
// response() gives just the value under "response".
void TestControlPort::programmingSendsProgressThenItsReplyAndReadReturnsTheImage()
{
    // The scripted write reports 0, 50 and 100 percent. With the opening -1 message that makes
    // four progress messages before the reply.
    m_engine->setProgress(QStringLiteral("WriteChip"), {0, 50, 100});
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);
    client->send("programming", {{"hex", hexText()}});
    QCOMPARE(client->next(), progress(-1, "Programming mcu..."));
    QCOMPARE(client->next(), progress(0, ""));
    QCOMPARE(client->next(), progress(50, ""));
    QCOMPARE(client->next(), progress(100, ""));
    QCOMPARE(client->next(),
             (QJsonObject{{"type", "cmdResponse"},
                          {"command", "programming"},
                          {"response",
                           QJsonObject{{"command", "Programming"},
                                       {"status", 0},
                                       {"statusMsg", m_engine->GetStatusMsg(0)},
                                       {"verification", true}}}}));
    // The reply alone does not prove that the target was touched, so the recorded calls are
    // checked for the write and the reset. Their order is not checked.
    QVERIFY(m_engine->describedCalls().contains("WriteChip(*,1)"));
    QVERIFY(m_engine->describedCalls().contains("ResetTarget(true)"));

    client->send("read");
    const QJsonObject started = client->next();
    QCOMPARE(started.value("response").toObject().value("info").toString(),
             QStringLiteral("Reading chip..."));
    const QJsonObject read = client->response().toObject();
    // The default of -1 matters: a reply without a status would otherwise read as 0 and pass for
    // success.
    QCOMPARE(read.value("status").toInt(-1), 0);
    // The content travels as Base64 and may be longer than the image, so only its first
    // kImage.size() bytes are compared.
    QCOMPARE(QByteArray::fromBase64(read.value("flashContent").toString().toLatin1())
                     .left(kImage.size()),
             kImage);
    // A message left over, such as a second reply, would show here.
    QVERIFY(client->isSilent());
}

void TestControlPort::pingThenServerExitAnswersBeforeTheExit()
{
    // The spy is attached before the first request, so an exit signalled too early is recorded
    // too.
    QSignalSpy exits(m_processor, &ProcessingProgUtility::signalServerExit);
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);
    client->send("ping", {{"ip", "127.0.0.2"}, {"port", 49012}, {"communicationType", "wifi"}});
    // The status is the string "40", not a number; a comparison with 40 would fail.
    QCOMPARE(client->response().toObject(), (QJsonObject{{"status", "40"}}));
    QVERIFY(exits.isEmpty());
    client->send("serverExit");
    QCOMPARE(client->response(), QJsonValue("OK"));
    // The signal may already have come while the test waited for "OK". Waiting alone would then
    // time out, so the recorded signals are counted first.
    QVERIFY(exits.size() == 1 || exits.wait(TestWaits::kAnswerMs));
}

// The claim is tested from both sides: while a GDB session exists, control requests for the target
// are refused and GDB reads still work; once it has ended, the same programming request succeeds
// on the same control connection.
void TestControlPort::gdbClientKeepsTheTargetFromProgramming()
{
    auto script = std::make_shared<TargetScript>();
    // The lambda keeps its own reference to the script. It is registered before a GDB client
    // connects, so that the session runs on the scripted adapter.
    AdapterFactoryGdb::setCreator([script](const QString &, const QString &, const QString &) {
        return std::make_shared<ScriptedAdapterGdb>(script);
    });
    auto *gdbProcessor = new ProcessingGdb(QString(), 0);
    ServerHandler gdbPort(0, false, false, gdbProcessor);
    QVERIFY(gdbPort.isListening());
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);
    // The control client is attached and served before GDB arrives, so a control connection alone
    // does not keep GDB from the target.
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));
    {
        const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(gdbPort.serverPort());
        QVERIFY(gdb);
        // A memory read makes the server open its session. The wait for "+$" covers the
        // acknowledgement and the start of the reply, after which the session must exist.
        gdb->write(GdbClient::frame("m8000000,4"));
        QVERIFY(!GdbClient::receive(*gdb, "+$").isEmpty());
        QVERIFY(AdapterFactoryGdb::hasSession());

        // Forgets the calls made so far, so that the empty list below proves the refused
        // programming did not reach the engine.
        m_engine->clearCalls();
        client->send("programming", {{"hex", hexText()}});
        // Status 55 is the answer while the target is taken. It comes without a progress message
        // before it.
        QCOMPARE(client->response().toObject(),
                 (QJsonObject{{"command", "Programming"},
                              {"status", 55},
                              {"statusMsg", m_engine->GetStatusMsg(55)},
                              {"verification", false}}));
        QCOMPARE(m_engine->describedCalls(), QStringList());
        client->send("scan");
        // The scan reply carries the same status as a string, where programming has it as a
        // number.
        QCOMPARE(client->response().toObject().value("status").toString(), QStringLiteral("55"));

        // Throws away the rest of the first reply; a "$" left in the buffer would satisfy the wait
        // below without the second read being answered.
        gdb->readAll();
        gdb->write(GdbClient::frame("m8000000,4"));
        QVERIFY(!GdbClient::receive(*gdb, "$").isEmpty());
    }
    // The GDB socket was destroyed at the end of the block, but the server ends the session in its
    // own time. Programming sent before that would still get status 55.
    QVERIFY(QTest::qWaitFor([] { return !AdapterFactoryGdb::hasSession(); }, TestWaits::kAnswerMs));
    client->send("programming", {{"hex", hexText()}});
    QCOMPARE(client->next(), progress(-1, "Programming mcu..."));
    QCOMPARE(client->response().toObject().value("status").toInt(-1), 0);
    delete gdbProcessor;
    // Puts the factory back for the tests that follow.
    AdapterFactoryGdb::setCreator({});
}

// All requests go over one connection, so each answer also shows that the bad input before it left
// the stream at the start of a request.
void TestControlPort::badInputIsAnsweredAndTheServerServesOn()
{
    const QJsonObject notImplemented{
            {"type", "cmdResponse"}, {"command", ""}, {"response", "Not implemented"}};
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);

    // The length is right, 5 bytes, but the body is not JSON: it is consumed and answered with an
    // empty command.
    client->sendRaw("Content-Length: 5\r\n\r\nhello");
    QCOMPARE(client->next(), notImplemented);
    // Well-formed but unknown: the answer is the same text, this time with the command's name
    // echoed.
    client->send("flash");
    QCOMPARE(client->next(),
             (QJsonObject{{"type", "cmdResponse"},
                          {"command", "flash"},
                          {"response", "Not implemented"}}));

    // Nothing follows this header, so the next request begins directly after it.
    client->sendRaw("Content-Length: many\r\n\r\n");
    QCOMPARE(client->next(),
             refused("The length \"many\" in the request's header is no count of bytes; the "
                     "request was not read."));
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));

    // Above the cap: the whole body is dropped, also the request hidden inside it.
    const QByteArray hidden = "Content-Length: 30\r\n\r\n{\"command\":\"getServerVersion\"}";
    // The expected warning is registered before the request is sent. Qt Test fails the test if it
    // does not come, so this also checks that the refusal is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the limit"));
    // Padding on the left puts the 30 bytes of the hidden request at the very end of the 4097-byte
    // body. A server that skipped too few bytes would find a complete request there and answer it.
    client->sendRaw("Content-Length: " + QByteArray::number(kMaxBody + 1) + "\r\n\r\n"
                    + hidden.rightJustified(kMaxBody + 1, ' '));
    QCOMPARE(client->next(), tooLarge(kMaxBody + 1));
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));
    // An answer to the hidden request would arrive as one message too many.
    QVERIFY(client->isSilent());
}

// Each header is paired with the reason it must get. A header line that is found but holds no byte
// count is quoted back; one that is not recognised gets the text about the missing line.
void TestControlPort::headerWithoutUsableLengthIsAnsweredAtOnce_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("reason");
    const QString noLength = QStringLiteral(
            "The request's header has no line \"Content-Length: <bytes>\" (in that letter "
            "case); the request was not read.");
    const auto badLength = [](const char *word) {
        return QStringLiteral("The length \"%1\" in the request's header is no count of bytes; "
                              "the request was not read.")
                .arg(QLatin1String(word));
    };
    // 0x1e is 30, the true length of the body that is sent, so a parser that took hexadecimal
    // would answer the request instead of refusing it.
    QTest::newRow("hexadecimal") << QByteArray("Content-Length: 0x1e\r\n\r\n") << badLength("0x1e");
    QTest::newRow("lower case") << QByteArray("content-length: 30\r\n\r\n") << noLength;
    QTest::newRow("-1") << QByteArray("Content-Length: -1\r\n\r\n") << badLength("-1");
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit number holds; a conversion
    // that wrapped around would take it for 0.
    QTest::newRow("past 2^64") << QByteArray("Content-Length: 18446744073709551616\r\n\r\n")
                               << badLength("18446744073709551616");
}

void TestControlPort::headerWithoutUsableLengthIsAnsweredAtOnce()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, reason);
    {
        const std::unique_ptr<ControlClient> client = connectClient();
        QVERIFY(client);
        // The body its header meant to announce.
        client->sendRaw(header + "{\"command\":\"getServerVersion\"}");
        // The answer has to come from the header alone, since no usable length says where the body
        // ends.
        QCOMPARE(client->next(), refused(reason));
    }
    // The client has left on the answer: the port serves the next one.
    QVERIFY(QTest::qWaitFor([&] { return !m_handler->isClientAttached(); },
                            TestWaits::kAnswerMs));
    // Connects only after the wait above: while the earlier client is attached, a new one is told
    // that the target is in use.
    const std::unique_ptr<ControlClient> next = connectClient();
    QVERIFY(next);
    next->send("getServerVersion");
    QCOMPARE(next->response(), QJsonValue("1.1.11"));
}

void TestControlPort::clientLeavingMidBodyLeavesNothingForTheNext()
{
    {
        const std::unique_ptr<ControlClient> first = connectClient();
        QVERIFY(first);
        // 24 of the 40 announced bytes. If the server kept them, the first 16 bytes of the next
        // client's data would be taken for the missing end.
        first->sendRaw("Content-Length: 40\r\n\r\n{\"command\":\"serverExit\",");
        // Gives the server time to read the partial body, so that there is something for it to
        // discard when the client leaves.
        QTest::qWait(TestWaits::kSilenceMs);
        first->socket().disconnectFromHost();
    }
    QVERIFY(QTest::qWaitFor([this] { return !m_handler->isClientAttached(); },
                            TestWaits::kAnswerMs));
    const std::unique_ptr<ControlClient> second = connectClient();
    QVERIFY(second);
    second->send("getServerVersion");
    // The whole message is compared, so an answer meant for the first client's request would be
    // noticed.
    QCOMPARE(second->next(),
             (QJsonObject{{"type", "cmdResponse"},
                          {"command", "getServerVersion"},
                          {"response", "1.1.11"}}));
    QVERIFY(second->isSilent());
}

void TestControlPort::clientLeavingDuringProgrammingLetsItComplete()
{
    // Stretches the write, so that the client can leave while it is running.
    m_engine->setDelay(QStringLiteral("WriteChip"), 300);
    {
        const std::unique_ptr<ControlClient> first = connectClient();
        QVERIFY(first);
        first->send("programming", {{"hex", hexText()}});
        // Leaving before the write has begun would test something else, so the test waits until
        // the engine has recorded the call.
        QVERIFY(QTest::qWaitFor([this] { return !m_engine->callsNamed("WriteChip").isEmpty(); },
                                TestWaits::kAnswerMs));
        // Closes at once, without waiting for pending data, as a client that crashed would.
        first->socket().abort();
    }
    // Programming has run to its end when the reset is recorded and the device was disconnected
    // last. The check for the reset also guards constLast(), which must not be called on an empty
    // list.
    QVERIFY(QTest::qWaitFor(
            [this] {
                const QStringList calls = m_engine->describedCalls();
                return calls.contains("ResetTarget(true)")
                        && calls.constLast() == QStringLiteral("DisconnectDevice()");
            },
            TestWaits::kAnswerMs));
    // The port gives up the departed client separately from the end of the work; the second client
    // may connect only after both.
    QVERIFY(QTest::qWaitFor([this] { return !m_handler->isClientAttached(); },
                            TestWaits::kAnswerMs));

    const std::unique_ptr<ControlClient> second = connectClient();
    QVERIFY(second);
    second->send("read");
    second->next(); // "Reading chip..."
    const QJsonObject read = second->response().toObject();
    // Reading the image back shows that the write was complete, not merely that its last steps
    // were called.
    QCOMPARE(read.value("status").toInt(-1), 0);
    QCOMPARE(QByteArray::fromBase64(read.value("flashContent").toString().toLatin1())
                     .left(kImage.size()),
             kImage);
}

// Files and pass phrase are in the configuration before the listener is created. The fixed name
// "control" is what tlsSocket() looks for.
void TestControlPort::listenWithTls()
{
    QVERIFY(TestCertificate::makeSelfSigned(m_dir.path(), "control", kKeyPassPhrase));
    ServerConfiguration &configuration = ServerConfiguration::instance();
    configuration.certificateFile = m_dir.filePath("control.pem");
    configuration.keyFile = m_dir.filePath("control.key");
    configuration.keyPassPhrase = kKeyPassPhrase;
    listen(true);
}

// Used where a test must dictate exactly what the client offers. Callers check for empty output
// first: a command that did not run would otherwise look like a refused handshake.
QString TestControlPort::opensslClientOutput(const QStringList &options) const
{
    QProcess client;
    // The -brief summary goes to standard error; merging the channels collects it together with
    // the rest.
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(QStringLiteral("openssl"),
                 QStringList{"s_client", "-connect",
                             QStringLiteral("127.0.0.1:%1").arg(m_handler->serverPort())}
                         + options + QStringList{"-brief"});
    if (!client.waitForStarted(TestWaits::kAnswerMs))
        return {};
    // With its input at the end, the command quits after the handshake instead of waiting for
    // something to send.
    client.closeWriteChannel();
    // Waits with the event loop running, because the server the command talks to lives in this
    // thread; a blocking waitForFinished() would stall both. On a time-out the QProcess destructor
    // ends the command.
    if (!QTest::qWaitFor([&] { return client.state() == QProcess::NotRunning; },
                         TestWaits::kAnswerMs * 2))
        return {};
    return QString::fromUtf8(client.readAll());
}

std::unique_ptr<QSslSocket> TestControlPort::tlsSocket() const
{
    auto socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Replaces the system's certificate authorities by the test certificate, so the client still
    // verifies the server and the self-signed certificate passes. The file must exist by now, so
    // listenWithTls() comes first.
    tls.setCaCertificates(QSslCertificate::fromPath(m_dir.filePath("control.pem")));
    socket->setSslConfiguration(tls);
    return socket;
}

std::unique_ptr<ControlClient> TestControlPort::connectTlsClient(const QString &from)
{
    std::unique_ptr<QSslSocket> socket = tlsSocket();
    if (!from.isEmpty() && !socket->bind(QHostAddress(from)))
        return nullptr;
    socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_handler->serverPort());
    if (!QTest::qWaitFor([&] { return socket->isEncrypted(); }, TestWaits::kAnswerMs))
        return nullptr;
    return std::make_unique<ControlClient>(std::move(socket));
}

std::unique_ptr<QTcpSocket> TestControlPort::connectHalfOpen(const QString &from,
                                                             const QByteArray &bytes)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!socket->bind(QHostAddress(from)))
        return nullptr;
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_handler->serverPort());
    // Connected means that the kernel finished the TCP handshake; the server may not have accepted
    // the connection yet. The caller has to keep the socket, because destroying it closes the
    // connection.
    if (!QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; },
                         TestWaits::kAnswerMs))
        return nullptr;
    if (!bytes.isEmpty())
        socket->write(bytes);
    return socket;
}

void TestControlPort::tlsClientExchangesARequest()
{
    listenWithTls();
    const std::unique_ptr<ControlClient> client = connectTlsClient();
    QVERIFY(client);
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));
    // A second request on the same connection shows that the encrypted stream goes on after the
    // first answer.
    client->send("ping", {{"ip", "127.0.0.2"}, {"port", 49012}, {"communicationType", "wifi"}});
    QCOMPARE(client->response().toObject(), (QJsonObject{{"status", "40"}}));
}

void TestControlPort::tlsHandshakesInProgressAreCapped_data()
{
    // The source address of each connection in the order they arrive, and which of them the
    // server closes to stay within its caps.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QList<int>>("dropped");
    // One connection more than a single address may hold, so exactly one has to go.
    const QStringList ownShare(SslServer::kMaxSilentPerPeer + 1, QStringLiteral("127.0.0.1"));
    QTest::newRow("one address over its share") << ownShare << QList<int>{0};
    // The connection at index 0 is the oldest of all but belongs to another address. Index 1, the
    // oldest of the address over its share, is the one to close.
    QTest::newRow("one address over its share, another's older")
            << QStringList{QStringLiteral("127.0.0.2")} + ownShare << QList<int>{1};
    // Spread over five addresses, so that none of them is over its share.
    QStringList spread;
    for (int i = 0; i <= SslServer::kMaxSilent; ++i)
        spread.append(QStringLiteral("127.0.0.%1").arg(2 + i % 5));
    QTest::newRow("every slot taken") << spread << QList<int>{0};
}

void TestControlPort::tlsHandshakesInProgressAreCapped()
{
    QFETCH(QStringList, sources);
    QFETCH(QList<int>, dropped);
    // No handshake ends at its deadline while the test runs.
    ServerConfiguration::instance().tlsHandshakeTimeoutMs = TestWaits::kAnswerMs * 12;
    listenWithTls();
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (const QString &source : std::as_const(sources)) {
        // Each connection is up before the next begins, so the index in the list is also the order
        // of arrival that the expected closures refer to.
        silent.push_back(connectHalfOpen(source));
        QVERIFY(silent.back());
    }
    // Room for the newest is made by closing the oldest of its address, or the oldest of all.
    QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(dropped.cbegin(), dropped.cend(), [&](int i) {
                    return silent.at(i)->state() == QAbstractSocket::UnconnectedState;
                });
            },
            TestWaits::kAnswerMs));
    // Leaves time for a closure too many to happen before the remaining connections are checked.
    QTest::qWait(TestWaits::kSilenceMs);
    for (int i = 0; i < int(silent.size()); ++i) {
        if (!dropped.contains(i))
            QVERIFY2(silent.at(i)->state() == QAbstractSocket::ConnectedState,
                     qPrintable(QStringLiteral("connection %1 was closed").arg(i)));
    }

    // The port serves on.
    silent.clear();
    const std::unique_ptr<ControlClient> client = connectTlsClient();
    QVERIFY(client);
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));
}

// The control request is sent while the GDB side has its queue full and the target stands still.
// It must be answered after a bounded number of queued reads, not after the whole flood.
void TestControlPort::controlIsAnsweredWhileAGdbClientPipelines()
{
    auto script = std::make_shared<TargetScript>();
    AdapterFactoryGdb::setCreator([script](const QString &, const QString &, const QString &) {
        return std::make_shared<ScriptedAdapterGdb>(script);
    });
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));
    {
        ProcessingGdb gdbProcessor(QString(), 0);
        ServerHandler gdbPort(0, false, false, &gdbProcessor);
        const std::unique_ptr<QTcpSocket> gdb = GdbClient::connectTo(gdbPort.serverPort());
        QVERIFY(gdb);
        // A client that sends a flood of reads and never reads a reply, on a slow target.
        script->closeGate();
        constexpr int kReads = 20000;
        // A ready-made packet: the characters of "m20000000,4" add up to 591 = 0x24f, whose low
        // byte gives the checksum 4f. At 15 bytes each, the flood is 300,000 bytes.
        gdb->write(QByteArray("$m20000000,4#4f").repeated(kReads));
        // Waits for the queue to stand at its cap. The reads beyond it stay outside the queue.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return gdbProcessor.queuedRequests() == ProcessingGdb::kMaxQueuedRequests;
                },
                TestWaits::kAnswerMs));

        // Sent while the gate is still closed, so the request has to line up behind the reads
        // already queued.
        client->send("getServerVersion");
        script->openGate();
        QCOMPARE(client->response(), QJsonValue("1.1.11"));
        // When the control answer arrived, fewer reads had run than the GDB client sent: the
        // answer did not wait for the end of the flood.
        QVERIFY(script->callCount("readMemory") < kReads);
    }
    AdapterFactoryGdb::setCreator({});
}

// One control client is served at a time. A second one is accepted just long enough to be told
// why, and the first one notices nothing.
void TestControlPort::laterClientIsToldTheTargetIsInUse()
{
    const std::unique_ptr<ControlClient> first = connectClient();
    QVERIFY(first);
    first->send("getServerVersion");
    QCOMPARE(first->response(), QJsonValue("1.1.11"));

    const std::unique_ptr<ControlClient> second = connectClient();
    QVERIFY(second);
    // The refusal arrives without the second client having sent anything, so its command is empty.
    QCOMPARE(second->next(),
             (QJsonObject{{"type", "cmdResponse"},
                          {"command", ""},
                          {"response",
                           QJsonObject{{"status", 55},
                                       {"statusMsg", m_engine->GetStatusMsg(55)}}}}));
    QVERIFY(QTest::qWaitFor(
            [&] { return second->socket().state() == QAbstractSocket::UnconnectedState; },
            TestWaits::kAnswerMs));

    first->send("getServerVersion");
    QCOMPARE(first->response(), QJsonValue("1.1.11"));
}

void TestControlPort::halfSentRequestIsDroppedAfterTheIdleTimeOut()
{
    // Set on this test's own processor, which cleanup() deletes, so the short deadline needs no
    // putting back. It is set before the client connects.
    m_processor->setRequestDeadlineMs(TestWaits::kSilenceMs);
    // Either of the two texts counts as the expected warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("half-sent|no request within"));
    {
        const std::unique_ptr<ControlClient> idle = connectClient();
        QVERIFY(idle);
        // One byte of the 100 announced: the request can neither be carried out nor refused for
        // its form, and only the deadline ends the wait.
        idle->sendRaw("Content-Length: 100\r\n\r\n{");
        QVERIFY(QTest::qWaitFor(
                [&] { return idle->socket().state() == QAbstractSocket::UnconnectedState; },
                TestWaits::kAnswerMs));
    }
    const std::unique_ptr<ControlClient> next = connectClient();
    QVERIFY(next);
    // The silent client no longer holds the port, so this one is served and not told that the
    // target is in use.
    next->send("getServerVersion");
    QCOMPARE(next->response(), QJsonValue("1.1.11"));
}

void TestControlPort::bodyOverTheCapIsRefusedBeforeItArrives()
{
    const std::unique_ptr<ControlClient> client = connectClient();
    QVERIFY(client);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("over the limit"));
    // Announced far over the cap; only its first bytes are ever sent.
    client->sendRaw("Content-Length: 100000000\r\n\r\n" + QByteArray(kMaxBody, ' '));
    QCOMPARE(client->next(), tooLarge(100000000));
}

void TestControlPort::pipelinedRequestsWaitInTheSocket()
{
    // A client that sends far more requests than the server answers before its replies fill
    // the connection, and reads none of them meanwhile. Its receive buffer is small, so that
    // the kernel takes little of the replies.
    listen(false);
    // A plain socket is used so that its receive buffer can be set before connecting, when the
    // connection's window is negotiated.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    QVERIFY(descriptor >= 0);
    const int receiveBytes = 4096;
    QCOMPARE(::setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes), 0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_handler->serverPort());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This blocking call returns although the server's event loop is not running: the kernel
    // completes connections to a listening socket by itself.
    QCOMPARE(::connect(descriptor, reinterpret_cast<const sockaddr *>(&server), sizeof server), 0);
    auto socket = std::make_unique<QTcpSocket>();
    // From here on the QTcpSocket owns the descriptor and closes it.
    QVERIFY(socket->setSocketDescriptor(descriptor));
    ControlClient client(std::move(socket));
    // A full exchange first, so that the server has accepted the connection and
    // m_processor->socket() exists for the next step.
    client.send("getAllOptions");
    QVERIFY(!client.response().toArray().isEmpty());
    // The server's side of the connection buffers little in the kernel too.
    const int sendBytes = 4096;
    QCOMPARE(::setsockopt(int(m_processor->socket()->socketDescriptor()), SOL_SOCKET, SO_SNDBUF,
                          &sendBytes, sizeof sendBytes),
             0);

    // Each request padded to 1 KiB, so that they are far more than the server's read buffers.
    const QByteArray body = QByteArray(R"({"command":"getAllOptions"})").leftJustified(1024, ' ');
    const QByteArray request = "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
            + body;
    constexpr int kRequests = 1000;
    // Qt now takes hardly anything from the kernel, so the replies back up through both kernel
    // buffers into the server's own. A size of 0, set further down, lifts the limit.
    client.socket().setReadBufferSize(1);
    client.sendRaw(request.repeated(kRequests));
    QTcpSocket *served = m_processor->socket();
    QVERIFY(served);
    // The server's unsent replies have reached the mark at which it is to stop reading.
    QVERIFY(QTest::qWaitFor(
            [&] { return served->bytesToWrite() >= ProcessingProgUtility::kMaxUnsentBytes; },
            TestWaits::kAnswerMs * 4));
    // A server that went on reading would take in more requests during this pause, and both checks
    // below would show it.
    QTest::qWait(TestWaits::kSilenceMs);
    // The server stopped reading: the client's later requests wait in the kernel, and what the
    // server holds of its replies stays within a few requests' worth.
    int unread = 0;
    // FIONREAD tells how many bytes have arrived at the server's socket without having been read
    // by it.
    QCOMPARE(::ioctl(int(served->socketDescriptor()), FIONREAD, &unread), 0);
    QVERIFY2(unread > 0, "the server has read every request ahead");
    // Twice the limit, not the limit itself: the reply that crosses the mark is still written in
    // full.
    QVERIFY2(served->bytesToWrite() < 2 * ProcessingProgUtility::kMaxUnsentBytes,
             qPrintable(QString::number(served->bytesToWrite())));

    // Nothing was lost by reading late: every request answered, in order.
    client.socket().setReadBufferSize(0);
    for (int i = 0; i < kRequests; ++i) {
        // Exactly kRequests replies are taken and then silence is expected, so a lost or a doubled
        // reply shows. The failure text is the index of the reply.
        const QJsonObject reply = client.next();
        QVERIFY2(reply.value("command").toString() == QLatin1String("getAllOptions"),
                 qPrintable(QString::number(i)));
    }
    QVERIFY(client.isSilent());
}

// The names are those the openssl command knows. Two rows may connect: the ones that combine an
// ephemeral key exchange with authenticated encryption. Each refused row lacks at least one of the
// two.
void TestControlPort::tls12OffersOnlyForwardSecretAeadSuites_data()
{
    QTest::addColumn<QString>("cipher");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("static RSA, CBC, SHA-1") << "AES128-SHA" << false;
    QTest::newRow("static RSA, GCM") << "AES128-GCM-SHA256" << false;
    QTest::newRow("ECDHE, CBC, SHA-1") << "ECDHE-RSA-AES128-SHA" << false;
    QTest::newRow("ECDHE, CBC, SHA-256") << "ECDHE-RSA-AES128-SHA256" << false;
    QTest::newRow("ECDHE, GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
    QTest::newRow("ECDHE, ChaCha20-Poly1305") << "ECDHE-RSA-CHACHA20-POLY1305" << true;
}

void TestControlPort::tls12OffersOnlyForwardSecretAeadSuites()
{
    QFETCH(QString, cipher);
    QFETCH(bool, accepted);
    listenWithTls();
    // The openssl command as the client, offering TLS 1.2 with this one suite only (at the
    // lowest security level, so that the client itself refuses nothing).
    const QString output = opensslClientOutput({"-tls1_2", "-cipher", cipher + "@SECLEVEL=0"});
    // Without this check the rows that expect a refusal would pass when the command could not be
    // started or did not end in time.
    QVERIFY(!output.isEmpty());
    // The suite's name has to appear as well, so that a connection counts only with the suite
    // under test.
    const bool established = output.contains(QLatin1String("CONNECTION ESTABLISHED"))
            && output.contains(cipher);
    QVERIFY2(established == accepted, qPrintable(output));
}

// P-256 is expected as prime256v1, the name openssl prints for it. Where the first group is not
// the agreed one, the server has to ask the client for a new key share, as TLS 1.3 provides.
void TestControlPort::keyExchangeRunsInAFastGroup_data()
{
    // The groups the client offers, its key share in the first of them, and the group the
    // handshake ends in (none: refused).
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("agreed");
    QTest::newRow("X25519") << "X25519" << "X25519";
    QTest::newRow("P-256") << "P-256" << "prime256v1";
    QTest::newRow("P-384 shared, X25519 offered after it") << "P-384:X25519" << "X25519";
    QTest::newRow("P-521 shared, P-256 offered after it") << "P-521:P-256" << "prime256v1";
    QTest::newRow("P-384 alone") << "P-384" << QString();
}

void TestControlPort::keyExchangeRunsInAFastGroup()
{
    QFETCH(QString, groups);
    QFETCH(QString, agreed);
    listenWithTls();
    // The openssl command as the client, sharing a key in the first of its groups only.
    const QString output = opensslClientOutput({"-tls1_3", "-groups", groups});
    QVERIFY(!output.isEmpty());
    const bool established = output.contains(QLatin1String("CONNECTION ESTABLISHED"));
    // An empty expected group means that the handshake must fail, so both outcomes are checked by
    // this one comparison.
    QVERIFY2(established == !agreed.isEmpty(), qPrintable(output));
    if (established) {
        // "Server Temp Key: X25519, 253 bits", "Server Temp Key: ECDH, prime256v1, 256 bits"
        const QString key = QRegularExpression(QStringLiteral("Temp Key: ([^\\n]*)"))
                                    .match(output)
                                    .captured(1);
        QVERIFY2(key.contains(agreed), qPrintable(output));
    }
}

void TestControlPort::tlsHandshakeHasItsOwnDeadline()
{
    // Short enough for the test to see the deadline pass. The good client's handshake further down
    // has to complete within it too.
    ServerConfiguration::instance().tlsHandshakeTimeoutMs = TestWaits::kSilenceMs;
    listenWithTls();
    // Half-open handshakes from one host fill what one host may hold.
    std::vector<std::unique_ptr<QTcpSocket>> halfOpen;
    for (int i = 0; i < SslServer::kMaxHandshakes; ++i) {
        halfOpen.push_back(GdbClient::connectTo(m_handler->serverPort()));
        QVERIFY(halfOpen.back());
        // The record header announces 512 bytes and only 15 follow it, so the server has a
        // handshake that has begun and cannot go on.
        halfOpen.back()->write(kHalfClientHello);
    }
    // Each is dropped at its own deadline, while the client keeps it open.
    QVERIFY(QTest::qWaitFor(
            [&] {
                return std::all_of(halfOpen.begin(), halfOpen.end(), [](const auto &socket) {
                    return socket->state() == QAbstractSocket::UnconnectedState;
                });
            },
            TestWaits::kAnswerMs));
    // Connects from the same address as the dropped handshakes, so it is served only if their
    // slots were given back.
    const std::unique_ptr<ControlClient> client = connectTlsClient();
    QVERIFY(client);
    client->send("getServerVersion");
    QCOMPARE(client->response(), QJsonValue("1.1.11"));
}

void TestControlPort::tlsClientIsServedWhileOthersHoldHandshakeSlots_data()
{
    // The source address of each half-open handshake in the order they arrive, what each sends
    // before it stalls, and the good client's own address.
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QString>("client");
    const QString local = QStringLiteral("127.0.0.1");
    // The rows below the first stall before their ClientHello.
    const QStringList ownShare(SslServer::kMaxSilentPerPeer, local);
    QStringList otherHosts;
    QStringList hostsWithItsOwn;
    for (int i = 0; i < SslServer::kMaxSilent; ++i) {
        otherHosts.append(QStringLiteral("127.0.0.%1").arg(2 + i % 4));
        hostsWithItsOwn.append(QStringLiteral("127.0.0.%1").arg(1 + i % 4));
    }
    QTest::newRow("another address, one host over its share")
            << QStringList(SslServer::kMaxHandshakes, local) << kHalfClientHello
            << QStringLiteral("127.0.0.2");
    QTest::newRow("its own address's share held") << ownShare << QByteArray() << local;
    // Renewed: each handshake of the share replaced by a newer one, as a peer does that opens
    // new ones before the old ones reach their deadline.
    QTest::newRow("its own address's share renewed") << ownShare + ownShare << QByteArray() << local;
    QTest::newRow("every slot held by other addresses") << otherHosts << QByteArray() << local;
    QTest::newRow("every slot held, its own address's share too")
            << hostsWithItsOwn << QByteArray() << local;
}

void TestControlPort::tlsClientIsServedWhileOthersHoldHandshakeSlots()
{
    QFETCH(QStringList, sources);
    QFETCH(QByteArray, sent);
    QFETCH(QString, client);
    // The slow handshakes hold their slots for as long as the test runs.
    ServerConfiguration::instance().tlsHandshakeTimeoutMs = TestWaits::kAnswerMs * 12;
    listenWithTls();
    std::vector<std::unique_ptr<QTcpSocket>> halfOpen;
    for (const QString &source : std::as_const(sources)) {
        // The sockets stay in the vector until the test ends, so their slots are not freed from
        // the client's side.
        halfOpen.push_back(connectHalfOpen(source, sent));
        QVERIFY(halfOpen.back());
    }
    // A client that completes its handshake promptly is served meanwhile.
    const std::unique_ptr<ControlClient> served = connectTlsClient(client);
    QVERIFY(served);
    served->send("getServerVersion");
    QCOMPARE(served->response(), QJsonValue("1.1.11"));
}

void TestControlPort::tlsClientIsServedThroughAFloodOfUnfinishedHandshakes_data()
{
    // The addresses the flood comes from, in turn, what each of its connections sends before it
    // stalls (nothing, or the first bytes of a ClientHello), and whether the flood closes its
    // connections again (all but its last burst); the good client comes from 127.0.0.1.
    QTest::addColumn<QStringList>("flood");
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("closing");
    const auto addresses = [](int first) {
        QStringList list;
        for (int i = first; i < first + 5; ++i)
            list.append(QStringLiteral("127.0.0.%1").arg(i));
        return list;
    };
    const QStringList own{QStringLiteral("127.0.0.1")};
    QTest::newRow("silent, from the client's own address") << own << QByteArray() << false;
    QTest::newRow("silent, from the client's own address, closed again")
            << own << QByteArray() << true;
    QTest::newRow("silent, from five other addresses") << addresses(2) << QByteArray() << false;
    QTest::newRow("silent, from five addresses, the client's among them")
            << addresses(1) << QByteArray() << false;
    QTest::newRow("partial ClientHellos, from the client's own address")
            << own << kHalfClientHello << false;
    QTest::newRow("partial ClientHellos, from five addresses, the client's among them")
            << addresses(1) << kHalfClientHello << false;
}

// In each attempt the good client's ClientHello is passed on first, then the flood arrives, and
// only then may the handshake go on. The good client is thus older than all 100 connections
// competing with it.
void TestControlPort::tlsClientIsServedThroughAFloodOfUnfinishedHandshakes()
{
    QFETCH(QStringList, flood);
    QFETCH(QByteArray, sent);
    QFETCH(bool, closing);
    // A peer opening 100 connections a second that stall before their handshake can complete,
    // against a client that tries once a second: the flood's share of each attempt arrives while
    // the client's handshake is under way.
    constexpr int kAttempts = 5;
    constexpr int kFloodPerAttempt = 100;
    // Connections opened at once, well inside the listening backlog.
    constexpr int kFloodBurst = 10;
    const QString local = QStringLiteral("127.0.0.1");
    ServerConfiguration::instance().tlsHandshakeTimeoutMs = TestWaits::kAnswerMs * 12;
    listenWithTls();

    int served = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // The good client connects to the relay and the relay to the server, so the test decides
        // when the handshake continues and does not depend on timing.
        HeldHandshake relay(local, m_handler->serverPort());
        std::unique_ptr<QSslSocket> socket = tlsSocket();
        socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), relay.port());
        QVERIFY(QTest::qWaitFor([&] { return relay.helloPassedOn(); }, TestWaits::kAnswerMs));

        // Declared before the sockets, so it outlives them: their connected handlers write to it.
        int connected = 0;
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < kFloodPerAttempt; ++i) {
            auto connection = std::make_unique<QTcpSocket>();
            QVERIFY(connection->bind(QHostAddress(flood.at(i % flood.size()))));
            QObject::connect(connection.get(), &QTcpSocket::connected,
                             [&, socket = connection.get()] {
                                 ++connected;
                                 if (!sent.isEmpty())
                                     socket->write(sent);
                             });
            connection->connectToHost(QHostAddress(QHostAddress::LocalHost),
                                      m_handler->serverPort());
            silent.push_back(std::move(connection));
            // After each tenth connection the test waits until all so far are up. The counter does
            // not go down when a connection closes, so it can be compared with the size of the
            // vector.
            if (silent.size() % kFloodBurst != 0)
                continue;
            QVERIFY(QTest::qWaitFor([&] { return connected == int(silent.size()); },
                                    TestWaits::kAnswerMs));
            // The first nine bursts are closed again. The last one stays open, which leaves at
            // most 10 connections for the server to hold.
            if (closing && i + 1 < kFloodPerAttempt) {
                for (auto it = silent.end() - kFloodBurst; it != silent.end(); ++it)
                    (*it)->disconnectFromHost();
            }
        }
        // The server holds no more of them than its caps allow (so it has seen them all).
        const auto held = sent.isEmpty()
                ? std::min<qsizetype>(SslServer::kMaxSilent,
                                      SslServer::kMaxSilentPerPeer * flood.size())
                : std::min<qsizetype>(SslServer::kMaxHandshakes,
                                      SslServer::kMaxHandshakesPerPeer * flood.size());
        // Silent connections and begun handshakes have separate caps. With one address its own
        // share bounds the number held; with five it is five shares or the total, whichever is
        // less. The rest must be seen closed before the good client goes on.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return std::count_if(silent.cbegin(), silent.cend(), [](const auto &s) {
                               return s->state() == QAbstractSocket::ConnectedState;
                           })
                            <= held;
                },
                TestWaits::kAnswerMs));

        relay.release();
        // A dropped client ends the wait as well, so a failed attempt does not use up the whole
        // time-out.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    return socket->isEncrypted()
                            || socket->state() == QAbstractSocket::UnconnectedState;
                },
                TestWaits::kAnswerMs));
        // A failed attempt is not counted, and the loop goes on, so the final comparison tells how
        // many of the five were served.
        if (socket->isEncrypted()) {
            ControlClient client(std::move(socket));
            client.send("getServerVersion");
            if (client.response() == QJsonValue("1.1.11"))
                ++served;
            client.socket().disconnectFromHost();
        }
        // The next attempt needs the port free; otherwise its client would be told that the target
        // is in use, even with its handshake completed.
        QVERIFY(QTest::qWaitFor([&] { return !m_handler->isClientAttached(); },
                                TestWaits::kAnswerMs));
    }
    QCOMPARE(served, kAttempts);
}

// Here the good client is itself a silent connection at first, and the oldest of its address,
// while newer ones arrive behind it.
void TestControlPort::tlsClientSlowToSendItsClientHelloIsServed()
{
    // Connections that send nothing arrive from the client's own address between its connection
    // and its ClientHello: as many as a flood of 1,000 a second opens in 20 ms.
    constexpr int kSilentMeanwhile = 20;
    const QString local = QStringLiteral("127.0.0.1");
    ServerConfiguration::instance().tlsHandshakeTimeoutMs = TestWaits::kAnswerMs * 12;
    listenWithTls();
    std::unique_ptr<QSslSocket> socket = tlsSocket();
    QVERIFY(socket->bind(QHostAddress(local)));
    // Opens the TCP connection only; no TLS byte is sent until startClientEncryption() is called.
    socket->connectToHost(local, m_handler->serverPort());
    QVERIFY(QTest::qWaitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; },
                            TestWaits::kAnswerMs));
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < kSilentMeanwhile; ++i) {
        silent.push_back(connectHalfOpen(local));
        QVERIFY(silent.back());
    }
    // The port takes its connections in the order they came: once a later client's handshake
    // has completed, it has seen all of them.
    {
        // Comes from another address, so that it adds nothing to the number of connections held by
        // the slow client's address.
        const std::unique_ptr<ControlClient> later = connectTlsClient(QStringLiteral("127.0.0.2"));
        QVERIFY(later);
        later->socket().disconnectFromHost();
    }
    // The later client has to be gone before the slow one completes its handshake, because the
    // port serves one client at a time.
    QVERIFY(QTest::qWaitFor([&] { return !m_handler->isClientAttached(); },
                            TestWaits::kAnswerMs));

    // The ClientHello goes out only now, after 20 newer silent connections from the same address.
    // The handshake completes only if the server kept this one open meanwhile.
    socket->startClientEncryption();
    QVERIFY(QTest::qWaitFor([&] { return socket->isEncrypted(); }, TestWaits::kAnswerMs));
    ControlClient client(std::move(socket));
    client.send("getServerVersion");
    QCOMPARE(client.response(), QJsonValue("1.1.11"));
}

// Provides a main() with an event loop but no GUI. The .moc file is included below because the
// class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestControlPort)
#include "tst_controlport.moc"
