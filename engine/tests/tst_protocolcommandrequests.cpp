// Request packets of the queued probe commands, compared byte for byte with the expected frames.

#include "link/protocol/protocol_singlewiresequencecmsisdap.h"
#include "link/protocol/protocolconfigurejtag.h"
#include "link/protocol/protocolconfigureswd.h"
#include "link/protocol/protocoldelay.h"
#include "link/protocol/protocolreset.h"
#include "link/protocol/protocoltransfer1.h"
#include "link/protocol/protocoltransferarm.h"
#include "link/protocol/protocoltransferblockcmsisdap.h"
#include "testbytes.h"

#include <QtTest>
#include <functional>

using CommandFactory = std::function<QSharedPointer<ProtocolCommand>()>;
// Needed to keep factories in the test table.
Q_DECLARE_METATYPE(CommandFactory)

namespace {

// Repeats the decoded bytes and not the hex text, so repeated("02", 45) is 45 bytes long.
QByteArray repeated(const char *byteHex, int count)
{
    return hex(byteHex).repeated(count);
}

// Bytes 1, 2, 3 and so on, so that a sequence split over packets shows where each part begins.
QByteArray counting(int n)
{
    QByteArray bytes;
    for (int i = 0; i < n; ++i)
        bytes.append(static_cast<char>(i + 1));
    return bytes;
}

CommandFactory transfer1(uint32_t shift, uint8_t width,
                         std::function<void(ProtocolTransfer1 &)> fill = {})
{
    return [=] {
        auto command = makeProtocolTransfer1(shift, width);
        // The default fill is an empty std::function, and calling one throws
        // std::bad_function_call.
        if (fill)
            fill(*command);
        return command.staticCast<ProtocolCommand>();
    };
}

// A read takes one request byte and no value, so the number of reads is also the number of bytes
// behind the packet header.
CommandFactory armReads(int count)
{
    return [=] {
        auto command = QSharedPointer<ProtocolTransferArm>::create();
        for (int i = 0; i < count; ++i)
            command->addRequest(0x02, 0);
        return command.staticCast<ProtocolCommand>();
    };
}

} // namespace

class TestProtocolCommandRequests : public QObject
{
    Q_OBJECT
private slots:
    // Every packet a command produces until it is complete, with the reply length read for each.
    void packets_data()
    {
        QTest::addColumn<CommandFactory>("factory");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<bool>("isLast");
        QTest::addColumn<bool>("windowFull");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::addColumn<QList<int>>("responseLengths");
        QTest::addColumn<int>("status");

        // A command without units still yields a packet, with count 0. Its header takes 10 bytes
        // with the lead byte, and the reply is the bare 3-byte header.
        QTest::newRow("transfer1 empty")
                << transfer1(0, 3) << 1024 << false << false
                << QList<QByteArray>{hex("a1 05 0000 03 00 00000000")} << QList<int>{3} << 0;
        // A read adds its code and address to the request and its width to the reply, 3 + 3 = 6.
        QTest::newRow("transfer1 read width 3")
                << transfer1(0, 3, [](auto &c) { c.addRequest(2, 0x11, 0); }) << 1024 << false
                << false << QList<QByteArray>{hex("a1 05 0100 03 00 00000000 02 11")}
                << QList<int>{6} << 0;
        // 0x12345 shifted left by 1 is 0x2468A, sent low byte first in the 3 bytes of the width. A
        // write adds nothing to the reply.
        QTest::newRow("transfer1 write shifted")
                << transfer1(1, 3, [](auto &c) { c.addRequest(4, 0x22, 0x12345); }) << 1024 << false
                << false << QList<QByteArray>{hex("a1 05 0100 03 00 00000000 04 22 8a4602")}
                << QList<int>{3} << 0;
        // Code 5 sends its value as four bytes without the shift, although the transfer is set up
        // with shift 1 and width 2.
        QTest::newRow("transfer1 32-bit write unshifted")
                << transfer1(1, 2, [](auto &c) { c.addRequest(5, 0x33, 0xAABBCCDD); }) << 1024
                << false << false
                << QList<QByteArray>{hex("a1 05 0100 02 00 00000000 05 33 ddccbbaa")}
                << QList<int>{3} << 0;
        // The count field says 3 for this one request, but the reply grows by one read only: 3 + 4
        // = 7. The count and the number of reads must therefore be kept apart.
        QTest::newRow("transfer1 code 35 walks as three units")
                << transfer1(0, 4, [](auto &c) { c.addRequest(35, 0x01, 0); }) << 1024 << false
                << false << QList<QByteArray>{hex("a1 05 0300 04 00 00000000 23 01 0000 0000")}
                << QList<int>{7} << 0;
        // It also counts as three units but returns no data, so the reply stays at 3 bytes.
        QTest::newRow("transfer1 code 17 walks as three units")
                << transfer1(0, 4, [](auto &c) { c.addRequest(17, 0xFF, 0); }) << 1024 << false
                << false << QList<QByteArray>{hex("a1 05 0300 04 00 00000000 11 ff 0000 0000")}
                << QList<int>{3} << 0;
        // The header of 10, a read of 2 and a unit of 4 fill the limit of 16 exactly, so the third
        // unit moves on. Code 6 both sends and returns data, hence a reply of 3 + 2 + 2 = 7 for
        // the first packet.
        QTest::newRow("transfer1 unit past the limit starts the next packet")
                << transfer1(0, 2,
                             [](auto &c) {
                                 c.addRequest(2, 0xA0, 0);
                                 c.addRequest(6, 0xA1, 0x1234);
                                 c.addRequest(2, 0xA2, 0);
                             })
                << 16 << false << false
                << QList<QByteArray>{hex("a1 05 0200 02 00 00000000 02a0 06a1 3412"),
                                     hex("a1 05 0100 02 00 00000000 02a2")}
                << QList<int>{7, 5} << 0;
        // Three reads would need just 16 of the 20 request bytes, so the split comes from the
        // reply: it is 11 bytes after two reads, and the third, which would make it 15, is held
        // back.
        QTest::newRow("transfer1 reply length stays below the limit")
                << transfer1(0, 4,
                             [](auto &c) {
                                 for (int i = 0; i < 3; ++i)
                                     c.addRequest(2, uint8_t(i), 0);
                             })
                << 20 << false << false
                << QList<QByteArray>{hex("a1 05 0200 04 00 00000000 0200 0201"),
                                     hex("a1 05 0100 04 00 00000000 0202")}
                << QList<int>{11, 7} << 0;
        // The unit needs 2 + 8 bytes on top of the header of 10, far above 12 even in an empty
        // packet. It is dropped with status 255, as waiting for the next packet would never end.
        QTest::newRow("transfer1 unit that never fits fails")
                << transfer1(0, 8, [](auto &c) { c.addRequest(4, 0x01, 0); }) << 12 << false
                << false << QList<QByteArray>{hex("a1 05 0000 08 00 00000000")} << QList<int>{3}
                << 255;

        // The count is a single byte, so 255 requests are the most for one packet and 45 (2d)
        // remain. The replies are 3 + 255 * 4 = 1023 and 3 + 45 * 4 = 183 bytes; only the second
        // packet is the last and goes without the lead byte.
        QTest::newRow("arm 300 reads")
                << armReads(300) << 1024 << true << false
                << QList<QByteArray>{hex("a1 05 00 ff") + repeated("02", 255),
                                     hex("05 00 2d") + repeated("02", 45)}
                << QList<int>{1023, 183} << 0;
        // The header and the read take 5 of 9 bytes. The write needs 5 and is moved to the next
        // packet whole, never cut between its request byte and value; there it fits exactly.
        QTest::newRow("arm write with 4 bytes left waits")
                << CommandFactory([] {
                       auto command = QSharedPointer<ProtocolTransferArm>::create();
                       command->addRequest(0x02, 0);
                       command->addRequest(0x05, 0x11223344);
                       return command.staticCast<ProtocolCommand>();
                   })
                << 9 << false << false
                << QList<QByteArray>{hex("a1 05 00 01 02"), hex("a1 05 00 01 05 44332211")}
                << QList<int>{7, 3} << 0;
        // Request 0x10 has the read bit clear and was given a value, yet it is packed as one byte
        // without it, and a word is counted in the reply: 3 + 4 = 7. The 0x08 after it is an
        // ordinary write.
        QTest::newRow("arm value match packs as a read") << CommandFactory([] {
            auto command = QSharedPointer<ProtocolTransferArm>::create();
            command->addRequest(0x10, 0xFFFFFFFF);
            command->addRequest(0x08, 0xF0);
            return command.staticCast<ProtocolCommand>();
        }) << 1024 << true << false << QList<QByteArray>{hex("05 00 02 10 08 f0000000")}
                                                         << QList<int>{7} << 0;
        // The header leaves 2 of 6 bytes and the write needs 5, so it is dropped and an empty
        // packet goes out in its place.
        QTest::newRow("arm write that never fits fails") << CommandFactory([] {
            auto command = QSharedPointer<ProtocolTransferArm>::create();
            command->addRequest(0x04, 1);
            return command.staticCast<ProtocolCommand>();
        }) << 6 << false << false << QList<QByteArray>{hex("a1 05 00 00")}
                                                         << QList<int>{3} << 255;

        // The reply sets the limit here: 254 words make 4 + 1016 = 1020 bytes, and one more would
        // reach 1024. The other 46 words (2e) follow in the second packet.
        QTest::newRow("block read 300 words")
                << CommandFactory([] {
                       auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
                       command->setRead(0x0F, 300);
                       return command.staticCast<ProtocolCommand>();
                   })
                << 1024 << true << false
                << QList<QByteArray>{hex("a1 06 00 fe00 0f"), hex("06 00 2e00 0f")}
                << QList<int>{1020, 188} << 0;
        // The written words travel in the request, so the reply is only its 4-byte header.
        QTest::newRow("block write 3 words")
                << CommandFactory([] {
                       auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
                       command->setWrite(0x0D, {0x11111111, 0x22222222, 0x33333333});
                       return command.staticCast<ProtocolCommand>();
                   })
                << 1024 << false << false
                << QList<QByteArray>{hex("a1 06 00 0300 0d 11111111 22222222 33333333")}
                << QList<int>{4} << 0;
        // The header of 6 and two words fill 14 bytes exactly; the third word gets a packet with a
        // count of its own.
        QTest::newRow("block write split by room")
                << CommandFactory([] {
                       auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
                       command->setWrite(0x0D, {0x11111111, 0x22222222, 0x33333333});
                       return command.staticCast<ProtocolCommand>();
                   })
                << 14 << false << false
                << QList<QByteArray>{hex("a1 06 00 0200 0d 11111111 22222222"),
                                     hex("a1 06 00 0100 0d 33333333")}
                << QList<int>{4, 4} << 0;

        // The length is given in bits: 9 * 8 = 72, which is 0x48.
        QTest::newRow("swj sequence of 9 bytes") << CommandFactory([] {
            return QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(counting(9))
                    .staticCast<ProtocolCommand>();
        }) << 1024 << false << false << QList<QByteArray>{hex("a1 12 48") + counting(9)}
                                                 << QList<int>{2} << 0;
        // 256 bits do not fit into the length byte, and CMSIS-DAP defines 0 to mean 256. This is
        // the longest sequence one packet can carry.
        QTest::newRow("swj sequence of 32 bytes counts 256 bits as 0") << CommandFactory([] {
            return QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(counting(32))
                    .staticCast<ProtocolCommand>();
        }) << 1024 << true << false << QList<QByteArray>{hex("12 00") + counting(32)}
                                                                       << QList<int>{2} << 0;
        // The first packet takes the full 256 bits, the second the remaining 64 (0x40). The second
        // must go on at byte 32, or the target would see a different sequence.
        QTest::newRow("swj sequence of 40 bytes goes as 32 and 8")
                << CommandFactory([] {
                       return QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(
                                      counting(40))
                               .staticCast<ProtocolCommand>();
                   })
                << 1024 << false << false
                << QList<QByteArray>{hex("a1 12 00") + counting(32),
                                     hex("a1 12 40") + counting(40).mid(32)}
                << QList<int>{2, 2} << 0;

        QTest::newRow("reset") << CommandFactory([] {
            return QSharedPointer<ProtocolReset>::create(1).staticCast<ProtocolCommand>();
        }) << 1024 << false << false
                               << QList<QByteArray>{hex("a1 0a 01")} << QList<int>{1} << 0;
        // The 32-bit value is sent low byte first.
        QTest::newRow("delay") << CommandFactory([] {
            return QSharedPointer<ProtocolDelay>::create(0x12345678).staticCast<ProtocolCommand>();
        }) << 1024 << false << false
                               << QList<QByteArray>{hex("a1 09 78563412")} << QList<int>{2} << 0;
        QTest::newRow("configure swd") << CommandFactory([] {
            return QSharedPointer<ProtocolConfigureSwd>::create(0x02).staticCast<ProtocolCommand>();
        }) << 1024 << false << false << QList<QByteArray>{hex("a1 13 02")}
                                       << QList<int>{1} << 0;
        // The byte after the command is the number of entries that follow, here 2.
        QTest::newRow("configure jtag") << CommandFactory([] {
            return QSharedPointer<ProtocolConfigureJtag>::create(hex("04 05"))
                    .staticCast<ProtocolCommand>();
        }) << 1024 << false << false << QList<QByteArray>{hex("a1 15 02 04 05")}
                                        << QList<int>{1} << 0;

        // The lead byte: left out when the packet fills the window, or when the batch's last
        // command has now produced its last packet.
        QTest::newRow("lead: last command, single packet") << CommandFactory([] {
            return QSharedPointer<ProtocolReset>::create(0).staticCast<ProtocolCommand>();
        }) << 1024 << true << false << QList<QByteArray>{hex("0a 00")}
                                                           << QList<int>{1} << 0;
        QTest::newRow("lead: window full") << CommandFactory([] {
            return QSharedPointer<ProtocolReset>::create(0).staticCast<ProtocolCommand>();
        }) << 1024 << false << true << QList<QByteArray>{hex("0a 00")}
                                           << QList<int>{1} << 0;
        // windowFull alone removes the lead byte, on the first packet as well, although isLast is
        // false. The 256 reads are one more than a packet can count.
        QTest::newRow("lead: window full on every packet")
                << armReads(256) << 1024 << false << true
                << QList<QByteArray>{hex("05 00 ff") + repeated("02", 255), hex("05 00 01 02")}
                << QList<int>{1023, 7} << 0;
    }
    void packets()
    {
        QFETCH(CommandFactory, factory);
        QFETCH(int, maxLength);
        QFETCH(bool, isLast);
        QFETCH(bool, windowFull);
        QFETCH(QList<QByteArray>, expected);
        QFETCH(QList<int>, responseLengths);
        QFETCH(int, status);

        const QSharedPointer<ProtocolCommand> command = factory();
        QList<QByteArray> packets;
        QList<int> lengths;
        // At least one packet is taken, because a command without requests is complete from the
        // start and would otherwise yield none. The bound on the number of packets stops a command
        // that never completes after one packet too many, so the comparison fails instead of the
        // test hanging.
        do {
            packets << command->getPacket(maxLength, isLast, windowFull);
            // Read straight after getPacket, since the next packet replaces the value.
            lengths << command->getResponseLength();
            QVERIFY(packets.last().size() <= maxLength);
        } while (!command->isComplete() && packets.size() <= expected.size());

        QCOMPARE(packets, expected);
        QCOMPARE(lengths, responseLengths);
        QCOMPARE(command->getStatus(), status);
        // The error text must be there exactly when the status is not 0, so no failure goes
        // unexplained.
        QCOMPARE(command->errorString().isEmpty(), status == 0);
    }

    // The lengths are asked for before any packet is built and leave out the lead byte. They can
    // be larger than the packets turn out to be.
    void requestLength_data()
    {
        QTest::addColumn<CommandFactory>("factory");
        QTest::addColumn<int>("length");

        QTest::newRow("transfer1 empty") << transfer1(0, 3) << 0;
        // The header without the lead byte is 9 bytes, and the read adds its code and address.
        QTest::newRow("transfer1 one read")
                << transfer1(0, 3, [](auto &c) { c.addRequest(2, 0, 0); }) << 11;
        // Each request is counted with a 32-bit value, 3 + 2 * 5 = 13, although a read takes one
        // byte in the packet. The result is an upper bound and not the exact size.
        QTest::newRow("arm two requests") << armReads(2) << 13;
        QTest::newRow("arm empty") << armReads(0) << 0;
        // 5 + 10 * 4 = 45: the words are counted for a read too, even though they come back in the
        // reply.
        QTest::newRow("block read 10") << CommandFactory([] {
            auto command = QSharedPointer<ProtocolTransferBlockCmsisdap>::create();
            command->setRead(0x0F, 10);
            return command.staticCast<ProtocolCommand>();
        }) << 45;
        QTest::newRow("swj 9") << CommandFactory([] {
            return QSharedPointer<Protocol_SingleWireSequenceCmsisdap>::create(counting(9))
                    .staticCast<ProtocolCommand>();
        }) << 11;
        QTest::newRow("reset") << CommandFactory([] {
            return QSharedPointer<ProtocolReset>::create(1).staticCast<ProtocolCommand>();
        }) << 2;
        QTest::newRow("delay") << CommandFactory([] {
            return QSharedPointer<ProtocolDelay>::create(1).staticCast<ProtocolCommand>();
        }) << 5;
        QTest::newRow("configure jtag") << CommandFactory([] {
            return QSharedPointer<ProtocolConfigureJtag>::create(hex("04 05"))
                    .staticCast<ProtocolCommand>();
        }) << 4;
    }
    void requestLength()
    {
        QFETCH(CommandFactory, factory);
        QFETCH(int, length);
        QCOMPARE(factory()->getRequestLength(), length);
    }

    // A caller that adds up the lengths of waiting commands must not count one whose packets have
    // all been taken.
    void sentCommandHasNothingLeft()
    {
        ProtocolReset reset(1);
        QVERIFY(!reset.isComplete());
        reset.getPacket(1024, false, false);
        QVERIFY(reset.isComplete());
        QCOMPARE(reset.getRequestLength(), 0);
    }

    void newRequestsReopenACompleteTransfer()
    {
        ProtocolTransferArm transfer;
        // A transfer without requests counts as complete, so a loop that runs until isComplete
        // takes no packet from it.
        QVERIFY(transfer.isComplete());
        transfer.addRequest(0x02, 0);
        QVERIFY(!transfer.isComplete());
        transfer.getPacket(1024, true, false);
        QVERIFY(transfer.isComplete());
        transfer.addRequest(0x06, 0);
        QVERIFY(!transfer.isComplete());
        // Only the new request is in the packet; the 0x02 sent before does not come back, and the
        // count starts again at 1.
        QCOMPARE(transfer.getPacket(1024, true, false), hex("05 00 01 06"));
    }
};

QTEST_APPLESS_MAIN(TestProtocolCommandRequests)
#include "tst_protocolcommandrequests.moc"
