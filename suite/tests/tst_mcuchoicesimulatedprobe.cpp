// The MCU choice end to end: the real engine, a simulated probe on 127.0.0.2 with the simulated
// STM32L0-like part behind it, and the suite's window. The MCU chosen on the target options page
// is the one the programming page programs, with the "Speed" chosen there on the wire; with the
// other ARM MCU chosen, a verify fails and nothing is written.

#include "mcufixtures.h"
#include "suitesimulatedarm.h"
#include "suitewindow.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "testwaits.h"
#include "utilslogger.h"
#include "utilssourcefile.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>

namespace {
// Start of the flash in the simulated part's address space. flash() reads from here, both for the
// written image and for the unchanged content.
constexpr quint32 kFlash = 0x08000000;
constexpr int kImageSize = 1024;

// Lets frames be written with spaces: "11 40420f00" becomes the five bytes 11 40 42 0F 00.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}
} // namespace

// Both tests share one engine, window and simulated probe, set up once in initTestCase(). They run
// in the order declared, so the second starts with the MCU, speed and flash content the first left
// behind. Each picks its MCU through choose(), runs an operation by its button and then checks the
// log and the part's memory.
class TestMcuChoiceSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SuiteSimulatedArm sim;
    std::unique_ptr<Halvane> engine;
    SuiteWindow *window = nullptr;
    QByteArray image;

    TargetProgrammingWidget *page() const { return window->getProgrammingPage(); }
    QToolButton *button(const char *name) const { return page()->findChild<QToolButton *>(name); }
    UtilsLogger *logger() const { return page()->findChild<UtilsLogger *>("utilsLogger_program"); }
    QStringList logLines() const { return logger()->getLoggerData().split('\n', Qt::SkipEmptyParts); }

    QStringList errorLines() const
    {
        // The kind of a line is kept as a property on its label, so errors are picked out there
        // and not by their wording.
        QStringList lines;
        for (QLabel *line : logger()->findChildren<QLabel *>()) {
            if (line->property("log-type").toString() == QLatin1String("error"))
                lines.append(line->text());
        }
        return lines;
    }

    // Reads the simulated part directly, so the check does not depend on the engine's own way of
    // reading memory.
    QByteArray flash(int length) { return sim.memory(kFlash, length); }

    // The debug-adapter commands the probe received.
    QList<QByteArray> commands() const
    {
        QList<QByteArray> frames;
        for (const QByteArray &packet : sim.probe->packetLog().packets(SimDirection::In))
            frames.append(packet.startsWith('\xA1') ? packet.mid(1) : packet);
        return frames;
    }

    void choose(const QString &mcu)
    {
        auto *box = window->getTargetOptionsPage()->findChild<QComboBox *>("comboBox_target");
        box->lineEdit()->setText(mcu);
        emit box->lineEdit()->editingFinished();
    }

    bool runOperation(const char *name)
    {
        // The spy exists before the click, so a signal sent during the click is not missed. The
        // operation counts as ended after at least two signals with the last one false. True says
        // only that it ended, not that it succeeded.
        QSignalSpy busy(page(), &TargetProgrammingWidget::SignalWidgetBusy);
        button(name)->click();
        return QTest::qWaitFor([&] { return busy.size() >= 2 && !busy.last().first().toBool(); },
                               TestWaits::kAnswerMs * 12);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The probe must be running first, because its record is what SelectDevice() receives.
        QVERIFY2(sim.start("simstm32l0", &error), qPrintable(error));
        engine = McuFixtures::makeEngine(dir);
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [this] { engine.reset(); });

        SuiteTestHarness::clearSettings();
        QVERIFY(McuFixtures::installDevicesCsv());
        // Stores the MCU that does not match the simulated part, so the first test depends on its
        // own choice taking effect.
        McuFixtures::storeChoice("ST", McuFixtures::kArm);
        image = SuiteTestHarness::pattern(kImageSize, 13);
        const QString file = SuiteTestHarness::writeFile(dir, "image.bin", image);
        QVERIFY(!file.isEmpty());
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(file));

        window = new SuiteWindow(nullptr);
        window->showStartPage(QStringLiteral("brisktap-suite"));
    }

    void cleanupTestCase()
    {
        // The window goes first while the engine still exists, then the link, and the engine last.
        delete window;
        window = nullptr;
        SuiteEngineLink::replace({}, {});
        engine.reset();
    }

    void chosenMcuIsProgrammedAtTheChosenSpeed()
    {
        choose(McuFixtures::kArmL0);
        QCOMPARE(button("toolButton_mcuName")->text(), McuFixtures::kArmL0);
        QComboBox *speed = McuFixtures::optionBox(
                window->getTargetOptionsPage()->findChild<QWidget *>("widget_targetInterface"),
                "Speed");
        QVERIFY(speed);
        speed->setCurrentText("1 MHz");
        QCOMPARE(page()->findChild<QLabel *>("label_speed")->text(), QStringLiteral("1 MHz"));
        // Discards earlier traffic, so the frames checked below belong to the write operation.
        sim.probe->packetLog().clear();
        QVERIFY(runOperation("toolButton_write"));
        QVERIFY2(errorLines().isEmpty(), qPrintable(logLines().join(" | ")));
        QVERIFY2(!logLines().filter(QRegularExpression("^Write operation done")).isEmpty(),
                 qPrintable(logLines().join(" | ")));
        QCOMPARE(flash(kImageSize), image);
        const QList<QByteArray> sent = commands();
        // The four bytes after 11, lowest first, are 0x000F4240 = 1000000, the chosen 1 MHz. The
        // loop below would also pass with no such frame, so one is required here.
        QVERIFY(sent.contains(hex("11 40420f00")));
        for (const QByteArray &frame : sent) {
            if (frame.startsWith('\x11'))
                QCOMPARE(frame, hex("11 40420f00"));
        }
    }

    void otherMcuFailsToVerifyAndWritesNothing()
    {
        choose(McuFixtures::kArm);
        QCOMPARE(button("toolButton_mcuName")->text(), McuFixtures::kArm);
        // After the first test this is the written image, so a match alone would not reveal a
        // write of the same data; the error line has to be checked too.
        const QByteArray before = flash(kImageSize);
        QVERIFY(runOperation("toolButton_verify"));
        // The part answers with another identity than the chosen MCU's.
        QVERIFY2(errorLines().contains("Selected chip not recognized."),
                 qPrintable(logLines().join(" | ")));
        QVERIFY(!logLines().contains("File is verified."));
        QCOMPARE(flash(kImageSize), before);
    }
};

SUITE_TEST_MAIN(TestMcuChoiceSimulatedProbe)
#include "tst_mcuchoicesimulatedprobe.moc"
