// Transfer blocks of the non-ARM ports: how a block is cut into packets for a room, what it
// expects back, how reply words are converted, and the block that could never be sent.

#include "link/protocol/protocoltransferblock.h"
#include "testbytes.h"

#include <QtTest>

namespace {

// Packet room of a 1024-byte link packet: less the lead byte and the command id.
constexpr int kUsbPacket = 1024;

template<typename T> QList<T> counting(int count)
{
    QList<T> words;
    for (int i = 0; i < count; ++i)
        words.append(T(i + 1));
    return words;
}

// The cycle counts of every packet a block is cut into.
template<typename T> QList<int> cyclesPerPacket(ProtocolTransferBlock<T> &block, int packetSize)
{
    QList<int> cycles;
    while (!block.isComplete() && cycles.size() < 100) {
        const QByteArray packet = block.getPacket(packetSize, false, false);
        cycles.append(quint8(packet.at(2)) | quint8(packet.at(3)) << 8);
    }
    return cycles;
}

} // namespace

class TestProtocolTransferBlock : public QObject
{
    Q_OBJECT
private slots:
    void writeBlockIsCutByPacketRoom_data()
    {
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<QList<int>>("cycles");
        // Room 1022: (1022 - 2 - 8) / 2 = 506 words per packet.
        QTest::newRow("1024-byte packets") << kUsbPacket << QList<int>{506, 94};
        QTest::newRow("1400-byte packets") << 1400 << QList<int>{600};
    }
    void writeBlockIsCutByPacketRoom()
    {
        QFETCH(int, packetSize);
        QFETCH(QList<int>, cycles);
        auto block = makeProtocolTransferBlock<uint16_t>(0, 600);
        block->addRequest(4, 0x21, counting<uint16_t>(600));
        QCOMPARE(cyclesPerPacket(*block, packetSize), cycles);
        QCOMPARE(block->getStatus(), 0);
    }

    void firstPacketLayout()
    {
        auto block = makeProtocolTransferBlock<uint16_t>(0, 600);
        block->addRequest(4, 0x21, counting<uint16_t>(600));
        const QByteArray packet = block->getPacket(kUsbPacket, false, false);
        QCOMPARE(packet.size(), 2 + 8 + 2 + 506 * 2);
        QCOMPARE(packet.left(16), hex("a1 06 fa01 02 01 00000000 0421 0100 0200"));
        QCOMPARE(packet.right(2), hex("fa01"));
        QCOMPARE(block->getResponseLength(), 3);
    }

    void readBlockExpectsItsWords()
    {
        auto block = makeProtocolTransferBlock<DataType24>(1, 10);
        block->addRequest(2, 0x30);
        const QByteArray packet = block->getPacket(kUsbPacket, true, false);
        QCOMPARE(packet, hex("06 0a00 03 01 00000000 0230"));
        // (1022 - 2 - 8) / 3 = 337 words a packet could bring back.
        QCOMPARE(block->getResponseLength(), 337 * 3 + 3);
        QVERIFY(block->isComplete());
    }

    void blockWithoutItems()
    {
        auto block = makeProtocolTransferBlock<uint8_t>(0, 5);
        QCOMPARE(block->getPacket(kUsbPacket, true, false), hex("06 0500 01 00 00000000"));
        QVERIFY(block->isComplete());
    }

    void replyWordsAreConverted_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("words");
        QTest::addColumn<int>("status");
        QTest::newRow("24-bit words lose bit 0 and keep 23 bits")
                << hex("06 0200 ff0000 ffffff") << hex("7f0000 ffff7f") << 0;
        QTest::newRow("reply holding fewer words than its count")
                << hex("06 0300 ff0000 020000 04") << hex("7f0000 010000") << 255;
        QTest::newRow("reply to another command") << hex("05 0100 ff0000") << QByteArray() << 255;
    }
    void replyWordsAreConverted()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, words);
        QFETCH(int, status);
        // The shift given is ignored for 24-bit words.
        auto block = makeProtocolTransferBlock<DataType24>(4, 3);
        block->addRequest(2, 0x30);
        block->getPacket(kUsbPacket, true, false);
        block->parseResponse(reply);
        QCOMPARE(block->getResponse(), words);
        QCOMPARE(block->getStatus(), status);
    }

    void wordsAreShiftedByTheBitShift()
    {
        auto block = makeProtocolTransferBlock<uint32_t>(1, 2);
        block->addRequest(2, 0x30);
        block->getPacket(kUsbPacket, true, false);
        block->parseResponse(hex("06 0200 03000000 00000080"));
        QCOMPARE(block->getResponse(), hex("01000000 00000040"));
    }

    void blockThatCanNeverBeSentFails()
    {
        // Four 32-bit write items leave no room for a cycle in a 24-byte packet.
        auto block = makeProtocolTransferBlock<uint32_t>(0, 3);
        for (int item = 0; item < 4; ++item)
            block->addRequest(4, uint8_t(item), counting<uint32_t>(3));
        block->getPacket(24, true, false);
        QVERIFY(block->isComplete());
        QCOMPARE(block->getStatus(), 255);
        QCOMPARE(block->errorString(),
                 QStringLiteral("one cycle of 4 items does not fit a packet room of 22"));
    }
};

QTEST_GUILESS_MAIN(TestProtocolTransferBlock)
#include "tst_protocoltransferblock.moc"
