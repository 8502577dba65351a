// The sectors the RISC-V algorithm runner erases for a range, from the one "Sectors" text of a
// RISC-V pack: runs separated by ';', both bounds of the range inclusive.
#include "riscv/target/ramalgorithminterface.h"

#include <QtTest>

class TestRamAlgorithmSectors : public QObject
{
    Q_OBJECT

private slots:
    void sectorsOfARange_data()
    {
        QTest::addColumn<QString>("sectors");
        QTest::addColumn<uint32_t>("start");
        QTest::addColumn<uint32_t>("end");
        QTest::addColumn<QList<uint32_t>>("offsets");
        constexpr uint32_t base = 0x08000000;
        const QList<uint32_t> five{0x0, 0x1000, 0x2000, 0x3000, 0x4000};
        QTest::newRow("an offset equal to end is included")
                << "1000[4];2000" << base << base + 0x4000 << five;
        QTest::newRow("one byte less drops it")
                << "1000[4];2000" << base << base + 0x3FFF << five.mid(0, 4);
        QTest::newRow("from the middle") << "1000[4];2000" << base + 0x1800 << base + 0x5000
                                         << QList<uint32_t>{0x2000, 0x3000, 0x4000};
        QTest::newRow("blanks and empty parts") << " 400[2] ;;1000; " << base << base + 0x1000
                                                << QList<uint32_t>{0x0, 0x400, 0x800};
        QTest::newRow("'|' and a count of 0 are skipped")
                << "1000|2;400[0];400[2]" << base << base + 0x400 << QList<uint32_t>{0x0, 0x400};
        // Compared as unsigned offsets from the flash start: below it is far above.
        QTest::newRow("a start below the flash")
                << "1000[4]" << base - 0x1000 << base + 0x4000 << QList<uint32_t>{};
        QTest::newRow("no text") << "" << base << base + 0x4000 << QList<uint32_t>{};
    }
    void sectorsOfARange()
    {
        QFETCH(QString, sectors);
        QFETCH(uint32_t, start);
        QFETCH(uint32_t, end);
        QFETCH(QList<uint32_t>, offsets);
        RiscvTargetDescription description;
        description.flashStart = 0x08000000;
        description.sectors = sectors;
        const RamAlgorithmInterface runner(nullptr, description);
        QCOMPARE(runner.parseSectors(start, end), offsets);
    }
};

QTEST_GUILESS_MAIN(TestRamAlgorithmSectors)
#include "tst_ramalgorithmsectors.moc"
