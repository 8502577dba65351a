// The debug test page end to end: the real engine with the STM32-like MCU chosen, and a simulated
// probe on 127.0.0.2 with that part behind it. The page's writes and reads reach the part's RAM.
// Last, the simulated RISC-V part behind the same probe: the page shows its hart's registers.

#include "advancedbreakpointswidget.h"
#include "mcufixtures.h"
#include "simriscvadaptercommands.h"
#include "simriscvhart.h"
#include "simriscvpartdescription.h"
#include "suitesimulatedarm.h"
#include "targetdebugtestwidget.h"
#include "testwaits.h"
#include "utilslogger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {
// The page's address fields are filled with this number in hex and no prefix, "20000000", while
// the log gives it back as 0x20000000.
constexpr quint32 kRam = 0x20000000;
} // namespace

// The test functions run in the order they are declared and share one probe, engine and page.
// writeThenReadTheRam opens the debug link, hidingClosesTheLink needs it open, and riscvRegisters
// then swaps the engine and the page but keeps the probe. Moving a function changes the state the
// next ones start from.
class TestDebugTestPageSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SuiteSimulatedArm sim;
    std::unique_ptr<Halvane> engine;
    // It has no parent widget, so the test deletes it itself, in riscvRegisters and in
    // cleanupTestCase.
    TargetDebugTestWidget *page = nullptr;

    void click(const QString &name) { page->findChild<QToolButton *>("toolButton_" + name)->click(); }
    // setText passes by any validator on the field, so a test can enter text that typing might not
    // allow.
    void enter(const QString &field, const QString &text)
    {
        page->findChild<QLineEdit *>("lineEdit_" + field)->setText(text);
    }
    // A newline at the end of the log text gives an empty last entry, so positions counted from
    // the end have to include it.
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
        // The function reads the engine member at each call. That is why riscvRegisters can put
        // another engine there without replacing the link.
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [] {});
        page = new TargetDebugTestWidget(nullptr);
        page->show();
    }

    void cleanupTestCase()
    {
        // The page goes first, while its engine still exists; then the link is cleared, and the
        // engine goes last.
        delete page;
        SuiteEngineLink::replace({}, {});
        engine.reset();
    }

    void writeThenReadTheRam()
    {
        click("connect");
        QVERIFY2(page->isConnected(), qPrintable(log().join(" | ")));
        enter("write_address", QString::number(kRam, 16));
        // The entries are hex bytes: 48 is 'H', 69 is 'i', the empty entry between the two commas
        // is written as 0x00, and the single digit A is 0x0A, a line feed.
        enter("write_value", "48,69,,A");
        click("write_mem");
        // The part's memory is read directly, not through the page. The length 4 is given because
        // the text would otherwise end at its zero byte.
        QCOMPARE(sim.memory(kRam, 4), QByteArray("Hi\0\n", 4));

        enter("read_address", QString::number(kRam, 16));
        enter("read_size", "4");
        click("read_mem");
        QCOMPARE(log().mid(0, 5), QStringList({"Connected", "Write OK!",
                                                "Read 4 bytes at (0x20000000) :",
                                                "0x48 0x69 0x00 0x0A ", ""}));
    }

    // A refused write leaves the part's memory as it was.
    void refusedWriteWritesNothing()
    {
        enter("write_address", QString::number(kRam + 8, 16));
        // 1FF is 511, more than one byte holds.
        enter("write_value", "1FF");
        // The address lies past the four bytes of the earlier test. Two bytes are compared, as
        // many as the three digits would fill if they were split.
        const QByteArray before = sim.memory(kRam + 8, 2);
        click("write_mem");
        QCOMPARE(sim.memory(kRam + 8, 2), before);
        // The log goes on from the test before, so the new message is looked up from the end.
        QCOMPARE(log().at(log().size() - 3), QStringLiteral("Write Failed!"));
    }

    // Hiding the page closes its debug link on the probe.
    void hidingClosesTheLink()
    {
        // Other links may be open on the probe too, so the test counts how many there are and
        // expects exactly one fewer.
        const int open = int(sim.probe->core().openLinks().size());
        page->hide();
        QVERIFY(!page->isConnected());
        QVERIFY(log().contains(QStringLiteral("Disconnected")));
        // The page reports the disconnect at once, but the probe's count is polled until it has
        // dropped or the time is up.
        QTRY_COMPARE_WITH_TIMEOUT(int(sim.probe->core().openLinks().size()), open - 1,
                                  TestWaits::kAnswerMs);
    }

    // With a RISC-V MCU chosen, the page shows the halted hart's x0 to x31 and pc under their
    // names, as the probe's register set carries them.
    void riscvRegisters()
    {
        // The description is loaded first because its reset vector is the value expected in pc at
        // the end.
        SimRiscvPartDescription part;
        QString error;
        QVERIFY2(SimRiscvPartDescription::fromFile(
                         QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/parts/simrv32.json"), part,
                         &error),
                 qPrintable(error));
        // The commands go onto the core of the probe already running. The pointer is kept to reach
        // the simulated hart below.
        std::shared_ptr<SimRiscvAdapterCommands> riscv
                = SimRiscvAdapterCommands::install(sim.probe->core(), part);
        QFile source(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR "/packs/SIMRV32-64.json"));
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QJsonObject pack = QJsonDocument::fromJson(source.readAll()).object();
        // The engine gets a pack directory of its own, with the flash algorithm file next to the
        // pack.
        const QString packs = dir.filePath(QStringLiteral("riscv-packs"));
        QVERIFY(QDir().mkpath(packs));
        QVERIFY(TestPacks::writePack(packs + QStringLiteral("/SIMRV32-64.json"), pack));
        QVERIFY(TestPacks::copyFile(QStringLiteral(BRISKTAP_SIM_RISCV_DATA_DIR
                                                   "/flashalgo/simrv32_algo.bin"),
                                    packs + QStringLiteral("/simrv32_algo.bin")));

        // The page is deleted before its engine. Setting it to null matters when a check below
        // fails and leaves the function early: cleanupTestCase then deletes a null pointer and not
        // the old page again.
        delete page;
        page = nullptr;
        // Without this reset, the assignment below would build the new engine while the old one
        // still exists.
        engine.reset();
        engine = std::make_unique<Halvane>(HalvaneFixture::settingsFile(dir), packs);
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        QCOMPARE(engine->CreateTarget(pack.value(QStringLiteral("Name")).toString()), 0);
        QCOMPARE(int(engine->GetArchitecture()), int(RISCV));
        page = new TargetDebugTestWidget(nullptr);
        page->show();
        click("connect");
        QVERIFY2(page->isConnected(), qPrintable(log().join(" | ")));

        // The debug connect halts the hart at its reset vector; the registers get values of
        // their own.
        QVERIFY(riscv->withTarget([](SimRiscvTarget &t) {
            bool written = true;
            // The loop starts at 1 because x0 always reads as zero. Each register gets its number
            // in the low digits, x5 for example 0x11110005, so two swapped registers would show.
            // The write stands before "&& written" so that one failure does not skip the writes
            // after it.
            for (quint32 n = 1; n < SimRiscvHart::kGprCount; ++n)
                written = t.hart().writeRegister(SimRiscvHart::kRegGprBase + n, 0x11110000 + n)
                        && written;
            return t.hart().isHalted() && written;
        }));
        click("read_core");

        QStringList shown;
        QStringList expected;
        auto *frame = page->findChild<QFrame *>("frame_core_reg");
        // Label i is taken as the name of field i, so both lists must come in the same order
        // within the frame.
        const QList<QLabel *> labels = frame->findChildren<QLabel *>();
        const QList<QLineEdit *> fields = frame->findChildren<QLineEdit *>();
        QCOMPARE(fields.size(), SimRiscvAdapterCommands::kRegisterSetSize);
        for (int i = 0; i < fields.size(); ++i) {
            shown << labels.at(i)->text() + '=' + fields.at(i)->text();
            // Field 0 is x0, fields 1 to 31 carry the written pattern, and field 32 is pc, still
            // at the reset vector. Field 2 thus expects 0x11110002.
            const quint32 value = i == 0 ? 0 : i < 32 ? 0x11110000 + quint32(i) : part.resetVector;
            expected << labels.at(i)->text() + "=0x" + QString::number(value, 16);
        }
        // Both sides take their names from the page's labels, so this compares values only; the
        // two checks after it pin names to positions.
        QCOMPARE(shown, expected);
        QCOMPARE(labels.at(2)->text(), QStringLiteral("sp"));
        QCOMPARE(labels.at(32)->text(), QStringLiteral("pc"));
    }
};

SUITE_TEST_MAIN(TestDebugTestPageSimulatedProbe)
#include "tst_debugtestpagesimulatedprobe.moc"
