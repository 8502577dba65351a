// The GDB packet reader and reply writer on their own: how a byte stream is cut into packets and
// classified, how replies are framed, and the protocol's hexadecimal conversions.

#include "rsp/commandparsergdb.h"
#include "rsp/commandresponsegdb.h"
#include "rsp/gdbclientwire.h"
#include "rsp/hexconversions.h"

#include <QTcpServer>
#include <QtTest>


// Feeds raw bytes to the packet reader, sends replies through the writer over a loopback
// connection, and calls the hex helpers directly. QtTest pairs each function with its `_data`
// twin, whose rows supply input and expected output. The reader needs no connection, so its rows
// are plain byte chunks given to extractRequests(). The writer tests connect a Loopback first,
// write on its server side and compare the exact bytes that reach the client. Both ends live in
// one thread with no event loop running, so sending and receiving are driven by blocking waits.
class TestGdbPacketFraming : public QObject
{
    Q_OBJECT

private slots:
    void cutsAndClassifiesPackets_data();
    void cutsAndClassifiesPackets();
    void readerStartsEmptyForEachClient();
    void framesReplies_data();
    void framesReplies();
    void acknowledgementsLeaveBeforeTheRepliesHeldMeanwhile_data();
    void acknowledgementsLeaveBeforeTheRepliesHeldMeanwhile();
    void convertsHex();
};

using Requests = QList<GdbRequest>;

namespace {

// A client connected to a server on loopback: the writers under test write to the server's side.
struct Loopback
{
    QTcpServer server;
    QTcpSocket client;
    // Owned by `server`, as its pending connection, and so must not be deleted here. Null until
    // connect() succeeds.
    QTcpSocket *serverSide = nullptr;

    bool connect()
    {
        // No port is given, so the system picks a free one and the client has to ask serverPort()
        // for it.
        if (!server.listen(QHostAddress::LocalHost))
            return false;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!server.waitForNewConnection(5000))
            return false;
        serverSide = server.nextPendingConnection();
        return client.waitForConnected(5000);
    }

    // What the client has received once `size` bytes have come (or the time-out passed), all that
    // the server's side held to write having left.
    QByteArray received(qsizetype size)
    {
        // The client shares this thread, so nothing buffered would leave while it waits. The bytes
        // are pushed out first, and a failed or timed-out wait ends the loop.
        while (serverSide->bytesToWrite() > 0 && serverSide->waitForBytesWritten(5000)) {
        }
        QByteArray bytes;
        // readAll() can take more than `size` bytes, so surplus output arriving with the rest
        // makes the caller's comparison fail. The five seconds apply to each wait, not to the
        // whole read.
        while (bytes.size() < size && client.waitForReadyRead(5000))
            bytes += client.readAll();
        return bytes;
    }
};

} // namespace

void TestGdbPacketFraming::cutsAndClassifiesPackets_data()
{
    // The chunks arrive one read each; the requests are everything the reader yields.
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<Requests>("requests");

    QTest::newRow("qSupported keeps its colon")
            << QByteArrayList{"$qSupported:multiprocess+#c6"}
            << Requests{{CommandsGDB::QuerySupported, ":multiprocess+"}};
    QTest::newRow("m with its checksum") << QByteArrayList{"$m1000,4#8e"}
                                         << Requests{{CommandsGDB::ReadMemory, "1000,4"}};
    // A checksum failure carries its packet, which is served as it stands without
    // acknowledgements.
    QTest::newRow("m with another checksum")
            << QByteArrayList{"$m1000,4#8f"} << Requests{{CommandsGDB::ChecksumFailure, "m1000,4"}};
    // An empty packet sums to 00, so a conversion that quietly read `0g` as 0 would accept this
    // one. The bad digit itself must count as a failure.
    QTest::newRow("checksum digits not hex")
            << QByteArrayList{"$#0g"} << Requests{{CommandsGDB::ChecksumFailure, {}}};
    // The checksum is right here. A well-formed packet that matches no command still yields a
    // request, but without its text.
    QTest::newRow("no key") << QByteArrayList{"$qL1200000000000000000#50"}
                            << Requests{{CommandsGDB::NoKey, {}}};
    // `}` escapes the byte after it, which is XORed with 0x20: `]` (0x5d) becomes `}` (0x7d) and
    // 0x03 becomes `#` (0x23). The checksum 7a covers the bytes as sent, before unescaping.
    QTest::newRow("X unescapes") << QByteArrayList{QByteArray("$X0,2:}]}\x03#") + "7a"}
                                 << Requests{{CommandsGDB::WriteMemoryBinary, "0,2:}#"}};
    QTest::newRow("two packets in one read")
            << QByteArrayList{"$?#3f$g#67"}
            << Requests{{CommandsGDB::StopReason, {}}, {CommandsGDB::ReadRegisters, {}}};
    QTest::newRow("split after #") << QByteArrayList{"$g#", "67"}
                                   << Requests{{CommandsGDB::ReadRegisters, {}}};
    QTest::newRow("split between checksum digits")
            << QByteArrayList{"$g#6", "7"} << Requests{{CommandsGDB::ReadRegisters, {}}};
    // The `$` does two jobs: it ends the damaged packet as a checksum failure and opens the next,
    // which would be lost if the `$` were consumed as a digit.
    QTest::newRow("$ for the second checksum digit starts the next packet")
            << QByteArrayList{"$m1000,4#8$qSupported#37"}
            << Requests{{CommandsGDB::ChecksumFailure, "m1000,4"},
                        {CommandsGDB::QuerySupported, {}}};
    QTest::newRow("$ for the first checksum digit, in a later read")
            << QByteArrayList{"$m1000,4#", "$?#3f"}
            << Requests{{CommandsGDB::ChecksumFailure, "m1000,4"}, {CommandsGDB::StopReason, {}}};
    QTest::newRow("0x03 starting a read inside a packet is data")
            << QByteArrayList{"$X0,1:", QByteArray("\x03#") + "22"}
            << Requests{{CommandsGDB::WriteMemoryBinary, "0,1:\x03"}};
    QTest::newRow("0x03 between packets interrupts")
            << QByteArrayList{"$c#63\x03"}
            << Requests{{CommandsGDB::Continue, {}}, {CommandsGDB::Interrupt, {}}};
    QTest::newRow("acknowledgements and noise are no requests")
            << QByteArrayList{"+-x+$?#3f"} << Requests{{CommandsGDB::StopReason, {}}};
    // The oversized packet yields one request without data, and the reader must then be ready for
    // the next `$`.
    QTest::newRow("oversized packet, then the next")
            << QByteArrayList{'$' + QByteArray(CommandParserGdb::kMaxPacketBytes + 1, 'a'), "#00",
                              "$?#3f"}
            << Requests{{CommandsGDB::UnsupportedCommand, {}}, {CommandsGDB::StopReason, {}}};
    // The first `m` is the command and the other kMaxPacketBytes - 1 are its data. The checksum 00
    // is right only while kMaxPacketBytes is a multiple of 256, since `m` (0x6d) is odd; another
    // limit needs another checksum here.
    QTest::newRow("packet of the largest size")
            << QByteArrayList{'$' + QByteArray(CommandParserGdb::kMaxPacketBytes, 'm') + "#00"}
            << Requests{{CommandsGDB::ReadMemory,
                         QByteArray(CommandParserGdb::kMaxPacketBytes - 1, 'm')}};
}

void TestGdbPacketFraming::cutsAndClassifiesPackets()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(Requests, requests);
    CommandParserGdb parser;
    Requests yielded;
    // One parser takes all the chunks, so a packet cut between reads depends on the state it
    // keeps. The results are joined, so a row doesn't say which read yields which request.
    for (const QByteArray &chunk : chunks)
        yielded << parser.extractRequests(chunk);
    QCOMPARE(yielded, requests);
}

void TestGdbPacketFraming::readerStartsEmptyForEachClient()
{
    CommandParserGdb parser;
    QVERIFY(parser.extractRequests("$qSupp").isEmpty());
    // Setting the socket, even to null, drops the half-read packet. Otherwise the next client's
    // bytes would follow the leftover `qSupp`.
    parser.setSocket(nullptr);
    const Requests stopReason{{CommandsGDB::StopReason, {}}};
    QCOMPARE(parser.extractRequests("$?#3f"), stopReason);
}

void TestGdbPacketFraming::framesReplies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("OK") << QByteArray("OK") << QByteArray("$OK#9a");
    QTest::newRow("empty") << QByteArray() << QByteArray("$#00");
    QTest::newRow("low checksum keeps its leading 0") << QByteArray("\x01") << QByteArray("$\x01#01");
    // `NoAck` is a marker rather than reply text: nothing at all is written for it, not even an
    // empty frame.
    QTest::newRow("continue answers later") << QByteArray("NoAck") << QByteArray();
}

void TestGdbPacketFraming::framesReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, written);
    Loopback loopback;
    QVERIFY(loopback.connect());
    QTcpSocket *serverSide = loopback.serverSide;

    CommandResponseGdb writer;
    writer.setSocket(serverSide);
    writer.sendResponse(reply);
    // The acknowledgement marks the end of the output. It gives the row that writes nothing a byte
    // to wait for, and any stray frame would show up in front of it.
    writer.sendAck();
    QCOMPARE(loopback.received(written.size() + 1), written + '+');
}

// Two requests read together: the worker's reply to the first comes while the second is still
// being acknowledged. Both acknowledgements leave before it, and after the replies that waited
// before them (the socket holding unsent bytes).
void TestGdbPacketFraming::acknowledgementsLeaveBeforeTheRepliesHeldMeanwhile_data()
{
    QTest::addColumn<QByteArray>("waiting");
    QTest::newRow("nothing waits") << QByteArray();
    QTest::newRow("a reply waits") << QByteArray("$aa#c2");
}

void TestGdbPacketFraming::acknowledgementsLeaveBeforeTheRepliesHeldMeanwhile()
{
    QFETCH(QByteArray, waiting);
    Loopback loopback;
    QVERIFY(loopback.connect());
    QTcpSocket *serverSide = loopback.serverSide;

    CommandParserGdb parser;
    const auto wire = std::make_shared<GdbClientWire>(serverSide->socketDescriptor(), &parser);
    CommandResponseGdb writer;
    writer.setSocket(serverSide);
    writer.setWire(wire);
    if (!waiting.isEmpty()) {
        // Unsent bytes in the socket keep the next reply in the backlog.
        serverSide->write("$00#60");
        // The wire has to be told of bytes written straight to the socket. They are still unsent,
        // so writeReply() returns false and keeps its reply back instead of overtaking them.
        wire->noteSocketWritten(serverSide);
        QVERIFY(!wire->writeReply(waiting));
        waiting.prepend("$00#60");
    }
    wire->holdReplies();
    writer.sendAck();
    // False again, this time because replies are held. The second acknowledgement is sent after
    // this reply but must reach the client before it.
    QVERIFY(!wire->writeReply("$01020304#8a"));
    writer.sendAck();
    wire->releaseReplies(serverSide);
    // With a reply waiting, the whole stream is `$00#60$aa#c2++$01020304#8a`.
    const QByteArray written = waiting + "++$01020304#8a";
    QCOMPARE(loopback.received(written.size()), written);
}

void TestGdbPacketFraming::convertsHex()
{
    QCOMPARE(checksum("OK"), QByteArray("9a"));
    QCOMPARE(hexToUInt("20000000"), 0x20000000u);
    // The digits are taken as bytes, lowest first: 00 00 00 20 gives 0x20000000.
    QCOMPARE(hexToUIntSwapped("00000020"), 0x20000000u);
    // The second argument counts hex digits, not bytes: 8 digits for a 32-bit value, 2 for a
    // single byte.
    QCOMPARE(toHexLittleEndian(0x12345678, 8), QByteArray("78563412"));
    QCOMPARE(toHexLittleEndian(0xAB, 2), QByteArray("ab"));
    QCOMPARE(toHexLittleEndian(0xABCD, 4), QByteArray("cdab"));
    // Nothing, non-hex letters, a prefix, nine digits that overflow 32 bits, and a sign are all
    // refused. Qt's own toUInt() would accept the `0x` prefix in base 16.
    for (const QByteArray &notANumber : {QByteArray(), QByteArray("zz"), QByteArray("0x10"),
                                         QByteArray("100000000"), QByteArray("-1")}) {
        bool ok = true;
        // The result on failure is 0, which is also a valid value, so a caller that must tell them
        // apart has to check `ok`.
        QCOMPARE(hexToUInt(notANumber, &ok), 0u);
        QVERIFY2(!ok, notANumber.constData());
    }
    QByteArray bytes;
    QVERIFY(hexToBytes("00ff7A", &bytes));
    QCOMPARE(bytes, QByteArray::fromHex("00ff7a"));
    // An odd number of digits and a non-hex digit are errors here, whereas QByteArray::fromHex()
    // skips invalid characters.
    QVERIFY(!hexToBytes("abc", &bytes));
    QVERIFY(!hexToBytes("0g", &bytes));
}

QTEST_GUILESS_MAIN(TestGdbPacketFraming)
#include "tst_gdbpacketframing.moc"
