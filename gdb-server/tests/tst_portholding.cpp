// Clients that would hold a port: one that connects and sends nothing, one that trickles a
// request byte by byte, one that closes while its later requests wait unread, and one that
// arrives while the port is in use. Both ports, served in process on loopback; the GDB port on a
// scripted target, the control port without an engine (every request answered
// "Not implemented", which is all a connection-level test needs).

#include "adapters/adapterfactorygdb.h"
#include "adapters/enginehandle.h"
#include "control/processingprogutility.h"
#include "gdbclient.h"
#include "rsp/processinggdb.h"
#include "scriptedadaptergdb.h"
#include "server/processingthread.h"
#include "server/serverconfiguration.h"
#include "server/serverhandler.h"
#include "testwaits.h"

#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using GdbClient::frame;
using GdbClient::receive;

namespace {

// Short enough for a test, long against a loopback round trip.
constexpr int kDeadlineMs = 300;
// How often a trickling client adds a byte: well inside the deadline.
constexpr int kTrickleMs = 60;

// The header must match the body, which is exactly 30 bytes long; a larger number would leave the
// request unfinished.
const QByteArray kControlRequest = "Content-Length: 30\r\n\r\n{\"command\":\"getServerVersion\"}";
// A read of 4 bytes; 4f is the sum of the characters between $ and #, modulo 256 (591 - 512 = 79),
// so a changed address or length needs a new checksum.
const QByteArray kGdbRequest = "$m20000000,4#4f";

} // namespace

// Each test calls listen() for the port it wants and then acts as the client from the same thread
// as the server, so every wait has to keep the event loop running. Requests for the target are
// carried out by a worker, which the script's gate can hold. init() and cleanup() run around each
// data row, so no server or call count carries over.
class TestPortHolding : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void silentClientLosesThePortAtTheDeadline_data();
    void silentClientLosesThePortAtTheDeadline();
    void tricklingClientLosesThePortAtTheDeadline_data();
    void tricklingClientLosesThePortAtTheDeadline();
    void idleSessionKeepsItsPort_data();
    void idleSessionKeepsItsPort();
    void departedClientsUnreadRequestsAreNotCarriedOut();
    void laterGdbClientIsAnsweredAfterItsFirstPacketThenClosedInOrder();
    void reconnectAfterACleanDetachIsServed();
    void gdbPrintsThatTheTargetIsInUse();

private:
    // Called by the tests and not by init(), because the data row decides which port is opened.
    void listen(bool control);
    bool isControl() const { return m_control; }
    QByteArray request() const { return m_control ? kControlRequest : kGdbRequest; }
    // Whether `client` gets an answer to request().
    bool isAnswered(QTcpSocket &client);
    void waitUntilDetached();

    // Shared with the adapters made by the creator, so a test can steer the target and count its
    // calls from outside.
    std::shared_ptr<TargetScript> m_script;
    ProcessingServer *m_processor = nullptr;
    ServerHandler *m_handler = nullptr;
    // Set by listen(); request() and isAnswered() choose their protocol by it.
    bool m_control = false;
};

// The provider hands out no engine, so control requests are answered without one.
void TestPortHolding::initTestCase()
{
    ServerConfiguration::instance().setMcuName(QStringLiteral("STM32TEST"));
    EngineHandle::setProvider([](const QString &, const QString &) -> HalvaneInterface * {
        return nullptr;
    }, {});
}

void TestPortHolding::init()
{
    m_script = std::make_shared<TargetScript>();
    // The creator captures this copy and not `this`, so the script stays alive for as long as the
    // creator holds it.
    std::shared_ptr<TargetScript> script = m_script;
    AdapterFactoryGdb::setCreator([script](const QString &, const QString &, const QString &) {
        return std::make_shared<ScriptedAdapterGdb>(script);
    });
}

void TestPortHolding::listen(bool control)
{
    m_control = control;
    if (control)
        m_processor = new ProcessingProgUtility(QString());
    else
        m_processor = new ProcessingGdb(QString(), 0);
    // Set before the handler starts to listen, so the first client already falls under the short
    // deadline.
    m_processor->setRequestDeadlineMs(kDeadlineMs);
    // No port number is fixed here; the tests ask serverPort() for the one in use.
    m_handler = new ServerHandler(0, false, false, m_processor);
    QVERIFY2(m_handler->isListening(), qPrintable(m_handler->errorString()));
}

void TestPortHolding::cleanup()
{
    // A test that failed early may leave the worker held at the closed gate, so the gate is opened
    // before anything is deleted or waited for.
    m_script->openGate();
    delete m_processor;
    delete m_handler;
    m_processor = nullptr;
    m_handler = nullptr;
    // Queued work is finished while the creator is still set; after that the creator goes, and
    // with it its reference to the script.
    ProcessingThread::finishQueued();
    AdapterFactoryGdb::setCreator({});
}

void TestPortHolding::cleanupTestCase()
{
    EngineHandle::setProvider({}, {});
    ProcessingThread::release();
}

// Compares just the start of the answer: for GDB the acknowledgement and the opening of a reply
// packet, for control the header's name. An error reply therefore counts as an answer, and the
// rest of the reply may still be unread, which is why some tests call readAll() before the next
// exchange.
bool TestPortHolding::isAnswered(QTcpSocket &client)
{
    client.write(request());
    const QByteArray expected = m_control ? QByteArray("Content-Length: ") : QByteArray("+$");
    return receive(client, expected).startsWith(expected);
}

// The client can see its socket closed before the server has let go of it. Connecting the next
// client too early could make it a second client on a port still in use.
void TestPortHolding::waitUntilDetached()
{
    QVERIFY(QTest::qWaitFor([this] { return !m_handler->isClientAttached(); },
                            TestWaits::kAnswerMs));
}

void TestPortHolding::silentClientLosesThePortAtTheDeadline_data()
{
    QTest::addColumn<bool>("control");
    QTest::newRow("gdb") << false;
    QTest::newRow("control") << true;
}

void TestPortHolding::silentClientLosesThePortAtTheDeadline()
{
    QFETCH(bool, control);
    listen(control);
    // Registered before connecting, because the message has to be expected by the time it is
    // logged; Qt Test also fails the test if it never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no request within"));
    const std::unique_ptr<QTcpSocket> silent = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(silent);
    // The client writes nothing at all, so the close has to come from the server.
    QVERIFY(QTest::qWaitFor([&] { return silent->state() == QAbstractSocket::UnconnectedState; },
                            TestWaits::kAnswerMs));
    waitUntilDetached();

    // Losing the port must also free it: a new client is served as usual.
    const std::unique_ptr<QTcpSocket> next = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(next);
    QVERIFY(isAnswered(*next));
}

void TestPortHolding::tricklingClientLosesThePortAtTheDeadline_data()
{
    QTest::addColumn<bool>("control");
    QTest::addColumn<bool>("afterARequest");
    QTest::newRow("gdb, first packet") << false << false;
    QTest::newRow("gdb, a later packet") << false << true;
    QTest::newRow("control, first request") << true << false;
    QTest::newRow("control, a later request") << true << true;
}

void TestPortHolding::tricklingClientLosesThePortAtTheDeadline()
{
    QFETCH(bool, control);
    QFETCH(bool, afterARequest);
    listen(control);
    // The warning tells the two cases apart: no complete request so far, or a later one that was
    // begun and not finished.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(afterARequest ? "half-sent" : "no request within"));
    const std::unique_ptr<QTcpSocket> slow = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(slow);
    // A whole request is answered first, so what runs out afterwards is the time for finishing the
    // next one.
    if (afterARequest)
        QVERIFY(isAnswered(*slow));
    // One byte at a time, each well inside the deadline, of a request that never ends.
    const QByteArray endless = (control ? QByteArray("Content-Length: 100000\r\n\r\n")
                                        : QByteArray("$m20000000,"))
            + QByteArray(100000, '4');
    int sent = 0;
    // Each call of the condition sends one byte and waits 60 ms, so the 300 ms deadline passes
    // after about five bytes. A deadline restarted by every byte would never expire here, since
    // the request is long enough to outlast the wait.
    QVERIFY(QTest::qWaitFor(
            [&] {
                // Checked before writing, so the loop ends at the server's close instead of
                // writing to a closed socket.
                if (slow->state() != QAbstractSocket::ConnectedState)
                    return true;
                slow->write(endless.mid(sent++, 1));
                QTest::qWait(kTrickleMs);
                return false;
            },
            TestWaits::kAnswerMs * 2));
    waitUntilDetached();
    const std::unique_ptr<QTcpSocket> next = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(next);
    QVERIFY(isAnswered(*next));
}

void TestPortHolding::idleSessionKeepsItsPort_data()
{
    silentClientLosesThePortAtTheDeadline_data();
}

void TestPortHolding::idleSessionKeepsItsPort()
{
    QFETCH(bool, control);
    listen(control);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    QVERIFY(isAnswered(*client));
    // Removes the rest of the first answer, so that the second isAnswered() sees new bytes.
    client->readAll();
    // 900 ms, three deadlines: silence between complete requests must not cost a client its port.
    QTest::qWait(kDeadlineMs * 3);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    QVERIFY(isAnswered(*client));
}

void TestPortHolding::departedClientsUnreadRequestsAreNotCarriedOut()
{
    listen(false);
    // A read holds the worker at the closed gate; far more writes follow than the server reads
    // ahead, and the client closes while they wait.
    m_script->closeGate();
    std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // Far above kMaxQueuedRequests, so that part of the writes is still unread when the client
    // leaves.
    constexpr int kWrites = 4000;
    // The read goes first and is the request the worker is held on; each X packet behind it would
    // write one byte, the letter z.
    client->write(kGdbRequest + QByteArray("$X20000000,1:z#eb").repeated(kWrites));
    QVERIFY(QTest::qWaitFor(
            [this] {
                // Both conditions are needed: the read has reached the target and the queue behind
                // it is full. The cast holds because listen(false) created a ProcessingGdb.
                return static_cast<ProcessingGdb *>(m_processor)->queuedRequests()
                        == ProcessingGdb::kMaxQueuedRequests
                        && m_script->callCount("readMemory") == 1;
            },
            TestWaits::kAnswerMs));
    client->disconnectFromHost();
    waitUntilDetached();
    // Opened only after the detach, so the queued writes get their chance to run when their client
    // is already gone.
    m_script->openGate();
    // Without this, a write still on its way to the target could be missed by the counts below.
    ProcessingThread::finishQueued();
    // The read had begun before the client left and is counted once; none of the queued writes may
    // follow it.
    QCOMPARE(m_script->callCount("readMemory"), 1);
    QCOMPARE(m_script->callCount("writeMemory"), 0);
}

void TestPortHolding::laterGdbClientIsAnsweredAfterItsFirstPacketThenClosedInOrder()
{
    listen(false);
    const std::unique_ptr<QTcpSocket> first = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(first);
    // Makes sure the first session is established before the second client arrives.
    QVERIFY(isAnswered(*first));

    const std::unique_ptr<QTcpSocket> second = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(second);
    // gdb reads nothing before it has sent its first packet.
    QCOMPARE(receive(*second, QByteArray()), QByteArray());
    QCOMPARE(second->state(), QAbstractSocket::ConnectedState);
    second->write(frame("qSupported:multiprocess+"));
    // The request is acknowledged like any other and then refused with an error packet that
    // carries text.
    const QByteArray inUse = "+" + frame("E.Interface to target currently being used.");
    QCOMPARE(receive(*second, inUse), inUse);
    // The server ends its side first; the client's close then ends the connection without a
    // reset.
    QVERIFY(QTest::qWaitFor(
            [&] { return second->state() == QAbstractSocket::UnconnectedState; },
            TestWaits::kAnswerMs));
    // The connection ended because the server closed it, not through a timeout or a failed
    // connect.
    QCOMPARE(second->error(), QAbstractSocket::RemoteHostClosedError);

    // Refusing the second client must leave the first session working.
    QVERIFY(isAnswered(*first));
}

void TestPortHolding::reconnectAfterACleanDetachIsServed()
{
    listen(false);
    // The next session connects without waitUntilDetached(), so the new client may arrive while
    // the server is still ending the last one.
    for (int session = 0; session < 5; ++session) {
        const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
        QVERIFY(client);
        QVERIFY2(isAnswered(*client), qPrintable(QString::number(session)));
        // Clears the answer to the read, so that the next bytes received are the reply to the
        // detach.
        client->readAll();
        client->write(frame("D"));
        QCOMPARE(receive(*client, "+$OK#9a"), QByteArray("+$OK#9a"));
        // gdb acknowledges the reply and closes; it reconnects at once.
        client->write("+");
        // Sends the acknowledgement out before the socket is closed.
        client->flush();
        client->close();
    }
}

void TestPortHolding::gdbPrintsThatTheTargetIsInUse()
{
    const QString gdb = QStandardPaths::findExecutable(QStringLiteral("gdb-multiarch"));
    if (gdb.isEmpty())
        QSKIP("gdb-multiarch is not installed");
    listen(false);
    const std::unique_ptr<QTcpSocket> first = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(first);
    QVERIFY(isAnswered(*first));

    // The server runs in this thread: gdb is waited for with the event loop running.
    QProcess process;
    // gdb may print the refusal on its error stream; merging puts both streams into the output
    // searched below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // -nx keeps the user's gdb start-up files out of the test, and -batch makes gdb exit after the
    // command.
    process.start(gdb, {"-nx", "-batch", "-ex",
                        QStringLiteral("target extended-remote 127.0.0.1:%1")
                                .arg(m_handler->serverPort())});
    const bool finished = QTest::qWaitFor(
            [&] { return process.state() == QProcess::NotRunning; }, TestWaits::kAnswerMs * 6);
    // A gdb that hangs is ended before QVERIFY leaves the function, so no process is left running.
    if (!finished) {
        process.kill();
        process.waitForFinished(TestWaits::kAnswerMs);
    }
    QVERIFY(finished);
    const QString output = QString::fromUtf8(process.readAll());
    QVERIFY2(output.contains(QLatin1String("Interface to target currently being used.")),
             qPrintable(output));
    // The refusal has to reach gdb as a readable reply; a connection reset would be reported in
    // its place or beside it.
    QVERIFY2(!output.contains(QLatin1String("Connection reset")), qPrintable(output));
    QVERIFY(isAnswered(*first));
}

QTEST_GUILESS_MAIN(TestPortHolding)
#include "tst_portholding.moc"
