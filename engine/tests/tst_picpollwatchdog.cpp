// The watchdog that bounds a poll of a PIC24's NVMCON: a read showing the expected value with WR
// clear ends the poll at once, WR still set or a failed exchange does not, a part that never
// finishes ends with 71 and one "TIMEOUT!!" line; every poll arms its own thread and timer and
// leaves neither behind. Built a second time without an application object, as a host program
// calls the flat functions: the time-out must come and the thread and the timer must go all the
// same.

#include "pic/common/picpollwatchdog.h"

#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <stdexcept>

namespace {

std::atomic<int> g_timeoutLines{0};
QtMessageHandler g_previousHandler = nullptr;

void countTimeouts(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == QLatin1String("TIMEOUT!!"))
        ++g_timeoutLines;
    else if (g_previousHandler)
        g_previousHandler(type, context, message);
}

struct Read
{
    int status;
    uint16_t value;
};

// Answers the listed reads in turn (the last one for ever) and keeps hold of the armed
// watchdog's objects, as weak pointers, to see them go.
struct Part
{
    explicit Part(PicPollWatchdog &watchdog, QList<Read> reads)
        : watchdog(watchdog)
        , reads(std::move(reads))
    {
    }
    int operator()(uint16_t &value)
    {
        if (!thread) {
            thread = watchdog.thread();
            timer = watchdog.timer();
        }
        const Read read = reads.at(qMin(count, int(reads.size()) - 1));
        ++count;
        value = read.value;
        return read.status;
    }
    PicPollWatchdog &watchdog;
    QList<Read> reads;
    int count = 0;
    QPointer<QThread> thread;
    QPointer<QTimer> timer;
};

} // namespace

Q_DECLARE_METATYPE(QList<Read>)

class TestPicPollWatchdog : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_timeoutLines = 0;
        g_previousHandler = qInstallMessageHandler(countTimeouts);
    }
    void cleanup() { qInstallMessageHandler(g_previousHandler); }

    void applicationObject()
    {
#ifdef BRISKTAP_TEST_WITHOUT_APPLICATION
        QVERIFY(QCoreApplication::instance() == nullptr);
#else
        QVERIFY(QCoreApplication::instance() != nullptr);
#endif
    }

    void endsOnTheExpectedValue_data()
    {
        QTest::addColumn<QList<Read>>("reads");
        QTest::addColumn<int>("polls");
        QTest::newRow("first pass") << QList<Read>{{0, 0x4002}} << 1;
        QTest::newRow("WR still set") << QList<Read>{{0, 0xC002}, {0, 0xC002}, {0, 0x4002}} << 3;
        QTest::newRow("failed exchange repeated")
                << QList<Read>{{1, 0x4002}, {0, 0x4003}, {0, 0x4002}} << 3;
    }
    // The default limit is far off: the poll ends by the match, the watchdog's thread and timer
    // are gone when it returns, and nothing is logged.
    void endsOnTheExpectedValue()
    {
        QFETCH(QList<Read>, reads);
        QFETCH(int, polls);
        PicPollWatchdog watchdog;
        QCOMPARE(watchdog.limit(), 1000);
        Part part(watchdog, reads);
        QCOMPARE(watchdog.waitForValue(0x4002, std::ref(part)), 0);
        QCOMPARE(part.count, polls);
        QVERIFY(part.thread.isNull());
        QVERIFY(part.timer.isNull());
        QVERIFY(!watchdog.thread());
        QVERIFY(!watchdog.timedOut());
        QCOMPARE(g_timeoutLines.load(), 0);
    }

    // NVMCON keeps WR set: 71 after the limit, one "TIMEOUT!!", watchdog released.
    void timesOutWhileBusy()
    {
        PicPollWatchdog watchdog(200);
        Part part(watchdog, {{0, 0xC00E}});
        QCOMPARE(watchdog.waitForValue(0x400E, std::ref(part)), PicPollWatchdog::kTimedOut);
        QVERIFY(watchdog.timedOut());
        QVERIFY(part.count > 0);
        QVERIFY(part.thread.isNull());
        QVERIFY(part.timer.isNull());
        QCOMPARE(g_timeoutLines.load(), 1);
    }

    // Two polls in a row: each arms a thread and a timer of its own and releases both; the
    // first poll's time-out does not end the second, since arming clears the flag.
    void eachPollArmsItsOwnWatchdog()
    {
        PicPollWatchdog watchdog(200);
        Part stuck(watchdog, {{0, 0xC003}});
        QCOMPARE(watchdog.waitForValue(0x4003, std::ref(stuck)), PicPollWatchdog::kTimedOut);
        Part done(watchdog, {{0, 0xC003}, {0, 0x4003}});
        QCOMPARE(watchdog.waitForValue(0x4003, std::ref(done)), 0);
        QCOMPARE(done.count, 2);
        QVERIFY(stuck.thread.isNull() && done.thread.isNull());
        QVERIFY(stuck.timer.isNull() && done.timer.isNull());
        QVERIFY(!watchdog.timedOut());
        QCOMPARE(g_timeoutLines.load(), 1);
    }

    // A read that throws still leaves no watchdog behind.
    void releasedWhenTheReadThrows()
    {
        PicPollWatchdog watchdog;
        QPointer<QThread> thread;
        const auto throwing = [&](uint16_t &) -> int {
            thread = watchdog.thread();
            throw std::runtime_error("link lost");
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, watchdog.waitForValue(0x4002, throwing));
        QVERIFY(thread.isNull());
        QVERIFY(!watchdog.thread());
    }
};

#ifdef BRISKTAP_TEST_WITHOUT_APPLICATION
QTEST_APPLESS_MAIN(TestPicPollWatchdog)
#else
QTEST_GUILESS_MAIN(TestPicPollWatchdog)
#endif
#include "tst_picpollwatchdog.moc"
