// The packet layer over a scripted transport: control exchanges, raw requests, fragments, link
// failures and pipelined batches, with the bytes and the order of writes and reads checked.

#include "fakecommunication.h"
#include "link/packets/controlpacketlayer.h"
#include "link/packets/linkcounters.h"
#include "link/protocol/protocolconfigurejtag.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransferarm.h"
#include "statustable.h"
#include "testbytes.h"

#include <QtTest>

#include <optional>

namespace {

// A control request of group 1 command 2 with an empty payload (sequence left 0).
QByteArray controlRequest()
{
    return hex("a0 01 02 0000 0f 0000 45");
}

// Answers a control request with status 0 and the given payload, echoing its sequence.
QByteArray controlReply(const QByteArray &request, const QByteArray &payload)
{
    QByteArray reply = request.left(5);
    reply.append('\0');
    reply.append(static_cast<char>(payload.size() & 0xFF));
    reply.append(static_cast<char>(payload.size() >> 8));
    return reply + payload + hex("45");
}

// Answers every adapter command packet with its id and status 0, the lead byte taken off.
QList<QByteArray> echoCommand(const QByteArray &written)
{
    const QByteArray command = written.startsWith('\xA1') ? written.mid(1) : written;
    return {command.left(1) + hex("00 00")};
}

QList<QSharedPointer<ProtocolCommand>> resets(int count)
{
    QList<QSharedPointer<ProtocolCommand>> commands;
    for (int i = 0; i < count; ++i)
        commands << QSharedPointer<ProtocolReset>::create(uint8_t(i));
    return commands;
}

// Sends controlRequest() through `layer` into a pre-filled record. Result: transact's.
int transactControl(ControlPacketLayer &layer, uint8_t *record, int expectedReplyLength = 9)
{
    QByteArray request = controlRequest();
    PacketTransaction::prefillReplyRecord(record);
    return layer.transact(reinterpret_cast<uint8_t *>(request.data()), int(request.size()), record,
                          expectedReplyLength);
}

// The request the layer sends to bring an out-of-step link back: group 1 command 1.
bool isSyncRequest(const QByteArray &written)
{
    return written.size() == 9 && written.startsWith(hex("a0 01 01"));
}

constexpr int kShortTimeoutMs = 100;

} // namespace

class TestControlPacketLayer : public QObject
{
    Q_OBJECT
private slots:
    void transactRoundTrip()
    {
        FakeCommunication link(1400, 9);
        link.setResponder([](const QByteArray &w) { return QList{controlReply(w, hex("aabb"))}; });
        ControlPacketLayer layer(link);
        LinkCounters::setNextSequence(0x1234);
        const int transfersBefore = LinkCounters::transferCount();

        uint8_t record[PacketTransaction::kControlRecordLength];
        QCOMPARE(transactControl(layer, record, 11), 0);
        QCOMPARE(link.written(), QList<QByteArray>{hex("a0 01 02 3412 0f 0000 45")});
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record), 10),
                 hex("a0 01 02 3412 00 0200 aabb"));
        QCOMPARE(LinkCounters::transferCount(), transfersBefore + 1);
        QCOMPARE(LinkCounters::nextSequence(), uint16_t(0x1235));
    }

    void sequenceWraps()
    {
        FakeCommunication link(1400, 9);
        link.setResponder([](const QByteArray &w) { return QList{controlReply(w, {})}; });
        ControlPacketLayer layer(link);
        LinkCounters::setNextSequence(0xFFFF);
        uint8_t record[PacketTransaction::kControlRecordLength];
        for (int i = 0; i < 2; ++i)
            QCOMPARE(transactControl(layer, record), 0);
        QCOMPARE(link.written().at(0).mid(3, 2), hex("ffff"));
        QCOMPARE(link.written().at(1).mid(3, 2), hex("0000"));
    }

    void badControlReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("recordStart");
        // Only a reply to another request arrives: it is dropped, the record stays as it was.
        QTest::newRow("stale sequence")
                << hex("a0 01 02 ff00 00 0000 45") << hex("a0 ff ff 0000 0f 0000");
        QTest::newRow("another command echoed")
                << hex("a0 01 03 1000 00 0000 45") << hex("a0 01 03 1000 00 0000");
        QTest::newRow("header cut short") << hex("a0 01 02 1000") << hex("a0 01 02 1000 0f 0000");
        QTest::newRow("payload shorter than its length")
                << hex("a0 01 02 1000 00 e801 0102") << hex("a0 01 02 1000 00 e801 0102");
    }
    void badControlReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, recordStart);
        FakeCommunication link(1400, 9);
        link.setResponder([&](const QByteArray &) { return QList{reply}; });
        ControlPacketLayer layer(link, kShortTimeoutMs);
        LinkCounters::setNextSequence(0x0010);
        uint8_t record[PacketTransaction::kControlRecordLength];
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Control packet"));
        QCOMPARE(transactControl(layer, record), ControlPacketLayer::kStatusBadReply);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record), recordStart.size()), recordStart);
    }

    void longRequestTravelsAsFragmentsAndLongReplyIsReassembled()
    {
        FakeCommunication link(1024, 9);
        const QByteArray longReply = hex("05") + pattern(1499);
        QByteArray received;
        link.setResponder([&](const QByteArray &w) -> QList<QByteArray> {
            if (w.startsWith('\xA1')) {
                received += w.mid(3);
                return {};
            }
            return {fragment(longReply.left(1021)), fragment(longReply.mid(1021)), hex("a2 00 00")};
        });
        ControlPacketLayer layer(link);
        const QByteArray request = hex("05") + pattern(1407);
        QByteArray reply;
        QCOMPARE(layer.transfer(request, reply), 0);
        QCOMPARE(received, request);
        QCOMPARE(link.written().size(), 3);
        QCOMPARE(link.written().at(2), hex("a2 00 00"));
        QCOMPARE(reply, longReply);
    }

    void rawTransfer_data()
    {
        QTest::addColumn<QList<QByteArray>>("replyPackets");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("echo") << QList<QByteArray>{hex("11 00")} << 0 << hex("11 00");
        QTest::newRow("invalid command") << QList<QByteArray>{hex("ff")} << 15 << hex("ff");
        // Every probe command answers with at least its echo and a status byte.
        QTest::newRow("echo only") << QList<QByteArray>{hex("11")} << 15 << hex("11");
        QTest::newRow("empty reassembled reply")
                << QList<QByteArray>{hex("a2 00 00")} << 15 << QByteArray();
        QTest::newRow("fragment announcing more than it holds")
                << QList<QByteArray>{hex("a1 0001 11")} << 15 << hex("unchanged");
    }
    void rawTransfer()
    {
        QFETCH(QList<QByteArray>, replyPackets);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        FakeCommunication link(1400, 9);
        link.setResponder([&](const QByteArray &) { return replyPackets; });
        ControlPacketLayer layer(link);
        if (reply == hex("unchanged"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Malformed reply"));
        if (reply == hex("11"))
            QTest::ignoreMessage(QtWarningMsg, "Reply to 0x11: 1 bytes, expected 2");
        QByteArray received = hex("unchanged");
        QCOMPARE(layer.transfer(hex("11 40420f00"), received), status);
        QCOMPARE(received, reply);
    }

    // Both transfer forms judge a reply shorter than the caller needs as cut.
    void transferNeedsTheWholeReply_data()
    {
        QTest::addColumn<bool>("buffer");
        QTest::addColumn<QByteArray>("replyPacket");
        QTest::addColumn<int>("status");
        const QByteArray whole = hex("16 00 77 14 a0 2b");
        for (const bool buffer : {false, true}) {
            const char *form = buffer ? "buffer" : "byte array";
            QTest::addRow("%s, whole", form) << buffer << whole << 0;
            QTest::addRow("%s, longer", form) << buffer << whole + hex("00 00 00") << 0;
            for (const int length : {1, 2, 3, 5})
                QTest::addRow("%s, cut to %d", form, length) << buffer << whole.left(length) << 15;
        }
    }
    void transferNeedsTheWholeReply()
    {
        QFETCH(bool, buffer);
        QFETCH(QByteArray, replyPacket);
        QFETCH(int, status);
        FakeCommunication link(1400, 9);
        link.setResponder([&](const QByteArray &) { return QList{replyPacket}; });
        ControlPacketLayer layer(link);
        const QByteArray request = hex("16 00");
        if (status != 0)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("Reply to 0x16: %1 bytes, expected 6")
                                                    .arg(replyPacket.size())));
        if (buffer) {
            QByteArray received(8, '\x55');
            QCOMPARE(layer.transfer(request.constData(), 2, received.data(), 6), status);
            QCOMPARE(received,
                     status == 0 ? replyPacket.left(6) + hex("55 55") : QByteArray(8, '\x55'));
        } else {
            QByteArray received;
            QCOMPARE(layer.transfer(request, received, 6), status);
            QCOMPARE(received, replyPacket);
        }
    }

    // Control replies carry the request's sequence number: the ones of other requests (late,
    // doubled) are dropped and the wait goes on for the own one.
    void controlRepliesOfOtherRequestsAreDropped()
    {
        FakeCommunication link(1400, 9);
        link.setResponder([](const QByteArray &w) {
            QByteArray stale = controlReply(w, hex("0bad"));
            stale[3] = char(quint8(stale.at(3)) - 1);
            return QList{stale, hex("11 00"), controlReply(w, hex("600d"))};
        });
        ControlPacketLayer layer(link);
        uint8_t record[PacketTransaction::kControlRecordLength];
        QCOMPARE(transactControl(layer, record, 11), 0);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record + 8), 2), hex("600d"));
        QVERIFY(!link.isOutOfStep());
    }

    // A reply nobody waited for (here a doubled one) is dropped before the next exchange, which
    // first brings the link back in step and then gets its own reply.
    void packetsWaitingBeforeAnExchangeAreDropped()
    {
        FakeCommunication link(1400, 9);
        link.setResponder([](const QByteArray &w) {
            return isSyncRequest(w) ? QList{controlReply(w, {})} : QList{w.left(1) + hex("00 01")};
        });
        ControlPacketLayer layer(link);
        link.queueIncoming(hex("11 00 ee"));
        QTest::ignoreMessage(QtWarningMsg, "Dropped 1 link packet(s) nobody asked for");
        QByteArray reply;
        QCOMPARE(layer.transfer(hex("11 40420f00"), reply), 0);
        QCOMPARE(reply, hex("11 00 01"));
        QCOMPARE(link.written().size(), 2);
        QVERIFY(isSyncRequest(link.written().at(0)));
    }

    // After a time-out the reply may still come: the next exchange sends a control packet first
    // and drops everything up to its reply, so the late reply answers nothing.
    void lateReplyAfterTimeOutAnswersNothing_data()
    {
        QTest::addColumn<bool>("probeAnswersSync");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("probe answers") << true << 0 << hex("11 00 02");
        QTest::newRow("probe silent: link closed")
                << false << int(Status::DeviceConnectFailed) << QByteArray();
    }
    void lateReplyAfterTimeOutAnswersNothing()
    {
        QFETCH(bool, probeAnswersSync);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        FakeCommunication link(1400, 9);
        int requests = 0;
        link.setResponder([&](const QByteArray &w) -> QList<QByteArray> {
            if (isSyncRequest(w)) {
                // The late reply to the first request comes before the sync reply.
                return probeAnswersSync ? QList{hex("11 00 01"), controlReply(w, {})}
                                        : QList<QByteArray>{};
            }
            ++requests;
            return requests == 1 ? QList<QByteArray>{} : QList{hex("11 00 02")};
        });
        ControlPacketLayer layer(link, kShortTimeoutMs);
        QByteArray received;
        QCOMPARE(layer.transfer(hex("11 40420f00"), received), int(Status::Timeout));
        QVERIFY(link.isOutOfStep());
        if (!probeAnswersSync)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Link out of step and not coming back in step; closing it");
        received.clear();
        QCOMPARE(layer.transfer(hex("11 40420f00"), received), status);
        QCOMPARE(received, reply);
        QCOMPARE(link.isOpen(), probeAnswersSync);
        QVERIFY(!link.isOutOfStep());
    }

    // A reply put together from fragments never grows past the longest reply the request can
    // have, however many fragments the peer sends.
    void endlessFragmentsEndTheExchange_data()
    {
        QTest::addColumn<bool>("control");
        QTest::addColumn<int>("limit");
        QTest::newRow("control") << true << int(PacketTransaction::kControlReplyMax);
        QTest::newRow("raw") << false << int(PacketTransaction::kRawReplyMax);
    }
    void endlessFragmentsEndTheExchange()
    {
        QFETCH(bool, control);
        QFETCH(int, limit);
        FakeCommunication link(1024, 9);
        const QByteArray full = fragment(pattern(1021));
        link.setResponder([&](const QByteArray &w) {
            return isSyncRequest(w) ? QList{controlReply(w, {})}
                                    : QList<QByteArray>(limit / 1021 + 50, full);
        });
        ControlPacketLayer layer(link, 60000);
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Malformed reply: fragments add up to more "
                                                       "than %1 bytes, the longest reply")
                                                .arg(limit)));
        if (control) {
            uint8_t record[PacketTransaction::kControlRecordLength];
            QCOMPARE(transactControl(layer, record), 15);
        } else {
            QByteArray reply;
            QCOMPARE(layer.transfer(hex("17"), reply), 15);
        }
        // The fragments after the limit were never read.
        QVERIFY(link.pendingReplies() > 0);
    }

    void linkFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("closed") << "closed";
        QTest::newRow("write fails") << "write";
        QTest::newRow("read reports the link lost") << "read";
    }
    void linkFailures()
    {
        QFETCH(QString, failure);
        FakeCommunication link(1400, 9);
        link.setResponder([](const QByteArray &w) { return QList{controlReply(w, {})}; });
        link.setOpen(failure != "closed");
        link.failWrites(failure == "write");
        link.loseLinkOnRead(failure == "read");
        // A long time-out: the failures must end the exchange at once, not by waiting.
        ControlPacketLayer layer(link, 60000);
        const int transfersBefore = LinkCounters::transferCount();

        uint8_t record[PacketTransaction::kControlRecordLength];
        QCOMPARE(transactControl(layer, record), Status::DeviceConnectFailed);
        QCOMPARE(record[2], uint8_t(0xFF)); // untouched
        QByteArray reply;
        QCOMPARE(layer.transfer(hex("02 01"), reply), Status::DeviceConnectFailed);
        QList<QSharedPointer<ProtocolCommand>> commands = resets(3);
        QCOMPARE(layer.transferCommands(commands), Status::DeviceConnectFailed);

        QCOMPARE(LinkCounters::transferCount(), transfersBefore + 2);
        QVERIFY(link.readCalls() <= 3); // one per operation at most: no waiting loop
    }

    // A single exchange reads one link packet per call, whatever reply length its caller expects,
    // so that the fragments of a long reply are never run together; a batch hands each packet's
    // reply length to the read.
    void readsAskForOneLinkPacketOrTheBatchReplyLength()
    {
        FakeCommunication control(1400, 9);
        control.setResponder([](const QByteArray &w) { return QList{controlReply(w, {})}; });
        uint8_t record[PacketTransaction::kControlRecordLength];
        ControlPacketLayer controlLayer(control);
        QCOMPARE(transactControl(controlLayer, record, 498), 0);
        QCOMPARE(control.events().last().kind, FakeCommunication::Event::Read);
        QCOMPARE(control.events().last().length, 0);

        FakeCommunication batchLink(1400, 9);
        batchLink.setResponder(
                [](const QByteArray &) { return QList{hex("05 02 01 11111111 22222222")}; });
        auto transfer = QSharedPointer<ProtocolTransferArm>::create();
        transfer->addRequest(0x02, 0);
        transfer->addRequest(0x0F, 0);
        QList<QSharedPointer<ProtocolCommand>> batch{transfer};
        QCOMPARE(ControlPacketLayer(batchLink).transferCommands(batch), 0);
        QCOMPARE(batchLink.events().last().kind, FakeCommunication::Event::Read);
        QCOMPARE(batchLink.events().last().length, 3 + 8);
    }

    void silentProbeTimesOut()
    {
        FakeCommunication link(1400, 9);
        ControlPacketLayer layer(link, kShortTimeoutMs);
        QByteArray reply;
        QCOMPARE(layer.transfer(hex("02 01"), reply), Status::Timeout);
        // Out of step now, and the probe does not answer the control packet sent to come back.
        QTest::ignoreMessage(QtWarningMsg,
                             "Link out of step and not coming back in step; closing it");
        QList<QSharedPointer<ProtocolCommand>> commands = resets(2);
        QCOMPARE(layer.transferCommands(commands), Status::DeviceConnectFailed);
    }

    // In an operation, a probe that gave nothing at all for the whole wait of an exchange is not
    // asked again: the next exchange fails at once, nothing written, and the link is left out of
    // step for the next operation. A late reply that came meanwhile tells that the probe answers:
    // the link is brought back in step as always. Outside an operation the resync runs as ever.
    void silentProbeIsNotAskedAgainInTheOperation_data()
    {
        QTest::addColumn<bool>("inOperation");
        QTest::addColumn<bool>("batch");
        QTest::addColumn<bool>("lateReply");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("writesAfter");
        QTest::newRow("in an operation") << true << false << false << int(Status::Timeout) << 0;
        QTest::newRow("in an operation, after a batch")
                << true << true << false << int(Status::Timeout) << 0;
        QTest::newRow("in an operation, late reply came") << true << false << true << 0 << 2;
        QTest::newRow("outside an operation")
                << false << false << false << int(Status::DeviceConnectFailed) << 1;
    }
    void silentProbeIsNotAskedAgainInTheOperation()
    {
        QFETCH(bool, inOperation);
        QFETCH(bool, batch);
        QFETCH(bool, lateReply);
        QFETCH(int, status);
        QFETCH(int, writesAfter);
        FakeCommunication link(1400, 9);
        bool frozen = true;
        link.setResponder([&](const QByteArray &w) -> QList<QByteArray> {
            if (frozen)
                return {};
            return isSyncRequest(w) ? QList{controlReply(w, {})} : QList{hex("11 00 02")};
        });
        ControlPacketLayer layer(link, kShortTimeoutMs);
        std::optional<ControlPacketLayer::SilentProbeScope> operation;
        if (inOperation)
            operation.emplace();
        QByteArray received;
        if (batch) {
            QList<QSharedPointer<ProtocolCommand>> commands = resets(2);
            QCOMPARE(layer.transferCommands(commands), int(Status::Timeout));
        } else {
            QCOMPARE(layer.transfer(hex("11 40420f00"), received), int(Status::Timeout));
        }
        QVERIFY(link.isOutOfStep());
        if (lateReply) {
            link.queueIncoming(hex("11 00 01"));
            frozen = false;
            QTest::ignoreMessage(QtWarningMsg, "Dropped 1 link packet(s) nobody asked for");
        }
        if (status == Status::DeviceConnectFailed)
            QTest::ignoreMessage(QtWarningMsg,
                                 "Link out of step and not coming back in step; closing it");
        const qsizetype writesBefore = link.written().size();
        received.clear();
        QCOMPARE(layer.transfer(hex("11 40420f00"), received), status);
        QCOMPARE(link.written().size() - writesBefore, writesAfter);
        QCOMPARE(link.isOpen(), status != Status::DeviceConnectFailed);
        QCOMPARE(link.isOutOfStep(), status == Status::Timeout);
    }

    // Writes (W) and reads (R) of a batch of one-packet commands, and where the lead byte is left
    // out. A long batch keeps `window` packets in flight, each reply read making room for one
    // more, and its last `window` packets leave together once every earlier reply is in.
    void batchWindow_data()
    {
        QTest::addColumn<int>("window");
        QTest::addColumn<int>("commands");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QList<int>>("withoutLead");

        QList<int> sliding;
        for (int i = 1; i <= 16; ++i)
            sliding << i;
        QTest::newRow("25 commands, window 9")
                << 9 << 25
                << QString("W").repeated(9) + QString("RW").repeated(7) + QString("R").repeated(9)
                        + QString("W").repeated(9) + QString("R").repeated(9)
                << sliding + QList<int>{25};
        QTest::newRow("10 commands, window 9")
                << 9 << 10 << QString("W").repeated(10) + QString("R").repeated(10)
                << QList<int>{10};
        QTest::newRow("3 commands, window 1") << 1 << 3 << "WWRRWR" << QList<int>{2, 3};
        QTest::newRow("one command") << 9 << 1 << "WR" << QList<int>{1};
    }
    void batchWindow()
    {
        QFETCH(int, window);
        QFETCH(int, commands);
        QFETCH(QString, pattern);
        QFETCH(QList<int>, withoutLead);
        FakeCommunication link(1400, uint8_t(window));
        link.setResponder(echoCommand);
        ControlPacketLayer layer(link);
        QList<QSharedPointer<ProtocolCommand>> batch = resets(commands);
        QCOMPARE(layer.transferCommands(batch), 0);
        QCOMPARE(link.pattern(), pattern);
        QList<int> missingLead;
        const QList<QByteArray> written = link.written();
        for (int i = 0; i < written.size(); ++i) {
            if (!written.at(i).startsWith('\xA1'))
                missingLead << i + 1;
        }
        QCOMPARE(missingLead, withoutLead);
        QCOMPARE(link.pendingReplies(), 0);
    }

    void failedBatchDrainsRepliesInFlight()
    {
        FakeCommunication link(1400, 9);
        int answered = 0;
        link.setResponder([&](const QByteArray &w) {
            ++answered;
            return answered == 2 ? QList{hex("ff")} : echoCommand(w);
        });
        ControlPacketLayer layer(link);
        QList<QSharedPointer<ProtocolCommand>> batch = resets(3);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Command 0x0a failed with status 255"));
        QCOMPARE(layer.transferCommands(batch), 255);
        QCOMPARE(link.pendingReplies(), 0);

        // The next single command gets its own reply, not the third reset's.
        QByteArray reply;
        QCOMPARE(layer.transfer(hex("11 40420f00"), reply), 0);
        QCOMPARE(reply, hex("11 00 00"));
    }

    // A batch stopped by a failing reply drops the requests it has not sent yet: a reused command
    // sends only its new requests next time.
    void stoppedBatchDropsUnsentRequests()
    {
        FakeCommunication link(1024, 1);
        int replies = 0;
        link.setResponder([&](const QByteArray &w) -> QList<QByteArray> {
            if (isSyncRequest(w))
                return {controlReply(w, {})};
            ++replies;
            return {replies == 1 ? hex("05 00 02") : hex("05 01 01 44332211")};
        });
        ControlPacketLayer layer(link);
        auto transfer = QSharedPointer<ProtocolTransferArm>::create();
        for (int i = 0; i < 600; ++i)
            transfer->addRequest(0x06, 0);
        QList<QSharedPointer<ProtocolCommand>> batch{transfer};
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Command 0x05 failed"));
        // 600 reads go as 255, 255 and 90; window 1 reads after the second packet.
        QCOMPARE(layer.transferCommands(batch), 255);
        QCOMPARE(link.written().size(), 2);
        QVERIFY(transfer->isComplete());

        link.clearEvents();
        auto again = QSharedPointer<ProtocolTransferArm>::create();
        again->addRequest(0x06, 0);
        QList<QSharedPointer<ProtocolCommand>> next{transfer, again};
        QCOMPARE(layer.transferCommands(next), 0);
        QCOMPARE(link.written(), QList<QByteArray>{hex("05 00 01 06")});
        QCOMPARE(again->getResponse(), hex("44332211"));
    }

    // More replies than packets: the replies read were shifted onto the wrong packets.
    void batchWithADoubledReplyFails()
    {
        FakeCommunication link(1400, 9);
        int replies = 0;
        link.setResponder([&](const QByteArray &w) {
            const QList<QByteArray> reply = echoCommand(w);
            return ++replies == 1 ? reply + reply : reply;
        });
        ControlPacketLayer layer(link);
        QList<QSharedPointer<ProtocolCommand>> batch = resets(3);
        QTest::ignoreMessage(QtWarningMsg, "Batch out of step: 1 more reply than packets");
        QCOMPARE(layer.transferCommands(batch), 15);
        QVERIFY(link.isOutOfStep());
    }

    // A JTAG chain goes in one packet with a one-byte count: a chain that does not fit is refused
    // and nothing of it is sent.
    void jtagConfigurationThatDoesNotFitIsRefused_data()
    {
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<int>("devices");
        QTest::addColumn<QString>("reason");
        QTest::newRow("more than the count byte")
                << 1400 << 256 << "256 IR lengths, the count byte carries at most 255";
        QTest::newRow("more than the packet")
                << 64 << 62 << "62 IR lengths need 63 bytes, the packet has room for 62";
    }
    void jtagConfigurationThatDoesNotFitIsRefused()
    {
        QFETCH(int, packetSize);
        QFETCH(int, devices);
        QFETCH(QString, reason);
        FakeCommunication link(packetSize, 1);
        link.setResponder(echoCommand);
        ControlPacketLayer layer(link);
        QList<QSharedPointer<ProtocolCommand>> batch{
                QSharedPointer<ProtocolConfigureJtag>::create(QByteArray(devices, '\x04'))};
        QTest::ignoreMessage(QtWarningMsg, qPrintable("Command 0x15 not sent: " + reason));
        QCOMPARE(layer.transferCommands(batch), 255);
        QVERIFY(link.written().isEmpty());
    }

    void lastCommandWithoutPacketsStillFlushes()
    {
        FakeCommunication link(1400, 9);
        link.setResponder(echoCommand);
        ControlPacketLayer layer(link);
        QList<QSharedPointer<ProtocolCommand>> batch = resets(2);
        batch << QSharedPointer<ProtocolTransferArm>::create(); // nothing to send
        QCOMPARE(layer.transferCommands(batch), 0);
        QCOMPARE(link.pattern(), "WWRR");
        QCOMPARE(link.written().last(), hex("0a 01"));
        QCOMPARE(link.pendingReplies(), 0);
    }

    void multiPacketCommandSharesTheWindow()
    {
        FakeCommunication link(64, 1);
        link.setResponder([](const QByteArray &w) {
            const QByteArray command = w.startsWith('\xA1') ? w.mid(1) : w;
            const int reads = static_cast<uint8_t>(command.at(2));
            return QList{hex("05") + QByteArray(1, char(reads)) + hex("01")
                         + QByteArray(4 * reads, '\x11')};
        });
        ControlPacketLayer layer(link);
        auto transfer = QSharedPointer<ProtocolTransferArm>::create();
        for (int i = 0; i < 100; ++i)
            transfer->addRequest(0x0F, 0);
        QList<QSharedPointer<ProtocolCommand>> batch{transfer};
        QCOMPARE(layer.transferCommands(batch), 0);
        // 100 reads at 60 per 64-byte packet: two packets, the second closes the window.
        QCOMPARE(link.pattern(), "WWRR");
        QCOMPARE(transfer->getResponse().size(), 400);
    }

    void batchWriteFailureEndsAtOnce()
    {
        FakeCommunication link(1400, 9);
        link.failWrites(true);
        ControlPacketLayer layer(link, 60000);
        QList<QSharedPointer<ProtocolCommand>> batch = resets(3);
        QCOMPARE(layer.transferCommands(batch), Status::DeviceConnectFailed);
        QCOMPARE(link.readCalls(), 0);
    }
};

QTEST_GUILESS_MAIN(TestControlPacketLayer)
#include "tst_controlpacketlayer.moc"
