/*
 * Checks which percentages a ProgressUpdater emits while units of work are added. Each table row
 * builds an updater, collects its signal into a list, calls reset with the total and then feeds
 * the additions. The listener has to be connected before reset, because reset itself emits the
 * leading 0. A second test resets an updater halfway through.
 */
#include "progressupdater.h"

#include <QtTest>

using Emissions = QList<int>;

class TestProgressUpdater : public QObject
{
    Q_OBJECT
private slots:
    void emissions_data()
    {
        QTest::addColumn<int>("steps");
        QTest::addColumn<int>("total");
        QTest::addColumn<QList<int>>("additions");
        QTest::addColumn<Emissions>("expected");

        QTest::newRow("eight even steps")
                << 8 << 800 << QList<int>(8, 100) << Emissions{0, 12, 25, 37, 50, 62, 75, 87, 100};
        QTest::newRow("fewer units than steps")
                << 8 << 5 << QList<int>{1, 1, 1, 1, 1} << Emissions{0, 100};
        QTest::newRow("empty operation") << 8 << 0 << QList<int>{1, 5, 100} << Emissions{0};
        // A call emits at most one step. The first addition passes all eight thresholds, yet the
        // three calls give just 12, 25 and 37.
        QTest::newRow("one call passes every threshold, later calls catch up")
                << 8 << 800 << QList<int>{800, 0, 0} << Emissions{0, 12, 25, 37};
        // 10 / 8 is cut to steps of one unit, or 10 percent. The eleventh call repeats 100 instead
        // of giving 110.
        QTest::newRow("more done than the total, never above 100")
                << 8 << 10 << QList<int>{20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                << Emissions{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 100};
        QTest::newRow("step count 0 taken as 1")
                << 0 << 10 << QList<int>{5, 5} << Emissions{0, 100};
    }
    void emissions()
    {
        QFETCH(int, steps);
        QFETCH(int, total);
        QFETCH(QList<int>, additions);
        QFETCH(Emissions, expected);

        ProgressUpdater updater(steps);
        Emissions seen;
        connect(&updater, &ProgressUpdater::signalUpdateProgress, this,
                [&seen](int percent) { seen << percent; });
        updater.reset(total);
        for (int n : additions)
            updater.addProgress(n);
        QCOMPARE(seen, expected);
    }

    void resetStartsOver()
    {
        ProgressUpdater updater(4);
        QSignalSpy spy(&updater, &ProgressUpdater::signalUpdateProgress);
        updater.reset(4);
        updater.addProgress(3);
        // Three of four units were done but only 25 was emitted; the reset drops that backlog, so
        // 2 of 8 gives 25 again.
        updater.reset(8);
        updater.addProgress(2);
        const Emissions expected{0, 25, 0, 25};
        Emissions seen;
        for (const auto &args : spy)
            seen << args.at(0).toInt();
        QCOMPARE(seen, expected);
    }
};

QTEST_APPLESS_MAIN(TestProgressUpdater)
#include "tst_progressupdater.moc"
