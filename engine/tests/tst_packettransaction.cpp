// Fragmenting requests and reassembling replies, without a transport.

#include "link/packets/packettransaction.h"
#include "testbytes.h"

#include <QtTest>

// Feeds PacketTransaction plain byte arrays and checks both directions of an exchange. Outgoing
// packets are drawn with nextPacket until isSent turns true; incoming ones go through addReceived,
// after which isReceived, getReply, parseControlReply and isForeignReply judge what was gathered.
// Raw transactions relate a reply to its request by the first byte, control transactions by a
// sequence number. The class has no fields, so data rows cannot influence one another.
class TestPacketTransaction : public QObject
{
    Q_OBJECT
private slots:
    // A fragment spends three bytes of the packet on its header: a1, then the data length with the
    // low byte first. On 1024-byte packets that leaves 1021 (0x03fd) data bytes, so 1408 bytes
    // split into 1021 and 387 (0x0183), followed by a dataless a2 packet that closes the request.
    void requestPackets_data()
    {
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<int>("requestLength");
        QTest::addColumn<QList<QByteArray>>("headers");
        QTest::addColumn<QList<int>>("dataLengths");

        // Each expected packet: its first three bytes (empty: the request unchanged) and the
        // number of request bytes it carries.
        QTest::newRow("1408 on 1024")
                << 1024 << 1408 << QList<QByteArray>{hex("a1fd03"), hex("a18301"), hex("a20000")}
                << QList<int>{1021, 387, 0};
        QTest::newRow("1408 on 1400")
                << 1400 << 1408 << QList<QByteArray>{hex("a17505"), hex("a10b00"), hex("a20000")}
                << QList<int>{1397, 11, 0};
        // The boundary case: a request that exactly fills the packet goes out unchanged, with
        // neither header nor closing fragment.
        QTest::newRow("exactly 1024 on 1024")
                << 1024 << 1024 << QList<QByteArray>{QByteArray()} << QList<int>{1024};
        // One byte over the limit moves four bytes, not one, into the second fragment, because the
        // first now loses three to its header: 1025 - 1021 = 4.
        QTest::newRow("1025 on 1024")
                << 1024 << 1025 << QList<QByteArray>{hex("a1fd03"), hex("a10400"), hex("a20000")}
                << QList<int>{1021, 4, 0};
        QTest::newRow("short request")
                << 1400 << 9 << QList<QByteArray>{QByteArray()} << QList<int>{9};
    }
    void requestPackets()
    {
        QFETCH(int, packetSize);
        QFETCH(int, requestLength);
        QFETCH(QList<QByteArray>, headers);
        QFETCH(QList<int>, dataLengths);

        const QByteArray request = pattern(requestLength);
        PacketTransaction transaction = PacketTransaction::raw(packetSize, request);
        QByteArray carried;
        for (int i = 0; i < headers.size(); ++i) {
            // Checked before each packet, so the request may not count as sent while the closing
            // a2 is still to come.
            QVERIFY(!transaction.isSent());
            const QByteArray packet = transaction.nextPacket();
            QVERIFY(packet.size() <= packetSize);
            QCOMPARE(packet.left(headers[i].size()), headers[i]);
            QCOMPARE(packet.size() - headers[i].size(), dataLengths[i]);
            carried += packet.mid(headers[i].size());
        }
        QVERIFY(transaction.isSent());
        QCOMPARE(carried, request);
    }

    void replies_data()
    {
        QTest::addColumn<QList<QByteArray>>("packets");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");

        const QByteArray first = pattern(1397);
        const QByteArray second = pattern(200);
        QTest::newRow("whole reply")
                << QList<QByteArray>{hex("04 00")} << true << hex("04 00") << QString();
        QTest::newRow("one-byte reply")
                << QList<QByteArray>{hex("ff")} << true << hex("ff") << QString();
        // An empty read is accepted without error and does not complete the reply.
        QTest::newRow("empty reads are skipped") << QList<QByteArray>{QByteArray(), hex("04 00")}
                                                 << true << hex("04 00") << QString();
        QTest::newRow("a1 a1 a2 reassembled")
                << QList<QByteArray>{fragment(first), fragment(second), hex("a2 00 00")} << true
                << first + second << QString();
        // Only the a2 packet completes a fragmented reply. Until then getReply already returns the
        // data gathered so far.
        QTest::newRow("fragments without their closing")
                << QList<QByteArray>{fragment(first)} << false << first << QString();
        // The announced length decides how much is taken: two bytes are kept and the twenty zeros
        // behind them must not reach the reply.
        QTest::newRow("fragment padded by the report")
                << QList<QByteArray>{fragment(hex("0102")) + QByteArray(20, '\0'), hex("a2 00 00")}
                << true << hex("0102") << QString();
        // The length 0a 00 reads as 10, but only two bytes follow the header, so addReceived
        // refuses the packet and errorString gives both numbers.
        QTest::newRow("fragment announcing more than it holds")
                << QList<QByteArray>{hex("a1 0a00 0102")} << false << QByteArray()
                << "fragment announces 10 data bytes and holds 2";
        QTest::newRow("fragment cut inside its header")
                << QList<QByteArray>{hex("a1 05")} << false << QByteArray()
                << "fragment of 2 bytes, shorter than its 3-byte header";
        QTest::newRow("closing fragment cut short")
                << QList<QByteArray>{hex("a2")} << false << QByteArray()
                << "fragment of 1 byte, shorter than its 3-byte header";
    }
    void replies()
    {
        QFETCH(QList<QByteArray>, packets);
        QFETCH(bool, complete);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);

        PacketTransaction transaction = PacketTransaction::raw(1400, hex("04"));
        bool allGood = true;
        // The && stops feeding packets after the first refusal, so errorString still describes
        // that one.
        for (const QByteArray &packet : packets)
            allGood = allGood && transaction.addReceived(packet);
        QCOMPARE(allGood, error.isEmpty());
        QCOMPARE(transaction.errorString(), error);
        // After a refused packet only the error text is defined by these rows; completeness and
        // reply are left unchecked.
        if (!allGood)
            return;
        QCOMPARE(transaction.isReceived(), complete);
        bool firstByteMatches = false;
        QCOMPARE(transaction.getReply(firstByteMatches), reply);
    }

    void rawReplyFirstByte_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("matches");
        QTest::newRow("echo") << hex("11 00") << true;
        QTest::newRow("other") << hex("ff") << false;
        // An empty value stands for a lone closing fragment, since an empty read would be skipped
        // and leave the reply incomplete. With no first byte to compare, the result must be false.
        QTest::newRow("empty after a closing fragment") << QByteArray() << false;
    }
    void rawReplyFirstByte()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, matches);
        PacketTransaction transaction = PacketTransaction::raw(1400, hex("11 40420f00"));
        transaction.addReceived(reply.isEmpty() ? hex("a2 00 00") : reply);
        // Starts as the opposite of the expected value, so the check fails if getReply leaves the
        // flag untouched.
        bool firstByteMatches = !matches;
        transaction.getReply(firstByteMatches);
        QCOMPARE(firstByteMatches, matches);
    }

    void controlReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("sequenceMatches");
        QTest::addColumn<QByteArray>("recordStart");

        QTest::newRow("good") << hex("a0 01 02 3412 00 0200 aabb 45") << true << true
                              << hex("a0 01 02 3412 00 0200 aabb 45");
        // Validity and sequence are separate verdicts: 33 12 is 0x1233, one below the expected
        // 0x1234, yet the reply is well formed and still lands in the record.
        QTest::newRow("stale sequence") << hex("a0 01 02 3312 00 0000 45") << true << false
                                        << hex("a0 01 02 3312 00 0000 45");
        // Six bytes end before the length field. The sequence can still be read and matches, but
        // the reply is invalid; what did arrive is copied, with zeros after it.
        QTest::newRow("header cut short")
                << hex("a0 01 02 3412 00") << false << true << hex("a0 01 02 3412 00 0000 00");
        QTest::newRow("payload shorter than announced")
                << hex("a0 01 02 3412 00 0500 aabb") << false << true
                << hex("a0 01 02 3412 00 0500 aabb 00");
        // The length ffff announces 65535 bytes and 2000 really follow, so the copy has to be
        // limited by the record and not by either of these sizes.
        QTest::newRow("length beyond the record")
                << hex("a0 01 02 3412 00 ffff") + QByteArray(2000, '\x5a') << false << true
                << hex("a0 01 02 3412 00 ffff 5a");
    }
    void controlReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, valid);
        QFETCH(bool, sequenceMatches);
        QFETCH(QByteArray, recordStart);

        // Bytes 3 and 4 hold the sequence number 0x1234, low byte first, the same value that is
        // passed separately to control().
        uint8_t request[9] = {0xA0, 0x01, 0x02, 0x34, 0x12, 0x0F, 0x00, 0x00, 0x45};
        PacketTransaction transaction = PacketTransaction::control(1400, request, 9, 10, 0x1234);
        QVERIFY(transaction.addReceived(reply));
        // A guard zone behind the record shows any write past its end.
        QByteArray record(PacketTransaction::kControlRecordLength + 16, '\0');
        auto *bytes = reinterpret_cast<uint8_t *>(record.data());
        bool matches = !sequenceMatches;
        QCOMPARE(transaction.parseControlReply(bytes, matches), valid);
        QCOMPARE(matches, sequenceMatches);
        QCOMPARE(record.left(recordStart.size()), recordStart);
        QCOMPARE(record.mid(PacketTransaction::kControlRecordLength), QByteArray(16, '\0'));
    }

    void prefilledRecordNeverLooksGood()
    {
        // Filled with 0x77 so that any byte the prefill fails to write shows up below.
        QByteArray record(PacketTransaction::kControlRecordLength, '\x77');
        PacketTransaction::prefillReplyRecord(reinterpret_cast<uint8_t *>(record.data()));
        // Byte 5 is 0f, where the good replies above carry 00, so a record that no reply has
        // overwritten cannot pass for a success.
        QCOMPARE(record.left(8), hex("a0 ff ff 0000 0f 0000"));
        QCOMPARE(record.mid(8), QByteArray(PacketTransaction::kControlPayloadMax, '\0'));
    }

    void controlRequestBytes()
    {
        // Without a payload the length is zero and the closing 45 follows the header directly;
        // with the one byte 05 the length becomes 01 00 and 45 moves behind it.
        QCOMPARE(PacketTransaction::controlRequest(1, 1, 0x1234), hex("a0 01 01 3412 0f 0000 45"));
        QCOMPARE(PacketTransaction::controlRequest(8, 2, 0xFFFF, hex("05")),
                 hex("a0 08 02 ffff 0f 0100 05 45"));
    }

    // Which complete replies belong to another control request: other sequence numbers and
    // packets that are no control replies; a reply too short to say is judged by its parsing.
    void foreignControlReplies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("foreign");
        QTest::newRow("own") << hex("a0 01 02 3412 00 0000 45") << false;
        QTest::newRow("earlier sequence") << hex("a0 01 02 3312 00 0000 45") << true;
        // Three bytes are enough here, because a first byte other than a0 already rules out a
        // control reply.
        QTest::newRow("raw reply") << hex("05 01 01") << true;
        // It starts with a0 but ends after the low sequence byte, so no mismatch can be shown and
        // it is not called foreign.
        QTest::newRow("too short to tell") << hex("a0 01 02 34") << false;
    }
    void foreignControlReplies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, foreign);
        const QByteArray request = PacketTransaction::controlRequest(1, 2, 0x1234);
        PacketTransaction transaction = PacketTransaction::control(
                1400, reinterpret_cast<const uint8_t *>(request.constData()), int(request.size()),
                9, 0x1234);
        QVERIFY(transaction.addReceived(reply));
        QCOMPARE(transaction.isForeignReply(), foreign);
        // Discarding returns the transaction to waiting, so the next packet can be gathered as a
        // fresh reply.
        transaction.discardReply();
        QVERIFY(!transaction.isReceived());
    }
};

QTEST_APPLESS_MAIN(TestPacketTransaction)
#include "tst_packettransaction.moc"
