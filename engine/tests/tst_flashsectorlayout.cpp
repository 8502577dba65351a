// The erase sectors of the "Sectors" texts, and which of them a range takes.
#include "target/flashalgo/flashsectorlayout.h"

#include <QtTest>

using Offsets = QList<uint32_t>;

// Checks how size texts become the start offsets of sectors, how a range of addresses picks the
// sectors that start inside it, and how a start and a length are turned into such a range. Offsets
// count from the start of flash, while ranges and spans are given as absolute addresses.
class TestFlashSectorLayout : public QObject
{
    Q_OBJECT

private slots:
    void offsetsOfTheTexts_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<Offsets>("offsets");
        QTest::addColumn<QStringList>("ignored");
        // Sizes are hexadecimal, counts in brackets decimal, and a sector starts where the one
        // before it ended: four of 0x400 start at 0 to 0xC00, and the one of 0x1000 follows at
        // 0x1000.
        QTest::newRow("runs and single sectors")
                << QStringList{"400[4]", "1000"} << Offsets{0, 0x400, 0x800, 0xC00, 0x1000}
                << QStringList{};
        QTest::newRow("the simulated STM32-like part")
                << QStringList{"1000[4]", "4000", "8000"}
                << Offsets{0, 0x1000, 0x2000, 0x3000, 0x4000, 0x8000} << QStringList{};
        QTest::newRow("texts are trimmed, 0x allowed")
                << QStringList{" 0x400[2] ", "\t800"} << Offsets{0, 0x400, 0x800} << QStringList{};
        QTest::newRow("a text with | is left out")
                << QStringList{"1000|2", "400"} << Offsets{0} << QStringList{};
        // An entry left out this way takes no room, so 800[1] still starts at 0. Unlike a
        // malformed text it is not listed as ignored.
        QTest::newRow("a count below 1 is left out")
                << QStringList{"400[0]", "400[-1]", "800[1]"} << Offsets{0} << QStringList{};
        QTest::newRow("malformed texts are left out and said")
                << QStringList{"40G", "400[2", "[3]", "400[x]", "0", "400"} << Offsets{0}
                << QStringList{"40G", "400[2", "[3]", "400[x]", "0"};
        // A damaged pack must not make the engine list billions of sectors.
        QTest::newRow("a run past the address space")
                << QStringList{"80000000[1]", "1[4294967295]", "80000000[2]"} << Offsets{0}
                << QStringList{"1[4294967295]", "80000000[2]"};
        // 2 * 0x80000000 is 2^32, which is still allowed. In the row above, the first sector has
        // already taken half of the space, so both later runs would end past it.
        QTest::newRow("exactly the address space")
                << QStringList{"80000000[2]"} << Offsets{0, 0x80000000} << QStringList{};
    }
    void offsetsOfTheTexts()
    {
        QFETCH(QStringList, texts);
        QFETCH(Offsets, offsets);
        QFETCH(QStringList, ignored);
        const FlashSectorLayout layout(texts);
        QCOMPARE(layout.offsets(), offsets);
        QCOMPARE(layout.ignoredTexts(), ignored);
    }

    void oneTextSplitAtSemicolons()
    {
        const FlashSectorLayout layout
                = FlashSectorLayout::fromText(QStringLiteral("1000[4];2000"));
        QCOMPARE(layout.sectorsInRange(0x08000000, 0x08000000, 0x08004000),
                 (Offsets{0, 0x1000, 0x2000, 0x3000, 0x4000}));
        // The end is inclusive: 0x08004000 took the sector starting there, and one byte less does
        // not.
        QCOMPARE(layout.sectorsInRange(0x08000000, 0x08000000, 0x08003FFF),
                 (Offsets{0, 0x1000, 0x2000, 0x3000}));
    }

    void sectorsInRange_data()
    {
        QTest::addColumn<uint32_t>("flashBase");
        QTest::addColumn<uint32_t>("start");
        QTest::addColumn<uint32_t>("end");
        QTest::addColumn<Offsets>("offsets");
        // Layout 400[4], 1000: sectors at 0, 0x400, 0x800, 0xC00, 0x1000.
        QTest::newRow("both bounds inclusive") << 0u << 0u << 0x800u << Offsets{0, 0x400, 0x800};
        // The sector at 0 covers 0x100 but starts before the range, so it is not taken.
        QTest::newRow("sectors starting inside the range only")
                << 0u << 0x100u << 0x7FFu << Offsets{0x400};
        QTest::newRow("relative to the flash base")
                << 0x08000000u << 0x08000C00u << 0x08010000u << Offsets{0xC00, 0x1000};
        // Compared as unsigned values: a start below the flash base is a huge offset.
        QTest::newRow("start below the flash base")
                << 0x08000000u << 0x07FFFFFFu << 0x08001000u << Offsets{};
        QTest::newRow("end before start") << 0u << 0x800u << 0x400u << Offsets{};
    }
    void sectorsInRange()
    {
        QFETCH(uint32_t, flashBase);
        QFETCH(uint32_t, start);
        QFETCH(uint32_t, end);
        QFETCH(Offsets, offsets);
        const FlashSectorLayout layout(QStringList{"400[4]", "1000"});
        QCOMPARE(layout.sectorsInRange(flashBase, start, end), offsets);
    }

    void spansEndBeforeTheirLastByte_data()
    {
        QTest::addColumn<uint32_t>("start");
        QTest::addColumn<uint32_t>("length");
        QTest::addColumn<Offsets>("offsets");
        QTest::newRow("an image ending on a sector boundary keeps the next sector")
                << 0x08000000u << 0x800u << Offsets{0, 0x400};
        // The last byte is start + length - 1: 0x800 bytes end at 0x080007FF, just before the
        // sector at 0x800, and 0x801 bytes end on its first byte.
        QTest::newRow("one byte more takes it")
                << 0x08000000u << 0x801u << Offsets{0, 0x400, 0x800};
        // Length 0 needs a case of its own: start - 1 is 0x07FFFFFF, which is offset 0xFFFFFFFF
        // from the flash base, and a range up to there would take all the sectors.
        QTest::newRow("an empty image erases nothing") << 0x08000000u << 0u << Offsets{};
        // 0x08000C00 + 0xF7FFF400 is 2^32, which is 0 in 32 bits, but the last byte, 0xFFFFFFFF,
        // still fits.
        QTest::newRow("up to the end of the address space")
                << 0x08000C00u << 0xF7FFF400u << Offsets{0xC00, 0x1000};
    }
    void spansEndBeforeTheirLastByte()
    {
        QFETCH(uint32_t, start);
        QFETCH(uint32_t, length);
        QFETCH(Offsets, offsets);
        const FlashSectorLayout layout(QStringList{"400[4]", "1000"});
        QCOMPARE(layout.sectorsInSpan(0x08000000, start, length), offsets);
    }
};

QTEST_GUILESS_MAIN(TestFlashSectorLayout)
#include "tst_flashsectorlayout.moc"
