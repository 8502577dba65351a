// The debug test page end to end: the real engine with the STM32-like MCU chosen, and a simulated
// probe on 127.0.0.2 with that part behind it. The page's writes and reads reach the part's RAM.

#include "advancedbreakpointswidget.h"
#include "mcufixtures.h"
#include "suitesimulatedarm.h"
#include "targetdebugtestwidget.h"
#include "testwaits.h"
#include "utilslogger.h"

#include <QLineEdit>
#include <QToolButton>

namespace {
constexpr quint32 kRam = 0x20000000;
} // namespace

class TestDebugTestPageSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SuiteSimulatedArm sim;
    std::unique_ptr<Halvane> engine;
    TargetDebugTestWidget *page = nullptr;

    void click(const QString &name) { page->findChild<QToolButton *>("toolButton_" + name)->click(); }
    void enter(const QString &field, const QString &text)
    {
        page->findChild<QLineEdit *>("lineEdit_" + field)->setText(text);
    }
    QStringList log() const
    {
        return page->findChild<UtilsLogger *>("logger")->getLoggerData().split('\n');
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sim.start("simstm32", &error), qPrintable(error));
        engine = McuFixtures::makeEngine(dir);
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        QCOMPARE(engine->CreateTarget(McuFixtures::kArm), 0);
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [] {});
        page = new TargetDebugTestWidget(nullptr);
        page->show();
    }

    void cleanupTestCase()
    {
        delete page;
        SuiteEngineLink::replace({}, {});
        engine.reset();
    }

    void writeThenReadTheRam()
    {
        click("connect");
        QVERIFY2(page->isConnected(), qPrintable(log().join(" | ")));
        enter("write_address", QString::number(kRam, 16));
        enter("write_value", "48,69,,A");
        click("write_mem");
        QCOMPARE(sim.memory(kRam, 4), QByteArray("Hi\0\n", 4));

        enter("read_address", QString::number(kRam, 16));
        enter("read_size", "4");
        click("read_mem");
        QCOMPARE(log().mid(0, 5), QStringList({"Connected", "Write OK!",
                                                "Read 4 bytes at (20000000) :",
                                                "0x48 0x69 0x0 0xA ", ""}));
    }

    // A refused write leaves the part's memory as it was.
    void refusedWriteWritesNothing()
    {
        enter("write_address", QString::number(kRam + 8, 16));
        enter("write_value", "1FF");
        const QByteArray before = sim.memory(kRam + 8, 2);
        click("write_mem");
        QCOMPARE(sim.memory(kRam + 8, 2), before);
        QCOMPARE(log().at(log().size() - 3), QStringLiteral("Write Failed!"));
    }

    // Hiding the page closes its debug link on the probe.
    void hidingClosesTheLink()
    {
        const int open = int(sim.probe->core().openLinks().size());
        page->hide();
        QVERIFY(!page->isConnected());
        QVERIFY(log().contains(QStringLiteral("Disconnected")));
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.probe->core().openLinks().size()), open - 1,
                                  TestWaits::kAnswerMs);
    }
};

SUITE_TEST_MAIN(TestDebugTestPageSimulatedProbe)
#include "tst_debugtestpagesimulatedprobe.moc"
