// Program-mode entry and exit of every entry class, end to end: the entry objects drive the
// simulated probe's power outputs, reset line and ICSP port over the network transport, and the
// simulated PIC (switched to accept every entry rule) shows where the sequence left it.

#include "link/protocol/qforgedap.h"
#include "logcapture.h"
#include "logging.h"
#include "pic/entry/progentryinterfacelow.h"
#include "pic/entry/progentryinterfacelow_1.h"
#include "pic/entry/progentryinterfacelow_2.h"
#include "pic/entry/progentryinterfacelow_3.h"
#include "pic/entry/progentryinterfacelow_5.h"
#include "pic/entry/progentryinterfacevddfirst.h"
#include "pic/entry/progentryinterfacevddfirst_2.h"
#include "pic/entry/progentryinterfacevddfirst_3.h"
#include "pic/entry/progentryinterfacevddfirst_4.h"
#include "pic/entry/progentryinterfacevddfirst_5.h"
#include "pic/entry/progentryinterfacevppfirst.h"
#include "pic/entry/progentryinterfacevppfirst_2.h"
#include "pic/entry/progentryinterfacevppfirst_3.h"
#include "picsimpart.h"
#include "statustable.h"

#include <QtTest>
#include <functional>

using Mode = SimPicIcspPort::Mode;
// Lets Mode be a test data column. It has to stand at global scope and ahead of the first
// addColumn<Mode>() or QFETCH of that type.
Q_DECLARE_METATYPE(SimPicIcspPort::Mode)
using PicTest::entry;

namespace {

// The key most entries send. Vdd-first 4 and 5 enter with this value plus one, but re-enter with
// the plain value, so the two tables differ on purpose.
constexpr quint32 kKey = 0x4D434850;
// Given to both the probe's supply and the external one, so an external row differs in who powers
// the part and not in the voltage.
constexpr float kSupplyVolts = 3.3f;
// The fixture part for every entry: the 6-bit command-set part.
const QString kPart = QStringLiteral("PIC16SIM1");

} // namespace

// Every test follows the same path: init() supplies a fresh connected part, an entry object is
// built on its device and given its channel, and the outcome is read from the part's own records.
// The tables pin status, final mode, keys and waits for each class. One sequence is also checked
// step by step, and further tests cover a bad supply and re-entry.
class TestPicProgrammingEntry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The fixture packs leave out keys the PIC8 roads do not read; their warnings stay off.
        QLoggingCategory::setFilterRules(QString::fromLatin1(kEngineLoggingRules));
    }
    // Runs before each data row, so supply settings and injected failures do not carry over to the
    // next one.
    void init()
    {
        m_part = std::make_unique<PicSimPart>();
        QString error;
        QVERIFY2(m_part->start(kPart, &error), qPrintable(error));
        // One fixture part serves all the entry classes, which is possible only while it accepts
        // every entry rule.
        m_part->port().setEntryRules(SimPicPartConfig::Permissive);
        QCOMPARE(m_part->channel().connect(TargetProtocol::PortIcsp), 0);
        // Comes last, so that the waits, events and requests compared later begin with the entry
        // under test and not with the connection.
        m_part->clearRecords();
    }
    void cleanup() { m_part.reset(); }

    void enterAndExit_data()
    {
        QTest::addColumn<EntryFactory>("factory");
        QTest::addColumn<bool>("external");
        QTest::addColumn<int>("status");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<QList<quint32>>("keys");
        QTest::addColumn<QList<int>>("delays");

        // One line describes both ways of powering the part. The keys are shared by the two, while
        // the waits are listed separately because an external supply removes the power cycle.
        struct Row
        {
            const char *name;
            EntryFactory factory;
            QList<quint32> keys;
            QList<int> probeDelays;
            QList<int> externalDelays;
        };
        // Labels do not follow the class suffixes: "low 2" is ProgEntryInterfaceLow, and "low 4"
        // further down is ProgEntryInterfaceLow_2. The external lists are the probe lists without
        // the waits for switching the supply. For low 2, 10 50 200 1 shrinks to 10 1; for
        // vdd-first 1 just the 50 goes. The vpp-first lists are empty because those entries are
        // refused before their first wait.
        const QList<Row> rows = {
                {"low 2", entry<ProgEntryInterfaceLow>(), {kKey}, {10, 50, 200, 1}, {10, 1}},
                {"low 1", entry<ProgEntryInterfaceLow_1>(), {kKey}, {10, 50, 200, 1}, {10, 1}},
                {"low 3",
                 entry<ProgEntryInterfaceLow_3>(),
                 {kKey},
                 {10, 50, 200, 30, 2, 2, 1},
                 {10, 30, 2, 2, 1}},
                {"low 5",
                 entry<ProgEntryInterfaceLow_5>(),
                 {kKey},
                 {10, 50, 200, 30, 2, 2, 1},
                 {10, 30, 2, 2, 1}},
                {"vdd-first 1",
                 entry<ProgEntryInterfaceVddFirst>(),
                 {},
                 {10, 50, 1, 1},
                 {10, 1, 1}},
                {"vdd-first 2",
                 entry<ProgEntryInterfaceVddFirst_2>(),
                 {kKey},
                 {10, 50, 1, 1},
                 {10, 1, 1}},
                {"vdd-first 3",
                 entry<ProgEntryInterfaceVddFirst_3>(),
                 {},
                 {10, 50, 1, 5, 1, 5},
                 {10, 1, 5, 1, 5}},
                {"vdd-first 4",
                 entry<ProgEntryInterfaceVddFirst_4>(),
                 {kKey + 1},
                 {10, 50, 50, 30, 2, 2, 1},
                 {10, 30, 2, 2, 1}},
                {"vdd-first 5",
                 entry<ProgEntryInterfaceVddFirst_5>(),
                 {kKey + 1},
                 {10, 50, 50, 30, 2, 2, 1},
                 {10, 30, 2, 2, 1}},
                {"vpp-first 1", entry<ProgEntryInterfaceVppFirst>(), {}, {10, 50, 50, 50}, {}},
                {"vpp-first 2",
                 entry<ProgEntryInterfaceVppFirst_2>(),
                 {kKey},
                 {10, 50, 50, 50},
                 {}},
                {"vpp-first 3",
                 entry<ProgEntryInterfaceVppFirst_3>(),
                 {},
                 {10, 50, 1, 1, 1, 1, 50, 50},
                 {}},
        };
        for (const Row &row : rows) {
            QTest::addRow("%s, probe-powered", row.name)
                    << row.factory << false << 0 << Mode::Program << row.keys << row.probeDelays;
            // Raising Vpp ahead of the supply requires control over that supply, so with external
            // power these entries are refused: the part keeps running, and no key is sent. The
            // other classes in the list still reach program mode with the same keys as before.
            const bool vppFirst = QByteArray(row.name).startsWith("vpp-first");
            QTest::addRow("%s, external supply", row.name)
                    << row.factory << true << (vppFirst ? int(Status::PowerSuppliedExternally) : 0)
                    << (vppFirst ? Mode::Run : Mode::Program)
                    << (vppFirst ? QList<quint32>() : row.keys) << row.externalDelays;
        }
        // Low-voltage type 4 sends no key: a probe-powered part enters as it is released after
        // power-up; an externally powered one is left held in reset.
        QTest::addRow("low 4, probe-powered")
                << entry<ProgEntryInterfaceLow_2>() << false << 0 << Mode::Program
                << QList<quint32>() << QList<int>{10, 50, 200, 200};
        QTest::addRow("low 4, external supply")
                << entry<ProgEntryInterfaceLow_2>() << true << 0 << Mode::Reset << QList<quint32>()
                << QList<int>{10};
    }
    void enterAndExit()
    {
        QFETCH(EntryFactory, factory);
        QFETCH(bool, external);
        QFETCH(int, status);
        QFETCH(Mode, mode);
        QFETCH(QList<quint32>, keys);
        QFETCH(QList<int>, delays);
        // The probe's own supply is switched off before the external one is applied, leaving the
        // part with a single source.
        if (external) {
            m_part->port().setSupply(false, kSupplyVolts);
            m_part->port().setExternalSupply(true, kSupplyVolts);
        }
        // The factory hands over a new object, which the unique_ptr owns. It works on the device
        // and channel of m_part, and is destroyed at the end of the test, before cleanup() drops
        // the part.
        std::unique_ptr<ProgrammingEntryInterface> entry(factory(&m_part->device()));
        entry->setProtocol(&m_part->channel());

        QCOMPARE(entry->enter(), status);
        QCOMPARE(m_part->port().mode(), mode);
        QCOMPARE(m_part->port().keys(), keys);
        // Compared before exit() is called, so waits made on the way out cannot mix with those of
        // the entry.
        QCOMPARE(m_part->delays(), delays);
        // The status alone would not show when the refusal came; the event list proves that Vpp
        // was never raised.
        if (status == int(Status::PowerSuppliedExternally))
            QVERIFY(!m_part->port().events().contains(QStringLiteral("vpp on")));

        // Called after a refused entry as well, and must succeed there too.
        QCOMPARE(entry->exit(), 0);
        QVERIFY(!m_part->port().isVppOn());
        // Level 0 is the released line and 1 the held one, as the event log in the next test
        // shows.
        QCOMPARE(m_part->port().resetLevel(), quint8(0));
        // Leaving program mode keeps a probe-powered part powered, and does not switch the probe's
        // supply on against an external one.
        QCOMPARE(m_part->port().isSupplyOn(), !external);
        QVERIFY(m_part->port().mode() != Mode::Program);
    }

    // The whole of one sequence, as the part saw it, with the waits in between.
    void vddFirst4EventLog()
    {
        ProgEntryInterfaceVddFirst_4 entry(&m_part->device());
        entry.setProtocol(&m_part->channel());
        QCOMPARE(entry.enter(), 0);
        // The waits are those of the "vdd-first 4" row, 10 50 50 30 2 2 1, here tied to the steps
        // they follow. Program mode appears three times because the permissive part accepts each
        // rule as it is met: the release after power-up, the key while reset is held, and the
        // release after the key. The key is kKey + 1, written in hexadecimal.
        const QStringList expected = {
                QStringLiteral("reset 1"),
                QStringLiteral("mode reset"),
                QStringLiteral("(wait 10 ms)"),
                QStringLiteral("supply off"),
                QStringLiteral("mode off"),
                QStringLiteral("(wait 50 ms)"),
                QStringLiteral("supply on"),
                QStringLiteral("mode reset"),
                QStringLiteral("(wait 50 ms)"),
                QStringLiteral("reset 0"),
                QStringLiteral("mode program (release-after-power-up)"),
                QStringLiteral("(wait 30 ms)"),
                QStringLiteral("reset 1"),
                QStringLiteral("mode reset (reset held)"),
                QStringLiteral("(wait 2 ms)"),
                QStringLiteral("configure 0 32 20 7 1 0"),
                QStringLiteral("key 4d434851"),
                QStringLiteral("mode program (key-while-held)"),
                QStringLiteral("(wait 2 ms)"),
                QStringLiteral("reset 0"),
                QStringLiteral("mode run (reset released)"),
                QStringLiteral("mode program (key-then-release)"),
                QStringLiteral("(wait 1 ms)"),
        };
        // The complete list is compared, so a step that is moved, added or dropped fails even if
        // the part would still end up in program mode.
        QCOMPARE(m_part->timeline(), expected);
    }

    void badSupplyStopsBeforeAnyOutput_data()
    {
        QTest::addColumn<float>("volts");
        QTest::addColumn<bool>("readingFails");
        QTest::addColumn<int>("status");
        QTest::newRow("above the operating range")
                << 6.0f << false << int(Status::WrongTargetVoltage);
        QTest::newRow("below the operating range")
                << 1.2f << false << int(Status::WrongTargetVoltage);
        // 3.3 V is a level the other tests enter with, so this row can fail only through the
        // reading itself.
        QTest::newRow("reading fails") << 3.3f << true << int(Status::PowerVccReadingsFailed);
    }
    void badSupplyStopsBeforeAnyOutput()
    {
        QFETCH(float, volts);
        QFETCH(bool, readingFails);
        QFETCH(int, status);
        m_part->port().setSupply(true, volts);
        m_part->port().setReadingFails(readingFails);
        // Clears the records after the supply has been set up, so the empty lists below speak for
        // enter() and exit() alone.
        m_part->clearRecords();
        ProgEntryInterfaceVppFirst entry(&m_part->device());
        entry.setProtocol(&m_part->channel());
        QCOMPARE(entry.enter(), status);
        // The supply reading is the only request: no output, reset line or key moved.
        QCOMPARE(m_part->port().events(), QStringList());
        // The supply reading is not counted among the adapter requests, which is why this list is
        // empty although the voltage was measured.
        QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
        // After an entry that never started, exit() has nothing to undo: it reports success and
        // moves no line.
        QCOMPARE(entry.exit(), 0);
        QCOMPARE(m_part->port().events(), QStringList());
    }

    void reentry_data()
    {
        QTest::addColumn<EntryFactory>("factory");
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<quint32>>("keys");
        QTest::newRow("vdd-first 3")
                << entry<ProgEntryInterfaceVddFirst_3>() << 0 << QList<quint32>();
        // Re-entry sends kKey itself, unlike enter() of the same class, which sends kKey + 1.
        QTest::newRow("vdd-first 4")
                << entry<ProgEntryInterfaceVddFirst_4>() << 0 << QList<quint32>{kKey};
        QTest::newRow("vdd-first 5")
                << entry<ProgEntryInterfaceVddFirst_5>() << 0 << QList<quint32>{kKey};
        // Two classes without a re-entry sequence stand for the refused case.
        QTest::newRow("low 2") << entry<ProgEntryInterfaceLow>() << int(Status::NotImplemented)
                               << QList<quint32>();
        QTest::newRow("vpp-first 1") << entry<ProgEntryInterfaceVppFirst>()
                                     << int(Status::NotImplemented) << QList<quint32>();
    }
    void reentry()
    {
        QFETCH(EntryFactory, factory);
        QFETCH(int, status);
        QFETCH(QList<quint32>, keys);
        std::unique_ptr<ProgrammingEntryInterface> entry(factory(&m_part->device()));
        entry->setProtocol(&m_part->channel());
        // Called without a preceding enter(), so the keys recorded are those of the re-entry
        // alone.
        QCOMPARE(entry->reenterProgrammingMode(), status);
        QCOMPARE(m_part->port().keys(), keys);
        // A class that does not implement re-entry must say so before any request reaches the
        // probe.
        if (status != 0)
            QCOMPARE(m_part->adapterRequests(), QList<QByteArray>());
    }

private:
    // Owns the device and channel the entry objects point to, so it has to outlive each of them.
    std::unique_ptr<PicSimPart> m_part;
};

// Runs the tests under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestPicProgrammingEntry)
#include "tst_picprogrammingentry.moc"
