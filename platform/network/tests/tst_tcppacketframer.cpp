/*
 * Checks, from two tables of rows, how packets are put on a TCP byte stream and found again in it.
 * On the wire a packet follows its length, which is two bytes with the low byte first. The frame
 * rows compare one packet with its exact wire bytes, and the split rows feed a framer the stream
 * in chunks and compare the packets it gives back, in order. Chunk borders carry no meaning, so
 * the framer has to keep an unfinished packet from one append to the next.
 */
#include "tcppacketframer.h"

#include <QtTest>

class TestTcpPacketFramer : public QObject
{
    Q_OBJECT
private slots:
    void frame_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<QByteArray>("framed");

        // Nine bytes, so the prefix is 09 00.
        QTest::newRow("control request") << QByteArray::fromHex("a00101000f00000045")
                                         << QByteArray::fromHex("0900a00101000f00000045");
        QTest::newRow("empty") << QByteArray() << QByteArray::fromHex("0000");
        // 1400 is 0x0578, which goes out as 78 05.
        QTest::newRow("1400 bytes") << QByteArray(1400, '\x5a')
                                    << QByteArray::fromHex("7805") + QByteArray(1400, '\x5a');
        QTest::newRow("largest") << QByteArray(0xFFFF, '\x01')
                                 << QByteArray::fromHex("ffff") + QByteArray(0xFFFF, '\x01');
        // 0x10000 does not fit the two-byte length. The result is empty, which differs from the 00
        // 00 of an empty packet.
        QTest::newRow("too long") << QByteArray(0x10000, '\x01') << QByteArray();
    }
    void frame()
    {
        QFETCH(QByteArray, packet);
        QFETCH(QByteArray, framed);
        QCOMPARE(TcpPacketFramer::frame(packet), framed);
    }

    void split_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QList<QByteArray>>("packets");

        const QByteArray a = QByteArray::fromHex("0300a10102");
        const QByteArray b = QByteArray::fromHex("0100ff");
        QTest::newRow("two packets in one segment")
                << QList<QByteArray>{a + b} << QList<QByteArray>{"\xa1\x01\x02", "\xff"};
        QList<QByteArray> bytes;
        for (char c : a + b)
            bytes.append(QByteArray(1, c));
        QTest::newRow("byte by byte") << bytes << QList<QByteArray>{"\xa1\x01\x02", "\xff"};
        // The last chunk ends with the first length byte of b, so only a comes out.
        QTest::newRow("length split from its packet")
                << QList<QByteArray>{a.left(1), a.mid(1, 1), a.mid(2) + b.left(1)}
                << QList<QByteArray>{"\xa1\x01\x02"};
        QTest::newRow("empty packet between two")
                << QList<QByteArray>{b + QByteArray::fromHex("0000") + b}
                << QList<QByteArray>{"\xff", "", "\xff"};
        QTest::newRow("incomplete packet held back")
                << QList<QByteArray>{QByteArray::fromHex("0500a1a2")} << QList<QByteArray>{};
    }
    void split()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QList<QByteArray>, packets);

        TcpPacketFramer framer;
        QList<QByteArray> seen;
        for (const QByteArray &chunk : chunks) {
            framer.append(chunk);
            // One chunk may complete several packets or none, so the framer is drained before the
            // next chunk goes in.
            while (framer.hasPacket())
                seen.append(framer.takePacket());
        }
        QCOMPARE(seen, packets);
    }
};

QTEST_APPLESS_MAIN(TestTcpPacketFramer)
#include "tst_tcppacketframer.moc"
