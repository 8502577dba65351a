// Replies to the queued probe commands, good, short and malformed: what each keeps, which status it
// reports and what it says was wrong.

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
// Lets QTest::addColumn and QFETCH carry the factory. The rows hold factories and not commands
// because a command changes as it is used; each row builds its own when it runs.
Q_DECLARE_METATYPE(CommandFactory)

namespace {

// Builds the command and takes every packet out of it, as a batch would before the replies.
template<typename Command>
CommandFactory sent(std::function<void(Command &)> fill, int maxLength = 1024)
{
    // Captures by copy because the factory runs long after this call has returned.
    return [=] {
        auto command = QSharedPointer<Command>::create();
        fill(*command);
        // The packets are thrown away; taking them makes the command note which replies to expect.
        // A request that fits no packet is dropped, so the loop ends for it too.
        while (!command->isComplete())
            command->getPacket(maxLength, true, false);
        // The template keyword is needed because the type of command depends on the template
        // parameter.
        return command.template staticCast<ProtocolCommand>();
    };
}

// For commands that get their whole content through the constructor and need no requests added.
template<typename Command, typename Argument> CommandFactory sentWith(Argument argument)
{
    return [=] {
        auto command = QSharedPointer<Command>::create(argument);
        while (!command->isComplete())
            command->getPacket(1024, true, false);
        return command.template staticCast<ProtocolCommand>();
    };
}

// Queues reads of width bytes each at addresses 0, 1, 2 and so on. It takes one packet only, so
// the reads must fit into 1024 bytes together.
CommandFactory transfer1Reads(uint8_t width, int reads)
{
    return [=] {
        auto command = makeProtocolTransfer1(0, width);
        for (int i = 0; i < reads; ++i)
            command->addRequest(2, uint8_t(i), 0);
        command->getPacket(1024, true, false);
        return command.staticCast<ProtocolCommand>();
    };
}

// In a CMSIS-DAP request byte bit 1 marks a read. 0x02 and 0x0F both have it set, so a full reply
// brings two words.
const auto twoArmReads = sent<ProtocolTransferArm>([](auto &c) {
    c.addRequest(0x02, 0);
    c.addRequest(0x0F, 0);
});
// 0x05 has bit 1 clear and is a write. The reply counts two transfers but carries one word, so the
// command must remember which of them were reads.
const auto armWriteThenRead = sent<ProtocolTransferArm>([](auto &c) {
    c.addRequest(0x05, 0x12345678);
    c.addRequest(0x0F, 0);
});
const auto blockReadTwo = sent<ProtocolTransferBlockCmsisdap>([](auto &c) { c.setRead(0x0F, 2); });
const auto blockWriteTwo = sent<ProtocolTransferBlockCmsisdap>([](auto &c) {
    c.setWrite(0x0D, {1, 2});
});

} // namespace

// Status 0 means success. A reply the command finds wrong gives 255 with an explanation, while a
// status byte sent by the probe is passed on as it is and leaves the error text empty.
class TestProtocolCommandReplies : public QObject
{
    Q_OBJECT
private slots:
    void replies_data()
    {
        QTest::addColumn<CommandFactory>("factory");
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("error");

        // The reply is the command byte, a 16-bit count with the low byte first, and count times
        // width data bytes: 3 + 1 * 3 = 6 bytes.
        QTest::newRow("transfer1 read")
                << transfer1Reads(3, 1) << QList<QByteArray>{hex("05 0100 aabbcc")} << 0
                << hex("aabbcc") << QString();
        QTest::newRow("transfer1 empty reply changes nothing")
                << transfer1Reads(3, 1) << QList<QByteArray>{QByteArray()} << 0 << QByteArray()
                << QString();
        // The command byte and the count take 3 bytes, so anything shorter cannot be interpreted
        // and keeps no data.
        QTest::newRow("transfer1 reply of the echo only")
                << transfer1Reads(3, 1) << QList<QByteArray>{hex("05")} << 255 << QByteArray()
                << "reply of 1 byte, expected at least 3";
        QTest::newRow("transfer1 reply with half a count")
                << transfer1Reads(3, 1) << QList<QByteArray>{hex("05 01")} << 255 << QByteArray()
                << "reply of 2 bytes, expected at least 3";
        // Two reads of width 3 announce 6 bytes, but 7 - 3 = 4 arrived. The whole unit aabbcc is
        // kept and the lone dd is dropped.
        QTest::newRow("transfer1 count beyond the data")
                << transfer1Reads(3, 2) << QList<QByteArray>{hex("05 0200 aabbcc dd")} << 255
                << hex("aabbcc")
                << "reply of 7 bytes holds 4 of the 6 data bytes its count of 2 announces";
        // 65535 * 4 = 262140 does not fit into 16 bits. The size must be worked out in a wider
        // type and checked against the reply before data is taken.
        QTest::newRow("transfer1 count of 65535 on a short reply")
                << transfer1Reads(4, 1) << QList<QByteArray>{hex("05 ffff 01020304")} << 255
                << hex("01020304")
                << "reply of 7 bytes holds 4 of the 262140 data bytes its count of 65535 announces";
        QTest::newRow("transfer1 other command")
                << transfer1Reads(3, 1) << QList<QByteArray>{hex("07 0100 aabbcc")} << 255
                << QByteArray() << "reply to command 0x05 starts with 0x07";

        // Here the count is a single byte, followed by the DAP response, 1 for OK, and four bytes
        // for each read.
        QTest::newRow("arm two reads")
                << twoArmReads << QList<QByteArray>{hex("05 02 01 11111111 22222222")} << 0
                << hex("11111111 22222222") << QString();
        // Reports can arrive padded with zeros. The length of the data comes from the reads in the
        // packet, here 4 bytes, and not from the size of the reply.
        QTest::newRow("arm padded reply keeps only the read")
                << armWriteThenRead
                << QList<QByteArray>{hex("05 02 01 44332211") + QByteArray(20, '\0')} << 0
                << hex("44332211") << QString();
        // Response 2 is WAIT and 4 is FAULT. The count tells how many transfers were executed, so
        // the word of the first read is still valid and is kept.
        QTest::newRow("arm wait keeps the executed reads")
                << twoArmReads << QList<QByteArray>{hex("05 01 02 11111111")} << 255
                << hex("11111111") << "DAP response 2 after 1 of 2 transfers";
        QTest::newRow("arm fault on the first transfer")
                << twoArmReads << QList<QByteArray>{hex("05 00 04")} << 255 << QByteArray()
                << "DAP response 4 after 0 of 2 transfers";
        QTest::newRow("arm reply without response")
                << twoArmReads << QList<QByteArray>{hex("05 02")} << 255 << QByteArray()
                << "reply of 2 bytes, expected at least 3";
        // 9 - 3 = 6 bytes are there where two reads need 8. The first word is complete and kept,
        // the half word is not.
        QTest::newRow("arm reply cut inside a word")
                << twoArmReads << QList<QByteArray>{hex("05 02 01 11111111 2222")} << 255
                << hex("11111111") << "reply of 9 bytes holds 6 of the 8 read bytes of its 2 reads";
        // The response says OK but the count falls short, which has to fail as well: the caller
        // would otherwise miss a word without noticing.
        QTest::newRow("arm ok with fewer transfers")
                << twoArmReads << QList<QByteArray>{hex("05 01 01 11111111")} << 255
                << hex("11111111") << "probe executed 1 of 2 transfers";
        // This reply is also too short, but the message names the wrong command byte, so that byte
        // is compared before the length.
        QTest::newRow("arm other command")
                << twoArmReads << QList<QByteArray>{hex("ff")} << 255 << QByteArray()
                << "reply to command 0x05 starts with 0xff";
        // With a limit of 10 the first packet holds the write and one read, the second packet the
        // last read. Each reply must be matched with its own packet: the first counts two
        // transfers with one word, the second one transfer with one word.
        QTest::newRow("arm one reply per packet, in order") << sent<ProtocolTransferArm>(
                [](auto &c) {
                    c.addRequest(0x05, 0x12345678);
                    c.addRequest(0x0F, 0);
                    c.addRequest(0x0F, 0);
                },
                10) << QList<QByteArray>{hex("05 02 01 11111111"), hex("05 01 01 22222222")}
                                                            << 0 << hex("11111111 22222222")
                                                            << QString();

        // A block reply has a 16-bit count and then the response, so its data starts at byte 4 and
        // not at byte 3 as for single transfers.
        QTest::newRow("block read")
                << blockReadTwo << QList<QByteArray>{hex("06 0200 01 11111111 22222222")} << 0
                << hex("11111111 22222222") << QString();
        // The count of 2 refers to words written. Taking 8 bytes for it would hand the zero
        // padding out as data.
        QTest::newRow("block write reply carries no words")
                << blockWriteTwo << QList<QByteArray>{hex("06 0200 01") + QByteArray(16, '\0')} << 0
                << QByteArray() << QString();
        QTest::newRow("block fault keeps the words read")
                << blockReadTwo << QList<QByteArray>{hex("06 0100 04 11111111")} << 255
                << hex("11111111") << "DAP response 4 after 1 of 2 words";
        QTest::newRow("block reply without response")
                << blockReadTwo << QList<QByteArray>{hex("06 0200")} << 255 << QByteArray()
                << "reply of 3 bytes, expected at least 4";
        // 8 - 4 = 4 bytes arrived where two words need 8, so the first word is kept and the status
        // is a failure.
        QTest::newRow("block count beyond the data")
                << blockReadTwo << QList<QByteArray>{hex("06 0200 01 11111111")} << 255
                << hex("11111111") << "reply of 8 bytes holds 4 of the 8 bytes of its 2 words";
        QTest::newRow("block ok with fewer words")
                << blockReadTwo << QList<QByteArray>{hex("06 0100 01 11111111")} << 255
                << hex("11111111") << "probe transferred 1 of 2 words";
        QTest::newRow("block other command")
                << blockReadTwo << QList<QByteArray>{hex("05 0200 01 11111111 22222222")} << 255
                << QByteArray() << "reply to command 0x06 starts with 0x05";

        QTest::newRow("swj ok") << sentWith<Protocol_SingleWireSequenceCmsisdap>(hex("ffff"))
                                << QList<QByteArray>{hex("12 00")} << 0 << QByteArray()
                                << QString();
        // The 255 here is the probe's own status byte 0xff, which is why no error text goes with
        // it, unlike in the next row.
        QTest::newRow("swj probe failure")
                << sentWith<Protocol_SingleWireSequenceCmsisdap>(hex("ffff"))
                << QList<QByteArray>{hex("12 ff")} << 255 << QByteArray() << QString();
        QTest::newRow("swj echo only") << sentWith<Protocol_SingleWireSequenceCmsisdap>(hex("ffff"))
                                       << QList<QByteArray>{hex("12")} << 255 << QByteArray()
                                       << "reply of 1 byte, expected at least 2";
        QTest::newRow("configure swd ok")
                << sentWith<ProtocolConfigureSwd>(uint8_t(0)) << QList<QByteArray>{hex("13 00")}
                << 0 << QByteArray() << QString();
        QTest::newRow("configure swd echo only")
                << sentWith<ProtocolConfigureSwd>(uint8_t(0)) << QList<QByteArray>{hex("13")} << 255
                << QByteArray() << "reply of 1 byte, expected at least 2";
        // The probe's status 1 is kept as 1 and is not turned into 255.
        QTest::newRow("configure jtag probe status")
                << sentWith<ProtocolConfigureJtag>(hex("04")) << QList<QByteArray>{hex("15 01")}
                << 1 << QByteArray() << QString();
        QTest::newRow("reset ok") << sentWith<ProtocolReset>(uint8_t(1))
                                  << QList<QByteArray>{hex("0a 00 00")} << 0 << QByteArray()
                                  << QString();
        QTest::newRow("reset other command")
                << sentWith<ProtocolReset>(uint8_t(1)) << QList<QByteArray>{hex("0b")} << 255
                << QByteArray() << "reply to command 0x0a starts with 0x0b";
        QTest::newRow("delay ok") << sentWith<ProtocolDelay>(uint32_t(10))
                                  << QList<QByteArray>{hex("09 00")} << 0 << QByteArray()
                                  << QString();
    }
    void replies()
    {
        QFETCH(CommandFactory, factory);
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, status);
        QFETCH(QByteArray, data);
        QFETCH(QString, error);

        const QSharedPointer<ProtocolCommand> command = factory();
        // The replies go in one after the other in the order of the packets, since nothing in them
        // names the packet they answer.
        for (const QByteArray &reply : replies)
            command->parseResponse(reply);
        QCOMPARE(command->getStatus(), status);
        QCOMPARE(command->getResponse(), data);
        QCOMPARE(command->errorString(), error);
    }

    // The first getResponse moves the collected data out, two words of 4 bytes, and the second
    // finds nothing. A caller that needs the data twice has to keep the result.
    void transfersHandTheirDataOut()
    {
        const QSharedPointer<ProtocolCommand> command = twoArmReads();
        command->parseResponse(hex("05 02 01 11111111 22222222"));
        QCOMPARE(command->getResponse().size(), 8);
        QCOMPARE(command->getResponse(), QByteArray());
    }

    void takeWordConsumesWholeWordsOnly()
    {
        // Six reads of width 1 give 6 bytes, one whole word and two bytes over.
        const QSharedPointer<ProtocolCommand> command = transfer1Reads(1, 6)();
        command->parseResponse(hex("05 0600 78563412 aabb"));
        // A start value that is not in the reply shows whether takeWord wrote to its argument.
        uint32_t word = 0xDEADBEEF;
        command->takeWord(word);
        QCOMPARE(word, 0x12345678u);
        // Two bytes are left, too few for a word: the argument keeps its old value and the bytes
        // stay available to getResponse.
        command->takeWord(word);
        QCOMPARE(word, 0x12345678u);
        QCOMPARE(command->getResponse(), hex("aabb"));
    }

    void failedBatchLeavesNoStaleReplyExpectation()
    {
        // Packets whose replies never came (the batch stopped) must not pair later replies with
        // the old packets' transfer lists.
        ProtocolTransferArm transfer;
        transfer.addRequest(0x05, 1); // write
        transfer.getPacket(1024, true, false);
        // The first packet has been taken, so the transfer is complete and this request starts a
        // new list. Read against the old packet, a write, the reply's word would not be kept.
        transfer.addRequest(0x0F, 0); // read
        transfer.getPacket(1024, true, false);
        transfer.parseResponse(hex("05 01 01 11111111"));
        QCOMPARE(transfer.getStatus(), 0);
        QCOMPARE(transfer.getResponse(), hex("11111111"));
    }

    // A batch that stopped early leaves packets of a command unanswered and the command
    // incomplete; when its creator sets it up again, the new replies must be read against the new
    // packets.
    void reusedBlockReadsItsNewReplies_data()
    {
        QTest::addColumn<bool>("firstWrites");
        QTest::addColumn<bool>("thenWrites");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("data");
        // If the stopped write were still expected, the reply would count as a write reply and its
        // two words would be lost.
        QTest::newRow("write stopped, then read")
                << true << false << hex("06 0200 01 11111111 22222222") << hex("11111111 22222222");
        // If the stopped read were still expected, 8 data bytes would be missing from this 4-byte
        // reply and the status would be a failure.
        QTest::newRow("read stopped, then write")
                << false << true << hex("06 0200 01") << QByteArray();
    }
    void reusedBlockReadsItsNewReplies()
    {
        QFETCH(bool, firstWrites);
        QFETCH(bool, thenWrites);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, data);
        // Room 14: two words per packet.
        constexpr int kMaxLength = 16;
        ProtocolTransferBlockCmsisdap block;
        if (firstWrites)
            block.setWrite(0x0D, {1, 2, 3, 4, 5, 6});
        else
            block.setRead(0x0F, 6);
        // Six words need three packets, so the command is still incomplete after the first, just
        // as when a batch stops.
        block.getPacket(kMaxLength, false, false);
        QVERIFY(!block.isComplete());

        if (thenWrites)
            block.setWrite(0x0D, {7, 8});
        else
            block.setRead(0x0F, 2);
        block.getPacket(kMaxLength, true, false);
        // Two words fit into one packet, so the command is complete only if setRead or setWrite
        // replaced the four words left over.
        QVERIFY(block.isComplete());
        block.parseResponse(reply);
        QCOMPARE(block.getStatus(), 0);
        QCOMPARE(block.getResponse(), data);
    }

    void reusedTransferReadsItsNewReplies()
    {
        // Room 8: one write per packet. The batch stops after the first packet.
        ProtocolTransferArm transfer;
        transfer.addRequest(0x05, 1);
        transfer.addRequest(0x05, 2);
        transfer.getPacket(10, false, false);
        QVERIFY(!transfer.isComplete());

        // Unlike setRead and setWrite, addRequest keeps what was not sent: the next packet carries
        // the waiting write of 2 and this read, but not the write of 1 that has already gone out.
        transfer.addRequest(0x0F, 0);
        QCOMPARE(transfer.getPacket(10, true, false), hex("05 00 02 05 02000000 0f"));
        // Two transfers with one word match the second packet. Against the first, a single write,
        // both the count and the data would be wrong.
        transfer.parseResponse(hex("05 02 01 11111111"));
        QCOMPARE(transfer.getStatus(), 0);
        QCOMPARE(transfer.getResponse(), hex("11111111"));
    }

    // A request that cannot fit the room is dropped with status 255; the probe's good reply to the
    // empty packet sent in its place must not turn that into success.
    void droppedRequestStaysFailed_data()
    {
        QTest::addColumn<CommandFactory>("factory");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("error");
        // 8 bytes, the smallest report a link accepts: room 6.
        QTest::newRow("arm write")
                << sent<ProtocolTransferArm>([](auto &c) { c.addRequest(0x05, 0x12345678); }, 8)
                << hex("05 00 01") << "transfer of 5 bytes does not fit a packet room of 6";
        // The request itself would fit, since a read adds no words to it. It is the reply that is
        // too long, with 4 bytes of header and 4 of data.
        QTest::newRow("block read")
                << sent<ProtocolTransferBlockCmsisdap>([](auto &c) { c.setRead(0x0F, 1); }, 8)
                << hex("06 0000 01") << "block word does not fit a packet room of 6";
    }
    void droppedRequestStaysFailed()
    {
        QFETCH(CommandFactory, factory);
        QFETCH(QByteArray, reply);
        QFETCH(QString, error);
        const QSharedPointer<ProtocolCommand> command = factory();
        // The reply is well formed and reports OK for zero transfers. The status and the text set
        // while packing have to outlast it.
        command->parseResponse(reply);
        QCOMPARE(command->getStatus(), 255);
        QCOMPARE(command->errorString(), error);
    }
};

QTEST_APPLESS_MAIN(TestProtocolCommandReplies)
#include "tst_protocolcommandreplies.moc"
