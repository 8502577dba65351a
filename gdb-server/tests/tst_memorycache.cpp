// The read cache as a sorted set of byte blocks: inserts merge what overlaps or touches, newer
// bytes replace older ones, and a read answers the cached run from its address on.

#include "target/memorycache.h"

#include <QtTest>

namespace {

// Insert number i (counting from 1) fills its bytes with i * 0x11.
QByteArray fill(int count, int insert)
{
    // The repeated hex digit tells which insert a byte came from: insert 3 shows as 33 in the
    // dumps. A count of 0 gives an empty array.
    return QByteArray(count, char(insert * 0x11));
}

} // namespace

// insert() looks at the block list itself, read() at what a lookup returns from two fixed blocks.
class TestMemoryCache : public QObject
{
    Q_OBJECT

private slots:
    void insert_data();
    void insert();
    void read_data();
    void read();
};

void TestMemoryCache::insert_data()
{
    // Inserts as "address,length" (hex); blocks as "address:bytes" (hex).
    QTest::addColumn<QStringList>("inserts");
    // Blocks are expected in ascending address order, whatever the order of the inserts.
    QTest::addColumn<QStringList>("blocks");

    // The first block ends at 0x110, exclusive, where the second starts: no byte is shared, yet
    // one block of 32 bytes results.
    QTest::newRow("touching blocks join")
            << QStringList{"100,10", "110,10"}
            << QStringList{"100:" + (fill(16, 1) + fill(16, 2)).toHex()};
    // The third insert covers [0x108, 0x128), leaving 8 bytes of the first block and 8 of the
    // second around its own 32.
    QTest::newRow("a bridge joins both neighbours, newest bytes win")
            << QStringList{"100,10", "120,10", "108,20"}
            << QStringList{"100:" + (fill(8, 1) + fill(32, 3) + fill(8, 2)).toHex()};
    QTest::newRow("a gap keeps blocks apart")
            << QStringList{"200,10", "100,10"}
            << QStringList{"100:" + fill(16, 2).toHex(), "200:" + fill(16, 1).toHex()};
    QTest::newRow("inside a block")
            << QStringList{"100,20", "108,4"}
            << QStringList{"100:" + (fill(8, 1) + fill(4, 2) + fill(20, 1)).toHex()};
    // [0xf0, 0x130) covers all three earlier blocks, so none of their bytes remain.
    QTest::newRow("over several blocks") << QStringList{"100,4", "108,4", "110,4", "f0,40"}
                                         << QStringList{"f0:" + fill(64, 4).toHex()};
    // The first block ends at 0x100000000, which does not fit in 32 bits; an end that wrapped to 0
    // would break the ordering and the join.
    QTest::newRow("up to the top of the address space")
            << QStringList{"fffffff0,10", "ffffffe0,10"}
            << QStringList{"ffffffe0:" + (fill(16, 2) + fill(16, 1)).toHex()};
    QTest::newRow("nothing for no bytes") << QStringList{"100,0"} << QStringList{};
}

void TestMemoryCache::insert()
{
    QFETCH(QStringList, inserts);
    QFETCH(QStringList, blocks);

    MemoryCache cache;
    int number = 0;
    for (const QString &entry : inserts) {
        const QStringList fields = entry.split(QLatin1Char(','));
        // The counter is raised before fill() gets it, so the first insert is number 1.
        cache.insert(fields.at(0).toUInt(nullptr, 16),
                     fill(fields.at(1).toInt(nullptr, 16), ++number));
    }
    QStringList seen;
    for (const MemoryCache::Block &block : cache.blocks())
        seen << QString::number(block.address, 16) + QLatin1Char(':')
                        + QString::fromLatin1(block.data.toHex());
    QCOMPARE(seen, blocks);
}

void TestMemoryCache::read_data()
{
    QTest::addColumn<uint>("address");
    QTest::addColumn<uint>("length");
    QTest::addColumn<QByteArray>("bytes");

    // Cached: [0x100, 0x110) of 0x11 and [0x120, 0x130) of 0x22.
    QTest::newRow("within a block") << 0x104u << 4u << fill(4, 1);
    // The read asks for 0x20 bytes and gets the 4 up to 0x110: an answer may be shorter than the
    // request.
    QTest::newRow("up to the block's end") << 0x10Cu << 0x20u << fill(4, 1);
    // 0x110 is the first block's exclusive end, so it is not cached.
    QTest::newRow("in a gap") << 0x110u << 4u << QByteArray();
    // [0xF0, 0x110) overlaps the first block, but its first byte is missing, so nothing is
    // returned rather than bytes from a later address.
    QTest::newRow("before every block") << 0xF0u << 0x20u << QByteArray();
    QTest::newRow("the second block") << 0x120u << 0x10u << fill(16, 2);
    QTest::newRow("after every block") << 0x130u << 4u << QByteArray();
    QTest::newRow("no length") << 0x100u << 0u << QByteArray();
}

void TestMemoryCache::read()
{
    QFETCH(uint, address);
    QFETCH(uint, length);
    QFETCH(QByteArray, bytes);

    MemoryCache cache;
    // The higher block goes in first, so the lookups do not depend on inserts arriving in address
    // order.
    cache.insert(0x120, fill(16, 2));
    cache.insert(0x100, fill(16, 1));
    QCOMPARE(cache.read(address, length), bytes);
    // The same read after clear() finds nothing, whatever the row expected before.
    cache.clear();
    QCOMPARE(cache.read(address, length), QByteArray());
}

QTEST_GUILESS_MAIN(TestMemoryCache)
#include "tst_memorycache.moc"
