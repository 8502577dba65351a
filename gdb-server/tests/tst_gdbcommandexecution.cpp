// A GDB client on loopback against one GDB port whose adapter plays a scripted target: the bytes
// it sends and the exact bytes it gets back, request by request.

#include "adapters/adapterfactorygdb.h"
#include "gdbclient.h"
#include "rsp/processinggdb.h"
#include "server/processingthread.h"
#include "scriptedadaptergdb.h"
#include "server/serverconfiguration.h"
#include "server/serverhandler.h"

#include <QtTest>

#include <atomic>

using GdbClient::frame;
using GdbClient::receive;

namespace {

// The complete bytes on the wire: acknowledgement, packet and checksum. Tests that need the packet
// alone cut off the leading "+".
const QByteArray kSupportedReply = QByteArrayLiteral(
        "+$PacketSize=4000;qXfer:memory-map:read+;QStartNoAckMode+;hwbreak+;swbreak-;"
        "qXfer:features:read+#06");

// Plain text, which the tests turn into hex before comparing, as the reply to a monitor command
// carries its output hex-encoded.
const QByteArray kMonitorHelp = QByteArrayLiteral(
        "Monitor commands:\n"
        "  halt   halt the target when gdb next connects\n"
        "  reset  reset the target and halt it\n"
        "  help   this list\n"
        "After \"monitor reset\" gdb still holds the registers it read before: run "
        "\"maintenance flush register-cache\" (or \"flushregs\") before anything else, so "
        "that it reads them anew.\n");

} // namespace

// Each test row gets its own script, processor and listening port from init(). The test plays gdb
// through a real socket, and it checks both the bytes received and the calls that the script
// recorded on the target's side.
class TestGdbCommandExecution : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void exchangesBytes_data();
    void exchangesBytes();
    // Both readers are held to the same table, so a row added to exchangesBytes_data() is tested
    // with the processor reading and with the worker reading.
    void exchangesBytesWithTheWorkerReading_data() { exchangesBytes_data(); }
    void exchangesBytesWithTheWorkerReading();
    void packetWithAWrongChecksumIsAskedForAgainAndNotCarriedOut_data();
    void packetWithAWrongChecksumIsAskedForAgainAndNotCarriedOut();
    void writeWhoseLengthDoesNotMatchItsDataIsRefused_data();
    void writeWhoseLengthDoesNotMatchItsDataIsRefused();
    void stopReasonHaltsARunningTarget();
    void continueAnswersWhenTargetStops();
    void detachClearsTheClientsBreakpointsAndResumes();
    void leavingClientHasItsBreakpointsCleared();
    void clientLeavingMidPacketLeavesNothingForTheNext();
    void clientLeavingDuringContinueEndsItsPoll();
    void secondClientIsToldTheTargetIsInUse();
    void halfSentPacketIsDroppedAfterTheIdleTimeOut();
    void clientWhoseRequestsTheWorkerReadsIsKeptPastTheFirstRequestsTimeOut();
    void connectionsClosedUnusedCostNoSession();
    void pipelinedRequestsWaitInTheSocket();
    void clientThatDoesNotReadGetsEveryReplyWithTheWorkerReading();
    void slowRequestKeepsTheClientWaitingForItsOneReply_data();
    void slowRequestKeepsTheClientWaitingForItsOneReply();
    void departedClientsQueuedWritesAreDropped();
    void withoutAdapterEveryRequestNamesTheMcu();
    void failedSessionAnswersEveryRequestInItsPacketsForm_data();
    void failedSessionAnswersEveryRequestInItsPacketsForm();
    void probeLostUnderARequestEndsTheSessionsReach_data();
    void probeLostUnderARequestEndsTheSessionsReach();
    void probeLostWhileTheTargetRunsEndsTheContinue();
    void monitorHelpListsTheMonitorCommands();
    void bothCoresShareOneAdapter();

private:
    void waitUntilDetached();

    // Shared by the test, the creator function and the adapters it makes. The test changes the
    // target through it while a session is open.
    std::shared_ptr<TargetScript> m_script;
    std::atomic_int m_sessionsCreated{0}; // counted on the worker thread
    // Both objects are made in init() and deleted in cleanup(); the test functions just borrow
    // them.
    ProcessingGdb *m_processor = nullptr;
    ServerHandler *m_handler = nullptr;
};

void TestGdbCommandExecution::initTestCase()
{
    // This name turns up in the error texts that the tests for missing and failed sessions compare
    // word for word.
    ServerConfiguration::instance().setMcuName(QStringLiteral("STM32TEST"));
}

void TestGdbCommandExecution::init()
{
    // QtTest calls init() before every data row, so breakpoints, memory and recorded calls do not
    // carry over from one row to the next.
    m_script = std::make_shared<TargetScript>();
    std::shared_ptr<TargetScript> script = m_script;
    m_sessionsCreated = 0;
    // The creator keeps its own reference to this row's script, so an adapter made by it stays
    // with that script even after m_script is replaced. It has to be in place before a client can
    // cause a session to be created.
    AdapterFactoryGdb::setCreator([this, script](const QString &, const QString &,
                                                 const QString &) {
        ++m_sessionsCreated;
        return std::make_shared<ScriptedAdapterGdb>(script);
    });
    m_processor = new ProcessingGdb(QString(), 0);
    // Port 0 lets the system pick a free port. The tests ask the handler for the real number with
    // serverPort().
    m_handler = new ServerHandler(0, false, false, m_processor);
    QVERIFY2(m_handler->isListening(), qPrintable(m_handler->errorString()));
}

void TestGdbCommandExecution::cleanup()
{
    // The adapters and the creator may still hold the script after this; the server objects are
    // gone and their pointers cleared, so the next init() starts anew.
    delete m_processor;
    delete m_handler;
    m_processor = nullptr;
    m_handler = nullptr;
}

void TestGdbCommandExecution::cleanupTestCase()
{
    // Done once after the last row, not in cleanup(), so the thread is not released between tests.
    ProcessingThread::release();
}

void TestGdbCommandExecution::waitUntilDetached()
{
    // qWaitFor() keeps the event loop turning, which the sockets on this thread need to report the
    // disconnect. A failed QVERIFY here records the failure but returns from this helper only; the
    // calling test goes on.
    QVERIFY(QTest::qWaitFor([this] { return !m_handler->isClientAttached(); },
                            GdbClient::kAnswerTimeoutMs));
}

void TestGdbCommandExecution::exchangesBytes_data()
{
    // Each request is one write; an empty request only waits; an empty reply means nothing
    // arrives.
    QTest::addColumn<QByteArrayList>("requests");
    // Replies pair up with requests by index, and each is awaited before the next request is
    // written. This is how a row shows at which step a byte is sent.
    QTest::addColumn<QByteArrayList>("replies");
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("resumeFails");

    // The two digits after "#" are the sum of the data bytes modulo 256: for "OK" that is 0x4f +
    // 0x4b = 0x9a. Rows with literal packets must be given a new checksum when their text changes.
    const QByteArray readFirst = "$m20000000,4#4f";
    const QByteArray firstWord = "+$01020304#8a";
    QTest::newRow("qSupported") << QByteArrayList{"$qSupported:multiprocess+#c6"}
                                << QByteArrayList{kSupportedReply} << false << false;
    // The reply that turns acknowledgements off is still acknowledged itself; the "+" is missing
    // from the next request on.
    QTest::newRow("no-ack mode") << QByteArrayList{"$QStartNoAckMode#b0", readFirst}
                                 << QByteArrayList{"+$OK#9a", "$01020304#8a"} << false << false;
    // Both packets are acknowledged as they are read, before the first is answered, so the two "+"
    // come together in front.
    QTest::newRow("two packets in one write")
            << QByteArrayList{"$m20000000,4#4f$m20000004,4#53"}
            << QByteArrayList{"++$01020304#8a$05060708#9a"} << false << false;
    // With one checksum digit missing the packet is incomplete, and not even an acknowledgement
    // may be sent.
    QTest::newRow("split between the checksum digits")
            << QByteArrayList{"$m20000000,4#4", "f"} << QByteArrayList{"", firstWord} << false
            << false;
    // The byte 0x03 means an interrupt between packets but is data here, as the memory read
    // afterwards shows: 61 62 03 64. The literal is split because "\x03d" would be read as the
    // single character 0x3d.
    QTest::newRow("0x03 inside an X payload")
            << QByteArrayList{"$X20000000,4:ab", QByteArray("\x03" "d#9e"), readFirst}
            << QByteArrayList{"", "+$OK#9a", "+$61620364#9c"} << false << false;
    // The empty second request listens for a late stop reply: a continue that failed must not be
    // polled as if the target ran.
    QTest::newRow("failed continue answers once")
            << QByteArrayList{"$c#63", ""} << QByteArrayList{"+$E01#a6", ""} << false << true;
    // A continue is acknowledged at once and answered when the target stops. The interrupt gets a
    // "+" of its own before the stop reply, and the last step checks that the stop is reported
    // once.
    QTest::newRow("interrupt during continue")
            << QByteArrayList{"$c#63", "\x03", ""} << QByteArrayList{"+", "+$T02#b6", ""}
            << false << false;
    // The target is running, but no continue is waiting for a reply. A stop packet sent now would
    // be taken for the answer to the client's next request.
    QTest::newRow("interrupt with nothing outstanding")
            << QByteArrayList{"$QStartNoAckMode#b0", "\x03"} << QByteArrayList{"+$OK#9a", ""}
            << true << false;
    // Offset and length are hex, so 0,40 asks for 64 bytes. The text ends in the middle of a tag
    // after exactly 64, and the leading "m" tells gdb that more follows.
    QTest::newRow("target.xml chunk")
            << QByteArrayList{"$qXfer:features:read:target.xml:0,40#af"}
            << QByteArrayList{"+$m<?xml version=\"1.0\"?><!DOCTYPE target SYSTEM "
                              "\"gdb-target.dtd\"><t#aa"}
            << false << false;
    // An annex other than target.xml is refused with E00, a different code from the E01 given for
    // a malformed request.
    QTest::newRow("other annex") << QByteArrayList{"$qXfer:features:read:other.xml:0,100#77"}
                                 << QByteArrayList{"+$E00#a5"} << false << false;
    // Hex 20 is 32 bytes: 21 for the XML declaration and 11 for the start of the memory-map tag.
    QTest::newRow("memory map chunk")
            << QByteArrayList{"$qXfer:memory-map:read::0,20#4c"}
            << QByteArrayList{'+' + frame("m<?xml version=\"1.0\"?><memory-map")} << false
            << false;
    // A packet whose checksum is wrong is asked for again ("-"), and nothing else is sent.
    const QByteArray readFirstDamaged = "$m20000000,4#4e";
    // The good copy is served normally, so the damaged one left nothing behind in the reader.
    QTest::newRow("wrong checksum, then its good copy")
            << QByteArrayList{readFirstDamaged, readFirst} << QByteArrayList{"-", firstWord}
            << false << false;
    // With both in one write the reader must find the start of the second packet itself, right
    // behind the rejected checksum.
    QTest::newRow("wrong checksum and its good copy in one write")
            << QByteArrayList{readFirstDamaged + readFirst} << QByteArrayList{"-" + firstWord}
            << false << false;
    // A second continue would be answered with E01 if it were carried out. The lone "-" shows that
    // the checksum is judged first, and the running continue still gets its stop reply.
    QTest::newRow("wrong checksum of a continue while one runs")
            << QByteArrayList{"$c#63", "$c#64", "\x03"} << QByteArrayList{"+", "-", "+$T02#b6"}
            << false << false;
    // Without acknowledgements there is no asking again: the checksum is left unchecked.
    QTest::newRow("no-ack mode serves a packet whatever its checksum")
            << QByteArrayList{"$QStartNoAckMode#b0", "$m20000000,4#00"}
            << QByteArrayList{"+$OK#9a", "$01020304#8a"} << false << false;
    // 20 * 1024 is 20480 bytes, more than the 0x4000 (16384) announced as PacketSize. The packet
    // is answered with an error, and the read after it shows that the reader found the next
    // packet's start.
    QTest::newRow("oversized packet, then served on")
            << QByteArrayList{frame(QByteArray(20 * 1024, 'a')), readFirst}
            << QByteArrayList{"+$Wrong message#12", firstWord} << false << false;
    // An empty packet is the protocol's way of saying that a request is not supported. Its
    // checksum is 00, as there is nothing to add up.
    QTest::newRow("unknown packet") << QByteArrayList{"$qL1200000000000000000#50"}
                                    << QByteArrayList{"+$#00"} << false << false;
    // Hex 100 is 256, whose low 8 bits are 0, so the request reads register 0 and is not refused.
    QTest::newRow("register number keeps its low 8 bits")
            << QByteArrayList{"$p100#01"} << QByteArrayList{"+$00000000#80"} << false << false;
    // The command is sent in hex: 68 61 6c 74 is "halt". It prints nothing, so the reply is a
    // plain OK.
    QTest::newRow("monitor command") << QByteArrayList{"$qRcmd,68616c74#fc"}
                                     << QByteArrayList{"+$OK#9a"} << false << false;
    // gdb keeps the registers it read before a reset: the reply says how to have them read again.
    QTest::newRow("monitor reset")
            << QByteArrayList{"$qRcmd,7265736574#37"}
            << QByteArrayList{'+'
                              + frame(QByteArray("The target was reset and halted.\n"
                                                 "After \"monitor reset\" gdb still holds the "
                                                 "registers it read before: run \"maintenance "
                                                 "flush register-cache\" (or \"flushregs\") "
                                                 "before anything else, so that it reads them "
                                                 "anew.\n")
                                              .toHex())}
            << false << false;
    // Here the text must match in full. monitorHelpListsTheMonitorCommands() checks its structure
    // separately.
    QTest::newRow("monitor help")
            << QByteArrayList{frame("qRcmd," + QByteArray("help").toHex())}
            << QByteArrayList{'+' + frame(kMonitorHelp.toHex())} << false << false;
    // The command's name has to come back decoded inside a text that is then hex-encoded as a
    // whole.
    const QByteArray unknownMonitor = QByteArray("frobnicate").toHex();
    QTest::newRow("unknown monitor command names it and points at the help")
            << QByteArrayList{frame("qRcmd," + unknownMonitor)}
            << QByteArrayList{'+'
                              + frame(QByteArray("Unknown monitor command \"frobnicate\"; "
                                                 "\"monitor help\" lists the commands.\n")
                                              .toHex())}
            << false << false;
    QTest::newRow("qSymbol answers OK") << QByteArrayList{"$qSymbol::#5b"}
                                        << QByteArrayList{"+$OK#9a"} << false << false;
    // An empty answer tells gdb to resume with c and s instead, which is what the other rows send.
    QTest::newRow("vCont? answers empty") << QByteArrayList{"$vCont?#49"}
                                          << QByteArrayList{"+$#00"} << false << false;
    // One stop can answer one continue. The second is refused at once and must not replace the one
    // still waiting.
    QTest::newRow("continue while a continue is outstanding")
            << QByteArrayList{"$c#63", "$c#63"} << QByteArrayList{"+", "+$E01#a6"} << false
            << false;
    // The reply follows the acknowledgement without a further request from the client: the server
    // notices the stop by itself.
    QTest::newRow("step answers from the poll") << QByteArrayList{"$s#73"}
                                                << QByteArrayList{"+$S05#b8"} << false << false;
    // The read is already there when the step begins. The stop reply must still come before the
    // memory, or gdb would match the replies to the wrong requests.
    QTest::newRow("a target that stops at once is answered before the next request")
            << QByteArrayList{"$s#73" + readFirst} << QByteArrayList{"++$S05#b8$01020304#8a"}
            << false << false;
    // While the target runs nothing is sent. The interrupt and the read then arrive together and
    // are acknowledged with one "+" each, before the stop reply and the memory.
    QTest::newRow("a target that keeps running is answered once interrupted")
            << QByteArrayList{"$c#63", "", "\x03" + readFirst}
            << QByteArrayList{"+", "", "++$T02#b6$01020304#8a"} << false << false;
    QTest::newRow("flash loading")
            << QByteArrayList{"$vFlashErase:08000000,400#d6", "$vFlashDone#ea"}
            << QByteArrayList{"+$OK#9a", "+$OK#9a"} << false << false;
    // gdb sends the addresses of a 32-bit MIPS target sign-extended to 64 bits: they reach the
    // target (which has no memory there).
    QTest::newRow("sign-extended address")
            << QByteArrayList{frame("mffffffffa0000000,4"), frame("Z1,ffffffff9d00000c,4")}
            << QByteArrayList{"+$E02#a7", "+$OK#9a"} << false << false;
    // An empty write whose length says 0 is consistent and succeeds, in contrast to the rows where
    // a length of 0 comes with data.
    QTest::newRow("write of length 0") << QByteArrayList{"$X20000000,0:#70"}
                                       << QByteArrayList{"+$OK#9a"} << false << false;

    // Each of these gets E01. 1a0000000 needs 33 bits. ffffffff70000000 has its upper half set
    // although bit 31 of the lower half is clear, so it is no sign extension of a 32-bit address,
    // while ffffffffa0000000 is one.
    const QList<QPair<const char *, QByteArray>> malformed = {
        {"m without comma", "$m1000#2e"},
        {"m address not hex", "$mzz,4#c1"},
        {"m address beyond 32 bits", frame("m1a0000000,4")},
        {"m address sign-extended from bit 30", frame("mffffffff70000000,4")},
        {"P without =", "$P1#81"},
        {"M data shorter than its length", "$M20000000,4:0102#2c"},
        {"X without comma", "$X20000000:ab#d7"},
        {"qXfer with two fields", "$qXfer:features:read:target.xml:0#1f"},
    };
    for (const auto &[name, request] : malformed)
        QTest::newRow(name) << QByteArrayList{request} << QByteArrayList{"+$E01#a6"} << false
                            << false;
}

void TestGdbCommandExecution::exchangesBytes()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, running);
    QFETCH(bool, resumeFails);
    // The target's state is set before the client connects, so the session finds it as the row
    // wants it.
    m_script->setHalted(!running);
    m_script->resumeFails = resumeFails;

    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // Writing the next request only after the previous reply is compared keeps the steps apart: a
    // byte sent too early or too late fails at its own step.
    for (int i = 0; i < requests.size(); ++i) {
        client->write(requests.at(i));
        QCOMPARE(receive(*client, replies.at(i)), replies.at(i));
    }
}

// Once a session is idle its requests are read and carried out by the worker thread itself: the
// same bytes leave, in the same order (the acknowledgements of requests read together before
// their replies, an interrupt during a continue answered by the stop).
void TestGdbCommandExecution::exchangesBytesWithTheWorkerReading()
{
    QFETCH(QByteArrayList, requests);
    QFETCH(QByteArrayList, replies);
    QFETCH(bool, running);
    QFETCH(bool, resumeFails);
    // Can be set this early because the exchange that hands the client to the worker is a memory
    // read and resumes nothing.
    m_script->resumeFails = resumeFails;

    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // One full exchange lets the session settle. The rows start once workerReadsClient() says that
    // the worker has taken over, otherwise this would repeat exchangesBytes().
    client->write("$m20000000,4#4f");
    QCOMPARE(receive(*client, "+$01020304#8a"), QByteArray("+$01020304#8a"));
    QVERIFY(QTest::qWaitFor([this] { return m_processor->workerReadsClient(); },
                            GdbClient::kAnswerTimeoutMs));
    // Set after the first exchange, so that the halted or running state belongs to the row's own
    // requests.
    m_script->setHalted(!running);
    for (int i = 0; i < requests.size(); ++i) {
        client->write(requests.at(i));
        QCOMPARE(receive(*client, replies.at(i)), replies.at(i));
    }
}

void TestGdbCommandExecution::packetWithAWrongChecksumIsAskedForAgainAndNotCarriedOut_data()
{
    // The two rows differ only in who reads the damaged packet; the expected bytes and counts are
    // the same.
    QTest::addColumn<bool>("workerReads");
    QTest::newRow("the processor reading") << false;
    QTest::newRow("the worker reading") << true;
}

// A write whose checksum is wrong gets "-" and nothing more, and writes nothing; its good copy
// is acknowledged and carried out once.
void TestGdbCommandExecution::packetWithAWrongChecksumIsAskedForAgainAndNotCarriedOut()
{
    QFETCH(bool, workerReads);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    if (workerReads) {
        client->write("$m20000000,4#4f");
        QCOMPARE(receive(*client, "+$01020304#8a"), QByteArray("+$01020304#8a"));
        QVERIFY(QTest::qWaitFor([this] { return m_processor->workerReadsClient(); },
                                GdbClient::kAnswerTimeoutMs));
    }
    // The right checksum is eb. Everything else in the packet is valid, so a server that skipped
    // the check would write the byte.
    client->write("$X20000000,1:z#ea");
    // First wait for the answer, then stay quiet a while before reading: a reply following the "-"
    // would be in the same readAll() and fail the comparison.
    QVERIFY(QTest::qWaitFor([&] { return client->bytesAvailable() > 0; },
                            GdbClient::kAnswerTimeoutMs));
    QTest::qWait(GdbClient::kSilenceMs);
    QCOMPARE(client->readAll(), QByteArray("-"));
    // The bytes on the wire could look right although the write was done, so the target's own
    // count is checked too.
    QCOMPARE(m_script->callCount("writeMemory"), 0);

    client->write("$X20000000,1:z#eb");
    QCOMPARE(receive(*client, "+$OK#9a"), QByteArray("+$OK#9a"));
    // A count of one also rules out that the damaged copy was kept and carried out late, together
    // with the good one.
    QCOMPARE(m_script->callCount("writeMemory"), 1);
}

void TestGdbCommandExecution::writeWhoseLengthDoesNotMatchItsDataIsRefused_data()
{
    // The rows cover data too long, too short and given with a length of 0, for the hex form M and
    // the binary form X. "M20000000,1:aabbcc" claims one byte and brings three.
    QTest::addColumn<QByteArray>("request"); // a packet's data
    QTest::newRow("M data longer") << QByteArray("M20000000,1:aabbcc");
    QTest::newRow("M data shorter") << QByteArray("M20000000,4:0102");
    QTest::newRow("M data to a length of 0") << QByteArray("M20000000,0:aa");
    QTest::newRow("X data longer") << QByteArray("X20000000,1:ab");
    QTest::newRow("X data shorter") << QByteArray("X20000000,4:ab");
    QTest::newRow("X data to a length of 0") << QByteArray("X20000000,0:a");
    // "}" escapes one byte: three bytes of data.
    QTest::newRow("X escaped data longer") << QByteArray("X20000000,2:}]ab");
}

// A memory write whose length field does not say how many bytes its data holds is refused, and
// nothing of it is written.
void TestGdbCommandExecution::writeWhoseLengthDoesNotMatchItsDataIsRefused()
{
    QFETCH(QByteArray, request);
    // A copy of the memory before the request, for comparing the whole of it: a write cut to the
    // shorter of the two lengths would show.
    const QByteArray ram = m_script->ram;
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // frame() adds a correct checksum, so the length is the one thing wrong with the request.
    client->write(frame(request));
    QCOMPARE(receive(*client, "+$E01#a6"), QByteArray("+$E01#a6"));
    QCOMPARE(m_script->callCount("writeMemory"), 0);
    QCOMPARE(m_script->ram, ram);
    // The same bytes with their length are written.
    const int colon = request.indexOf(':');
    // From here the test repairs the request itself, which shows that its data was acceptable and
    // that the length alone caused the refusal.
    const QByteArray data = request.mid(colon + 1);
    // M uses two digits a byte, so aabbcc is 3. In X data each "}" introduces one escaped byte and
    // does not count: "}]ab" is 4 characters and 3 bytes.
    const int bytes = request.startsWith('M') ? data.size() / 2
                                              : data.size() - data.count('}');
    // Only the text between the comma and the colon is replaced, in hex: "M20000000,1:aabbcc"
    // becomes "M20000000,3:aabbcc".
    client->write(frame(request.left(request.indexOf(',') + 1) + QByteArray::number(bytes, 16)
                        + request.mid(colon)));
    QCOMPARE(receive(*client, "+$OK#9a"), QByteArray("+$OK#9a"));
    // The count covers both requests, so the refused one has still not reached the memory.
    QCOMPARE(m_script->callCount("writeMemory"), 1);
}

void TestGdbCommandExecution::stopReasonHaltsARunningTarget()
{
    // gdb expects a stopped target after asking for the stop reason, so the request may not merely
    // report the state: it must halt the target, and do so once.
    m_script->setHalted(false);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write("$?#3f");
    QCOMPARE(receive(*client, "+$S05#b8"), QByteArray("+$S05#b8"));
    QVERIFY(m_script->isHalted());
    QCOMPARE(m_script->callCount("halt"), 1);
}

void TestGdbCommandExecution::continueAnswersWhenTargetStops()
{
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write("$c#63");
    QCOMPARE(receive(*client, "+"), QByteArray("+"));
    // While the target runs there is silence after the acknowledgement, so the stop reply below is
    // caused by the change made here and not by the request.
    QCOMPARE(receive(*client, ""), QByteArray());
    m_script->setHalted(true); // the target reaches a breakpoint
    // No "+" comes before this packet, as it answers a request acknowledged long ago. The silence
    // checked afterwards means that one stop gives one reply.
    QCOMPARE(receive(*client, "$S05#b8"), QByteArray("$S05#b8"));
    QCOMPARE(receive(*client, ""), QByteArray());
}

void TestGdbCommandExecution::detachClearsTheClientsBreakpointsAndResumes()
{
    {
        // The worker thread uses the same script through the adapter, hence the lock around direct
        // access to its fields.
        QMutexLocker lock(&m_script->mutex);
        m_script->softwareBreakpoints.insert(0x8000400); // another client's
    }
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // One software and one hardware breakpoint, so that the detach has to clear both kinds.
    client->write("$Z0,8000100,2#6d$Z1,8000200,2#6f");
    QCOMPARE(receive(*client, "++$OK#9a$OK#9a"), QByteArray("++$OK#9a$OK#9a"));
    QCOMPARE(m_script->breakpoints(), (QSet<uint32_t>{0x8000100, 0x8000200, 0x8000400}));

    client->write("$D#44");
    QCOMPARE(receive(*client, "+$OK#9a"), QByteArray("+$OK#9a"));
    // Just the two breakpoints set through this connection are gone. Clearing everything on the
    // target would also have removed 0x8000400.
    QCOMPARE(m_script->breakpoints(), QSet<uint32_t>{0x8000400});
    // The detach must leave the target running, otherwise it would stand still with no debugger to
    // resume it.
    QVERIFY(!m_script->isHalted());
}

void TestGdbCommandExecution::leavingClientHasItsBreakpointsCleared()
{
    std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write("$Z0,8000100,2#6d");
    QCOMPARE(receive(*client, "+$OK#9a"), QByteArray("+$OK#9a"));
    // Destroying the socket closes the connection without a detach request, as when gdb is killed.
    client.reset();
    waitUntilDetached();
    // Polled instead of compared once, because the breakpoints may be cleared somewhat later than
    // the client is reported detached.
    QTRY_VERIFY_WITH_TIMEOUT(m_script->breakpoints().isEmpty(), GdbClient::kAnswerTimeoutMs);
}

void TestGdbCommandExecution::clientLeavingMidPacketLeavesNothingForTheNext()
{
    std::unique_ptr<QTcpSocket> first = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(first);
    first->write("$qSupp");
    // The bytes must have left and had time to arrive before the socket is destroyed, or the
    // server might never hold the half packet that this test is about.
    QVERIFY(first->waitForBytesWritten(GdbClient::kAnswerTimeoutMs));
    QTest::qWait(GdbClient::kSilenceMs);
    first.reset();
    waitUntilDetached();

    const std::unique_ptr<QTcpSocket> next = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(next);
    // If "$qSupp" were still buffered, it would run together with this packet and spoil the reply.
    next->write("$qSupported:multiprocess+#c6");
    QCOMPARE(receive(*next, kSupportedReply), kSupportedReply);
}

void TestGdbCommandExecution::clientLeavingDuringContinueEndsItsPoll()
{
    std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write("$c#63");
    QCOMPARE(receive(*client, "+"), QByteArray("+"));
    // Wait until the target has really been polled; otherwise the client might leave before
    // polling began and the test would prove nothing.
    QVERIFY(QTest::qWaitFor([this] { return m_script->callCount("stopStatus") > 0; },
                            GdbClient::kAnswerTimeoutMs));
    client.reset();
    waitUntilDetached();
    QTest::qWait(GdbClient::kSilenceMs); // a poll running as the client left

    // One poll may have been under way at the disconnect, so the count is taken after a pause.
    // From then on it has to stand still.
    const int polls = m_script->callCount("stopStatus");
    QTest::qWait(GdbClient::kSilenceMs);
    QCOMPARE(m_script->callCount("stopStatus"), polls);
}

void TestGdbCommandExecution::secondClientIsToldTheTargetIsInUse()
{
    std::unique_ptr<QTcpSocket> first = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(first);
    // The first client completes a request, so it holds the target before the second one connects.
    first->write("$m20000000,4#4f");
    QCOMPARE(receive(*first, "+$01020304#8a"), QByteArray("+$01020304#8a"));

    const std::unique_ptr<QTcpSocket> second = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(second);
    // Answered once its first packet has come, as gdb reads only after sending one; a packet
    // whose checksum is wrong is asked for again first.
    second->write("$qSupported:multiprocess+#c7");
    // The damaged packet does not count as the first one: the refusal is held back until a good
    // packet can be answered with it.
    QCOMPARE(receive(*second, "-"), QByteArray("-"));
    second->write("$qSupported:multiprocess+#c6");
    const QByteArray inUse = "+" + frame("E.Interface to target currently being used.");
    QCOMPARE(receive(*second, inUse), inUse);
    // After the refusal the server closes the connection, so the second client is not left
    // waiting.
    QVERIFY(QTest::qWaitFor(
            [&] { return second->state() == QAbstractSocket::UnconnectedState; },
            GdbClient::kAnswerTimeoutMs));

    // The refused client must not have disturbed the session: the first goes on reading at the
    // next address.
    first->write("$m20000004,4#53");
    QCOMPARE(receive(*first, "+$05060708#9a"), QByteArray("+$05060708#9a"));
}

void TestGdbCommandExecution::halfSentPacketIsDroppedAfterTheIdleTimeOut()
{
    // The normal deadline is shortened, and before the client connects, so that it already applies
    // to this connection.
    m_processor->setRequestDeadlineMs(GdbClient::kSilenceMs);
    // QtTest fails the test if the announced warning does not appear, so this line also checks
    // that the drop is logged. Either of the two wordings is accepted.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("half-sent|no request within"));
    const std::unique_ptr<QTcpSocket> idle = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(idle);
    idle->write("$qSupp");
    // The server is the one to end the connection here; the client does nothing after its half
    // packet.
    QVERIFY(QTest::qWaitFor([&] { return idle->state() == QAbstractSocket::UnconnectedState; },
                            GdbClient::kAnswerTimeoutMs));

    // The port is free again, and the remains of the half packet do not reach the next client.
    const std::unique_ptr<QTcpSocket> next = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(next);
    next->write("$qSupported:multiprocess+#c6");
    QCOMPARE(receive(*next, kSupportedReply), kSupportedReply);
}

// gdb's first bytes are a lone "+"; the worker may read every request from then on, and the
// requests it carries out count as the client's first as much as those the processor reads.
void TestGdbCommandExecution::clientWhoseRequestsTheWorkerReadsIsKeptPastTheFirstRequestsTimeOut()
{
    m_processor->setRequestDeadlineMs(GdbClient::kSilenceMs);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // The lone "+" is no request, so it does not meet the deadline, but it gives the worker a
    // chance to take over before the first real request.
    client->write("+");
    // A quarter of the deadline, so that the request below still arrives in time.
    QTest::qWait(GdbClient::kSilenceMs / 4);
    client->write("$qSupported:multiprocess+#c6");
    QCOMPARE(receive(*client, kSupportedReply), kSupportedReply);
    QVERIFY(QTest::qWaitFor([this] { return m_processor->workerReadsClient(); },
                            GdbClient::kAnswerTimeoutMs));
    // Three times the deadline passes without a request. A server that missed the request carried
    // out by the worker would close the connection in this time.
    QTest::qWait(3 * GdbClient::kSilenceMs);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    // Still being connected is not enough: the session must answer as well.
    client->write("$m20000000,4#4f");
    QCOMPARE(receive(*client, "+$01020304#8a"), QByteArray("+$01020304#8a"));
}

void TestGdbCommandExecution::connectionsClosedUnusedCostNoSession()
{
    {
        // The inner block ends the lives of the twenty sockets, which closes the connections
        // before a byte was sent on them.
        std::vector<std::unique_ptr<QTcpSocket>> unused;
        for (int i = 0; i < 20; ++i)
            unused.push_back(GdbClient::connectTo(m_handler->serverPort()));
    }
    QTest::qWait(GdbClient::kSilenceMs);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write("$m20000000,4#4f");
    QCOMPARE(receive(*client, "+$01020304#8a"), QByteArray("+$01020304#8a"));
    // One session for 21 connections: it is made for the client that sends a request. Opening one
    // for each connection would mean a needless connect to the target every time.
    QCOMPARE(m_sessionsCreated.load(), 1);
}

void TestGdbCommandExecution::pipelinedRequestsWaitInTheSocket()
{
    // The target is slow; the client sends far more than the server queues: a read, then
    // large requests.
    m_script->closeGate();
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // Each large request is 1015 bytes with its frame, so about 100 KB are sent at once.
    constexpr int kRequests = 100;
    const QByteArray large = frame("qSupported:" + QByteArray(1000, 'x'));
    client->write("$m20000000,4#4f" + large.repeated(kRequests));
    // The closed gate holds the worker at the first read, so requests pile up until the limit is
    // reached.
    QVERIFY(QTest::qWaitFor(
            [this] { return m_processor->queuedRequests() == ProcessingGdb::kMaxQueuedRequests; },
            GdbClient::kAnswerTimeoutMs));
    // Reaching the limit is not enough. After a pause the queue must still be there, as a reader
    // without a bound would have gone on filling it.
    QTest::qWait(GdbClient::kSilenceMs);
    QCOMPARE(m_processor->queuedRequests(), ProcessingGdb::kMaxQueuedRequests);
    // What has not been queued may sit in the socket object up to one chunk. The rest stays with
    // the system, whose flow control slows the client down.
    QVERIFY(m_processor->socket()->bytesAvailable() <= ProcessingGdb::kReadChunkBytes);

    // Nothing was lost by reading late: each request acknowledged and answered, in order (the
    // acknowledgement repeated while the read was slow).
    m_script->openGate();
    // The packet without its leading "+", because acknowledgements and replies do not alternate
    // here and are counted apart.
    const QByteArray supported = kSupportedReply.mid(1);
    const QByteArray read = "$01020304#8a";
    QByteArray received;
    // Reading ends by count, not by an expected byte string, since the number of repeated
    // acknowledgements depends on timing.
    QVERIFY(QTest::qWaitFor(
            [&] {
                received += client->readAll();
                return received.count(supported) >= kRequests;
            },
            GdbClient::kAnswerTimeoutMs));
    QCOMPARE(received.count(read), 1);
    // The slow read was sent first and must be answered first, although the requests behind it
    // need no target.
    QVERIFY(received.indexOf(read) < received.indexOf(supported));
    QCOMPARE(received.count(supported), kRequests);
    // With the known replies taken out, nothing but "+" may remain. There are at least 101, one
    // per request, and more if the read's was repeated.
    QByteArray acknowledgements = received;
    acknowledgements.replace(read, "").replace(supported, "");
    QCOMPARE(acknowledgements.count('+'), acknowledgements.size());
    QVERIFY(acknowledgements.size() >= kRequests + 1);
}

// The worker reads, and the client sends far more than its socket's buffers hold of replies
// before it reads any: the replies that cannot leave at once wait, the processor reads the rest
// within its bounds, and every request gets its acknowledgement and its one reply, in order.
void TestGdbCommandExecution::clientThatDoesNotReadGetsEveryReplyWithTheWorkerReading()
{
    {
        // The memory is padded to 0x2000 bytes so that the large read finds enough. The padding
        // goes behind the existing bytes, which keeps the expected first words as they were.
        QMutexLocker lock(&m_script->mutex);
        m_script->ram += QByteArray(0x2000 - m_script->ram.size(), '\x5a');
    }
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write("$m20000000,4#4f");
    QCOMPARE(receive(*client, "+$01020304#8a"), QByteArray("+$01020304#8a"));
    QVERIFY(QTest::qWaitFor([this] { return m_processor->workerReadsClient(); },
                            GdbClient::kAnswerTimeoutMs));
    // Half of these are large reads with replies of 16388 bytes each, nearly 5 MB together, far
    // too much for the socket buffers in between.
    constexpr int kRequests = 600;
    const QByteArray large = frame("m20000000,2000");
    const QByteArray small = frame("m20000004,4");
    QByteArray requests;
    // Large and small reads alternate, so a lost, doubled or swapped reply changes the pattern
    // checked below.
    for (int i = 0; i < kRequests; ++i)
        requests += i % 2 == 0 ? large : small;
    // The client's socket takes in little until the test reads it.
    client->setReadBufferSize(0x400);
    client->write(requests);
    // The pause lets replies back up on the server's side before the client begins to read them.
    QTest::qWait(GdbClient::kSilenceMs);
    // A size of 0 lifts the limit again, and the client takes in whatever has been waiting.
    client->setReadBufferSize(0);
    QByteArray received;
    // Each reply holds one "#", since its data is hex, so counting them counts replies. The longer
    // time limit allows for the amount of data.
    QVERIFY(QTest::qWaitFor(
            [&] {
                received += client->readAll();
                return received.count('#') >= kRequests;
            },
            10 * GdbClient::kAnswerTimeoutMs));
    // A further pause and read catch any surplus replies before the exact count is compared.
    QTest::qWait(GdbClient::kSilenceMs);
    received += client->readAll();
    QCOMPARE(received.count('#'), kRequests);
    const QByteArray smallReply = frame("05060708");
    // The small reads' replies alternate with the large ones.
    QList<QByteArray> replies;
    QByteArray acknowledgements;
    // Splits the stream without assuming where the acknowledgements stand between the replies. Any
    // character that starts neither a "+" nor a "$" fails at once.
    for (qsizetype at = 0; at < received.size();) {
        if (received.at(at) == '+') {
            acknowledgements += '+';
            ++at;
            continue;
        }
        QCOMPARE(received.at(at), '$');
        // A packet ends two checksum digits behind its "#", hence 3 past the position of the "#".
        // The check below keeps the loop from going backwards.
        const qsizetype end = received.indexOf('#', at) + 3;
        QVERIFY(end > at);
        replies.append(received.mid(at, end - at));
        at = end;
    }
    // The count is exact here, one "+" per request.
    QCOMPARE(acknowledgements.size(), kRequests);
    QCOMPARE(replies.size(), kRequests);
    // Odd positions must hold the small reply. Even ones are checked by size: "$", two digits for
    // each of 0x2000 bytes, then "#" and two digits, 16388 in all.
    for (int i = 0; i < kRequests; ++i) {
        if (i % 2 == 1)
            QCOMPARE(replies.at(i), smallReply);
        else
            QCOMPARE(replies.at(i).size(), 1 + 2 * 0x2000 + 3);
    }
    // Served, the session goes on as before.
    client->write(small);
    QCOMPARE(receive(*client, "+" + smallReply), "+" + smallReply);
}

void TestGdbCommandExecution::slowRequestKeepsTheClientWaitingForItsOneReply_data()
{
    // The two flags are combined in all four ways, because acknowledging and reading are handled
    // separately and the slow request must behave the same in each.
    QTest::addColumn<bool>("acknowledged");
    QTest::addColumn<bool>("workerReads");
    QTest::newRow("acknowledged") << true << false;
    QTest::newRow("no-ack mode") << false << false;
    QTest::newRow("acknowledged, the worker reading") << true << true;
    QTest::newRow("no-ack mode, the worker reading") << false << true;
}

// A request the target takes long over: while it is served the client keeps hearing from the
// server (gdb skips the characters before a packet, and waits on), its "-" (sent at each of
// its time-outs) is not answered, and the request gets its one reply.
void TestGdbCommandExecution::slowRequestKeepsTheClientWaitingForItsOneReply()
{
    QFETCH(bool, acknowledged);
    QFETCH(bool, workerReads);
    constexpr int kStillServingMs = 20;
    // A short interval between signs of life lets the three simulated time-outs pass quickly. It
    // is set before the client connects.
    m_processor->setStillServingMs(kStillServingMs);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // Switching to no-ack mode is itself a first exchange. With acknowledgements a plain read has
    // to serve as one if the worker is to take over; with the processor reading, the slow request
    // can be the first.
    if (!acknowledged) {
        client->write(frame("QStartNoAckMode"));
        QCOMPARE(receive(*client, "+$OK#9a"), QByteArray("+$OK#9a"));
    } else if (workerReads) {
        client->write(frame("m20000004,4"));
        QCOMPARE(receive(*client, "+" + frame("05060708")), "+" + frame("05060708"));
    }
    if (workerReads)
        QVERIFY(QTest::qWaitFor([this] { return m_processor->workerReadsClient(); },
                                GdbClient::kAnswerTimeoutMs));
    // Closed after the preparation, which needed answers from the target. From here the next read
    // hangs until the gate opens.
    m_script->closeGate();
    client->write(frame("m20000000,4"));
    QByteArray received;
    // Each round waits for at least two more characters, then sends the "-" that gdb sends on a
    // time-out. Three rounds therefore collect six or more.
    for (int timeOut = 0; timeOut < 3; ++timeOut) {
        const int heard = received.size();
        QVERIFY(QTest::qWaitFor(
                [&] {
                    received += client->readAll();
                    return received.size() > heard + 1;
                },
                GdbClient::kAnswerTimeoutMs));
        client->write("-");
    }
    m_script->openGate();
    QVERIFY(QTest::qWaitFor(
            [&] {
                received += client->readAll();
                // 8a is the checksum of the expected reply, so this waits for its last byte.
                return received.endsWith('#' + QByteArray("8a"));
            },
            GdbClient::kAnswerTimeoutMs));
    // At least the six "+" from the rounds above, then the reply once, with nothing else between.
    // The characters are expected in no-ack mode as well, where they serve as a sign of life and
    // not as acknowledgements.
    QVERIFY2(QRegularExpression("^\\+{6,}\\$01020304#8a$")
                     .match(QString::fromLatin1(received))
                     .hasMatch(),
             received.constData());
    // Served, the request is not heard of again.
    QTest::qWait(GdbClient::kSilenceMs);
    // The three "-" must not bring up another copy of the reply now that there is one to repeat.
    QCOMPARE(client->readAll(), QByteArray());
    // The next request is served as usual: with acknowledgements it has its one "+" in front, and
    // in no-ack mode it has none.
    client->write(frame("m20000004,4"));
    QCOMPARE(receive(*client, (acknowledged ? "+" : "") + frame("05060708")),
             (acknowledged ? "+" : "") + frame("05060708"));
}

void TestGdbCommandExecution::departedClientsQueuedWritesAreDropped()
{
    // The gate has to be closed before the client connects, or the read might finish before the
    // writes are queued.
    m_script->closeGate();
    std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // The read holds the worker; the writes wait behind it as the client leaves.
    client->write("$m20000000,4#4f" + QByteArray("$X20000000,1:z#eb").repeated(3));
    // Four counts the read being served as well as the three writes behind it. Only then is it
    // certain that the server had accepted the writes before the client left.
    QVERIFY(QTest::qWaitFor([this] { return m_processor->queuedRequests() == 4; },
                            GdbClient::kAnswerTimeoutMs));
    client.reset();
    // The gate stays closed until the departure has been noticed. Opened earlier, the worker could
    // carry out the writes while they still belonged to a connected client.
    waitUntilDetached();
    m_script->openGate();

    const std::unique_ptr<QTcpSocket> next = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(next);
    // The first byte is still 01 and not the "z" of the writes. The answer also shows that the
    // worker got past the dropped requests.
    next->write("$m20000000,1#4c");
    QCOMPARE(receive(*next, "+$01#61"), QByteArray("+$01#61"));
    QCOMPARE(m_script->callCount("writeMemory"), 0);
}

void TestGdbCommandExecution::monitorHelpListsTheMonitorCommands()
{
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write(frame("qRcmd," + QByteArray("help").toHex()));
    QByteArray received;
    // The length of the reply is not assumed, so reading goes on until the "#" and both checksum
    // digits are there.
    QVERIFY(QTest::qWaitFor(
            [&] {
                received += client->readAll();
                return received.contains('#') && received.size() >= received.indexOf('#') + 3;
            },
            GdbClient::kAnswerTimeoutMs));
    QVERIFY(received.startsWith("+$"));
    // Skips "+$" and takes everything before the "#". Framing it again below must give the same
    // bytes, which checks the checksum too.
    const QByteArray hex = received.mid(2, received.indexOf('#') - 2);
    QCOMPARE(received, "+" + frame(hex));
    const QByteArray text = QByteArray::fromHex(hex);
    // Each command has to stand on a line of its own, indented by two spaces and followed by a
    // space, so a mention inside a sentence does not count.
    for (const char *command : {"\n  halt ", "\n  reset ", "\n  help "})
        QVERIFY2(text.contains(command), text.constData());
}

void TestGdbCommandExecution::withoutAdapterEveryRequestNamesTheMcu()
{
    // An empty creator leaves the factory with nothing to make a session from. The next init()
    // sets a working one again.
    AdapterFactoryGdb::setCreator({});
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // The first of these would normally get an empty reply. Without a session both requests get
    // the same error text, so the user learns the cause whichever gdb sends first.
    client->write("$vMustReplyEmpty#3a$?#3f");
    const QByteArray reply = frame("E.Can't create GDB session for STM32TEST");
    QCOMPARE(receive(*client, "++" + reply + reply), "++" + reply + reply);
}

void TestGdbCommandExecution::failedSessionAnswersEveryRequestInItsPacketsForm_data()
{
    QTest::addColumn<QByteArray>("request"); // a packet's data
    QTest::addColumn<QByteArray>("reply");   // the reply packet's data
    // The bare reason in the "E." form. Rows that need another form derive it from this one with
    // mid(2), which removes the "E.".
    const QByteArray why = "E.GDB session for STM32TEST: connecting to the target failed "
                           "(53: Connecting to target failed.)";
    // gdb's connect shows the text of a failed qSupported as a warning and ends at a stop
    // reason of "no process"; a stop reply would have it debug a target never reached.
    QTest::newRow("qSupported") << QByteArray("qSupported:multiprocess+") << why;
    QTest::newRow("?") << QByteArray("?") << QByteArray("W00");
    // Reads answer an error number: gdb was told why at its connect, and it decodes a memory
    // read's reply as hex unless it is exactly "E" and two digits.
    QTest::newRow("g") << QByteArray("g") << QByteArray("E01");
    // Here p20 gets just the error number, while a probe lost in the middle of a session gives its
    // reason to g and p.
    QTest::newRow("p") << QByteArray("p20") << QByteArray("E01");
    QTest::newRow("m") << QByteArray("m20000000,4") << QByteArray("E01");
    // gdb shows these errors' text; a continue or step is answered at once, not by a poll.
    QTest::newRow("c") << QByteArray("c") << why;
    // An immediate error matters here: a step that waited for a stop would leave gdb hanging, as
    // there is no target to stop.
    QTest::newRow("s") << QByteArray("s") << why;
    // An empty reply, as for vCont? in a working session: the packet stays unsupported whatever
    // became of the target.
    QTest::newRow("vCont") << QByteArray("vCont;c") << QByteArray();
    // Writes give the whole text. An address or a length that would be fine with a working session
    // makes no difference.
    QTest::newRow("M") << QByteArray("M20000000,1:5a") << why;
    QTest::newRow("X") << QByteArray("X20000000,1:Z") << why;
    QTest::newRow("G") << QByteArray("G00") << why;
    QTest::newRow("P") << QByteArray("P0=00") << why;
    // gdb shows a breakpoint error's text from behind the first full stop after "E.".
    QTest::newRow("Z0") << QByteArray("Z0,100,2") << "E.01." + why.mid(2);
    // "E.01." is put in front so that the part gdb cuts off is the "01" and the reason itself is
    // shown in full.
    QTest::newRow("z1") << QByteArray("z1,100,2") << "E.01." + why.mid(2);
    QTest::newRow("vFlashErase") << QByteArray("vFlashErase:0,400") << why;
    QTest::newRow("vFlashWrite") << QByteArray("vFlashWrite:0:ab") << why;
    QTest::newRow("vFlashDone") << QByteArray("vFlashDone") << why;
    // Monitor output is console text: the reason goes without the "E.", ends in a line feed and is
    // hex-encoded as a whole.
    QTest::newRow("monitor reset")
            << "qRcmd," + QByteArray("reset").toHex() << (why.mid(2) + '\n').toHex();
    // What needs no target is answered as always; a detach has nothing to resume.
    QTest::newRow("monitor help") << "qRcmd," + QByteArray("help").toHex()
                                  << kMonitorHelp.toHex();
    QTest::newRow("no-ack mode") << QByteArray("QStartNoAckMode") << QByteArray("OK");
    // Hex 20 is 32 characters, 21 of the XML declaration and 11 of the DOCTYPE. The description
    // can be served without reaching the target.
    QTest::newRow("target.xml") << QByteArray("qXfer:features:read:target.xml:0,20")
                                << QByteArray("m<?xml version=\"1.0\"?><!DOCTYPE t");
    QTest::newRow("D") << QByteArray("D") << QByteArray("OK");
}

// A session whose debug connection failed: each request gets the one reply gdb understands for
// its packet, and none reaches the target.
void TestGdbCommandExecution::failedSessionAnswersEveryRequestInItsPacketsForm()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    // The fault has to be in the script before the client connects, as it concerns the session's
    // own connection to the target.
    m_script->fault = QStringLiteral("GDB session for STM32TEST: connecting to the target failed "
                                     "(53: Connecting to target failed.)");
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write(frame(request));
    QCOMPARE(receive(*client, "+" + frame(reply)), "+" + frame(reply));
    // The silence afterwards matters most for c and s: no stop reply may follow the error.
    QCOMPARE(receive(*client, ""), QByteArray());
    // The list of target calls is compared whole, so a call of any kind fails the row, not just
    // the one that belongs to the request.
    QCOMPARE(m_script->calls, QByteArrayList());
}

namespace {

// The text has full stops inside it, which makes it a good test of the forms where gdb shows what
// follows the first one.
const QString kLostProbe = QStringLiteral(
        "GDB session for STM32TEST: the probe stopped answering (41: The brisktap device at "
        "127.0.0.2:49002 does not answer (no reply within 3 s).); check that it is on and "
        "reachable, then connect gdb again");

} // namespace

void TestGdbCommandExecution::probeLostUnderARequestEndsTheSessionsReach_data()
{
    // Each row names the adapter call under which the loss is noticed, so the test can tell that
    // the request got as far as the target.
    QTest::addColumn<QByteArray>("request"); // the request under which the probe goes
    QTest::addColumn<QByteArray>("call");    // the target call that found it gone
    QTest::addColumn<QByteArray>("reply");
    const QByteArray why = "E." + kLostProbe.toUtf8();
    // gdb inserts its breakpoints before it continues; it shows their error's text from behind
    // the first full stop after "E.".
    QTest::newRow("Z1") << QByteArray("Z1,8000100,2") << QByteArray("setHardwareBreakpoint")
                        << "E.01." + why.mid(2);
    QTest::newRow("Z0") << QByteArray("Z0,8000100,2") << QByteArray("setSoftwareBreakpoint")
                        << "E.01." + why.mid(2);
    // The resume itself fails, so the answer comes at once in place of a stop reply.
    QTest::newRow("c") << QByteArray("c") << QByteArray("resume") << why;
    QTest::newRow("s") << QByteArray("s") << QByteArray("step") << why;
    // No value of a target that cannot be reached is sent, a cached one neither; gdb shows
    // the register reads' error text.
    QTest::newRow("g") << QByteArray("g") << QByteArray("readAllRegisters") << why;
    // The number is hex f, register 15. Unlike the p of a session that never connected, this one
    // gives the reason.
    QTest::newRow("p") << QByteArray("pf") << QByteArray("readRegister") << why;
    QTest::newRow("m") << QByteArray("m20000000,4") << QByteArray("readMemory")
                       << QByteArray("E01");
    // The detach ends the session cleanly: nothing is left to resume.
    QTest::newRow("D") << QByteArray("D") << QByteArray("resume") << QByteArray("OK");
}

// The probe goes away in mid-session: the request that finds it gone and every later one are
// answered in the failed session's form with the reason, and none reaches the target again.
void TestGdbCommandExecution::probeLostUnderARequestEndsTheSessionsReach()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, call);
    QFETCH(QByteArray, reply);
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    // A normal exchange first: the session must be working before the probe is lost.
    client->write(frame("m20000000,4"));
    QCOMPARE(receive(*client, "+$01020304#8a"), QByteArray("+$01020304#8a"));
    {
        // Both changes are made under one lock, so the call list starts empty with the loss and
        // holds nothing from the exchange before it.
        QMutexLocker lock(&m_script->mutex);
        m_script->lostProbe = kLostProbe;
        m_script->calls.clear();
    }
    client->write(frame(request));
    QCOMPARE(receive(*client, "+" + frame(reply)), "+" + frame(reply));
    // Two more requests, sent together, show both forms that later answers take: an error number
    // for the memory read and the reason for the continue.
    client->write(frame("m20000000,4") + frame("c"));
    const QByteArray later = "++" + frame("E01") + frame("E." + kLostProbe.toUtf8());
    QCOMPARE(receive(*client, later), later);
    // Exactly two calls: the one that failed and the check of the probe that followed. The later
    // read and continue add none, so their answers come from the remembered reason. After a detach
    // the same holds.
    QCOMPARE(m_script->calls, QByteArrayList({"lost:" + call, "checkProbe"}));
}

// The probe goes away while the target runs: the stop reply gdb waits for says why.
void TestGdbCommandExecution::probeLostWhileTheTargetRunsEndsTheContinue()
{
    const std::unique_ptr<QTcpSocket> client = GdbClient::connectTo(m_handler->serverPort());
    QVERIFY(client);
    client->write(frame("c"));
    QCOMPARE(receive(*client, "+"), QByteArray("+"));
    // The continue has really been carried out, so the loss below is met by the polling and not by
    // the resume.
    QVERIFY(!m_script->isHalted());
    {
        QMutexLocker lock(&m_script->mutex);
        m_script->lostProbe = kLostProbe;
    }
    // The packet has no "+" in front, as the continue was acknowledged before. Without it gdb
    // would wait for a stop that can no longer be seen.
    const QByteArray stop = frame("E." + kLostProbe.toUtf8());
    QCOMPARE(receive(*client, stop), stop);
    QCOMPARE(receive(*client, ""), QByteArray());
    // A detach still succeeds, so gdb can end its session in the normal way.
    client->write(frame("D"));
    QCOMPARE(receive(*client, "+" + frame("OK")), "+" + frame("OK"));
    // One failed poll is enough to end the polling, and the detach does not try to resume a target
    // out of reach.
    QCOMPARE(m_script->callCount("lost:stopStatus"), 1);
    QCOMPARE(m_script->callCount("lost:resume"), 0);
}

void TestGdbCommandExecution::bothCoresShareOneAdapter()
{
    // A second processor, with 1 where init() passes 0, and a port of its own beside the ones from
    // init(). As locals they are destroyed in reverse order: the clients first, then the port,
    // then the processor that the port was given.
    ProcessingGdb secondCore(QString(), 1);
    ServerHandler secondPort(0, false, false, &secondCore);
    QVERIFY(secondPort.isListening());

    const std::unique_ptr<QTcpSocket> core0 = GdbClient::connectTo(m_handler->serverPort());
    const std::unique_ptr<QTcpSocket> core1 = GdbClient::connectTo(secondPort.serverPort());
    QVERIFY(core0 && core1);
    // One connection writes "z", which is 0x7a, and the other reads it back: both reach the same
    // target.
    core0->write("$X20000000,1:z#eb");
    QCOMPARE(receive(*core0, "+$OK#9a"), QByteArray("+$OK#9a"));
    core1->write("$m20000000,1#4c");
    QCOMPARE(receive(*core1, "+$7a#98"), QByteArray("+$7a#98"));
    // The shared memory alone would not prove it, as each adapter made here uses the same script.
    // The count shows that the creator ran once for both.
    QCOMPARE(m_sessionsCreated.load(), 1);
}

// Supplies main() without a GUI application. The event loop that the sockets depend on is turned
// by the waiting functions inside the tests.
QTEST_GUILESS_MAIN(TestGdbCommandExecution)
#include "tst_gdbcommandexecution.moc"
