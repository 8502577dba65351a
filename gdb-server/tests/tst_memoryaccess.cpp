// Memory reads through the cache against a scripted engine: which engine reads a run of GDB
// reads makes (address, length and memory kind), and the failures that reach no engine at all.

#include "fakeengine.h"
#include "target/memoryaccess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// Each row of reads() lists steps, the outcome of each read and the engine reads the whole run
// should cause. The steps are replayed on one MemoryAccess, so what one step caches is there for
// the next, and both lists are compared at the end. Data is checked against a pattern computed
// from the address, so bytes fetched from a wrong place show up. The engine is scripted with
// architecture, memory map and cores before the MemoryAccess is built on it. The failure test
// instead changes the engine's status and memory between two equal reads.
QJsonObject region(const char *type, const char *start, const char *length)
{
    return {{"type", type}, {"start", start}, {"length", length}};
}

// Two RAM banks side by side, so that a read can cross from one region into the next.
const QJsonArray kMemoryMap{
        region("flash", "0x08000000", "0x10000"), region("ram", "0x20000000", "0x1000"),
        region("ram", "0x20001000", "0x1000"), region("peripheral", "0x40000000", "0x1000"),
        region("system", "0xE0000000", "0x100000")};

// The bytes expected from memory that no test has set. Each byte depends on its own address alone,
// so it is the same whichever engine read brought it in. A length of 0 gives an empty array, which
// the "no length" row compares with.
QByteArray pattern(uint32_t address, uint32_t length)
{
    QByteArray bytes;
    for (uint32_t i = 0; i < length; ++i)
        bytes += char(FakeEngine::patternByte(address + i));
    return bytes;
}

// The core count is passed on as the length of the "Cores" array: 2 gives ["core0", "core1"].
void scriptEngine(FakeEngine &engine, int cores)
{
    engine.setArchitecture(ARM);
    engine.setMcuInfoValue(QStringLiteral("Memory map"), kMemoryMap);
    QJsonArray coreList;
    for (int i = 0; i < cores; ++i)
        coreList << QStringLiteral("core%1").arg(i);
    engine.setMcuInfoValue(QStringLiteral("Cores"), coreList);
}

} // namespace

class TestMemoryAccess : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
    void engineFailureCachesNothing();
};

void TestMemoryAccess::reads_data()
{
    // Steps: "address,length" (hex) reads; "clear" clears the cache.
    QTest::addColumn<int>("cores");
    QTest::addColumn<QStringList>("steps");
    // Per read: "ok" (the target's bytes) or the error text.
    QTest::addColumn<QStringList>("results");
    // The address needs its 0x prefix here and the length is decimal, while steps are plain hex:
    // the step "8000010,400" expects "0x8000010,1024".
    QTest::addColumn<QStringList>("engineReads"); // "address,length,kind"

    // Flash and RAM rows follow the enum's values; the peripheral and system rows spell theirs out
    // as 4 and 6, so renumbering the enum means changing those rows.
    const QString flash = QString::number(int(MemoryRegionType::Flash));
    const QString ram = QString::number(int(MemoryRegionType::Ram));
    // Four bytes are asked for and 256 fetched, so 0x8000004 already lies in the cached
    // [0x8000000, 0x8000100).
    QTest::newRow("flash reads ahead, the next read is cached")
            << 1 << QStringList{"8000000,4", "8000004,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x8000000,256," + flash};
    // 0x800fffc + 256 would pass the region's end at 0x8010000, so the read is not widened.
    QTest::newRow("flash near the region's end reads exactly")
            << 1 << QStringList{"800fffc,4"} << QStringList{"ok"}
            << QStringList{"0x800fffc,4," + flash};
    // The second read covers [0x80000fe, 0x8000102): two bytes are cached, and the engine is asked
    // from 0x8000100 on, again with read-ahead.
    QTest::newRow("a read beyond the cached run reads the rest")
            << 1 << QStringList{"8000000,4", "80000fe,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x8000000,256," + flash, "0x8000100,256," + flash};
    QTest::newRow("a long read in one engine read")
            << 1 << QStringList{"8000010,400"} << QStringList{"ok"}
            << QStringList{"0x8000010,1024," + flash};
    QTest::newRow("after clearing the cache the engine is read again")
            << 1 << QStringList{"8000000,4", "clear", "8000000,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x8000000,256," + flash, "0x8000000,256," + flash};
    QTest::newRow("ram on one core is cached")
            << 1 << QStringList{"20000000,4", "20000010,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x20000000,256," + ram};
    // The same address twice: the second engine read shows that nothing was kept, and the length
    // of 4 that nothing was read ahead.
    QTest::newRow("ram on two cores is read each time")
            << 2 << QStringList{"20000000,4", "20000000,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x20000000,4," + ram, "0x20000000,4," + ram};
    QTest::newRow("flash on two cores is cached")
            << 2 << QStringList{"8000000,4", "8000000,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x8000000,256," + flash};
    QTest::newRow("peripheral registers are read exactly, each time")
            << 1 << QStringList{"40000000,4", "40000000,4"} << QStringList{"ok", "ok"}
            << QStringList{"0x40000000,4,4", "0x40000000,4,4"};
    QTest::newRow("system space is read exactly")
            << 1 << QStringList{"e000ed00,4"} << QStringList{"ok"} << QStringList{"0xe000ed00,4,6"};
    // 0x20000ffc + 8 ends at 0x20001004. Both parts are mapped RAM, yet no single region holds the
    // whole run.
    QTest::newRow("crossing two regions")
            << 1 << QStringList{"20000ffc,8"} << QStringList{"E02"} << QStringList{};
    QTest::newRow("outside every region")
            << 1 << QStringList{"30000000,4"} << QStringList{"E02"} << QStringList{};
    // Two of the four bytes exist; the read fails as a whole instead of returning them.
    QTest::newRow("running past the region's end")
            << 1 << QStringList{"800fffe,4"} << QStringList{"E02"} << QStringList{};
    QTest::newRow("no length") << 1 << QStringList{"8000000,0"} << QStringList{"ok"}
                               << QStringList{};
}

void TestMemoryAccess::reads()
{
    QFETCH(int, cores);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, results);
    QFETCH(QStringList, engineReads);

    FakeEngine engine;
    scriptEngine(engine, cores);
    MemoryAccess access(&engine);

    // One entry per read. "clear" adds none, so a row can have more steps than results.
    QStringList seen;
    for (const QString &step : steps) {
        if (step == QLatin1String("clear")) {
            access.clearCache();
            continue;
        }
        const uint32_t address = step.section(QLatin1Char(','), 0, 0).toUInt(nullptr, 16);
        const uint32_t length = step.section(QLatin1Char(','), 1, 1).toUInt(nullptr, 16);
        const MemoryAccess::ReadResult result = access.readMemory(address, length);
        // Data and error exclude each other: a good read leaves the error empty, a failed one
        // leaves the data empty.
        if (result.ok) {
            QCOMPARE(result.data, pattern(address, length));
            QVERIFY(result.error.isEmpty());
            seen << QStringLiteral("ok");
        } else {
            QVERIFY(result.data.isEmpty());
            seen << QString::fromLatin1(result.error);
        }
    }
    QCOMPARE(seen, results);
    QStringList expectedCalls;
    for (const QString &read : engineReads) {
        const QStringList fields = read.split(QLatin1Char(','));
        // The address is parsed by its prefix and printed in decimal: "0x8000000,256" with kind k
        // becomes "ReadMemory(134217728,*,256,k)".
        expectedCalls << QStringLiteral("ReadMemory(%1,*,%2,%3)")
                                 .arg(fields.at(0).toUInt(nullptr, 0))
                                 .arg(fields.at(1), fields.at(2));
    }
    // Number and order of the calls count too; an empty list requires that the engine was not read
    // at all.
    QCOMPARE(FakeEngine::describe(engine.callsNamed(QStringLiteral("ReadMemory"))), expectedCalls);
}

void TestMemoryAccess::engineFailureCachesNothing()
{
    FakeEngine engine;
    scriptEngine(engine, 1);
    MemoryAccess access(&engine);

    // The map still allows this address, so the error comes from the engine call; the client sees
    // the same E02 as for an unmapped address.
    engine.setStatus(QStringLiteral("ReadMemory"), 90);
    const MemoryAccess::ReadResult failed = access.readMemory(0x08000000, 4);
    QVERIFY(!failed.ok);
    QCOMPARE(failed.error, QByteArray("E02"));
    QVERIFY(failed.data.isEmpty());

    // The engine now succeeds with bytes that differ from the pattern, so anything kept from the
    // failed read would show in the comparison.
    engine.setStatus(QStringLiteral("ReadMemory"), 0);
    engine.setMemory(0x08000000, QByteArray::fromHex("deadbeef"));
    QCOMPARE(access.readMemory(0x08000000, 4).data, QByteArray::fromHex("deadbeef"));
    // One failed and one good read: the second request had to go to the engine.
    QCOMPARE(engine.callsNamed(QStringLiteral("ReadMemory")).size(), 2);
}

QTEST_GUILESS_MAIN(TestMemoryAccess)
#include "tst_memoryaccess.moc"
