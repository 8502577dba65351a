// The programming page against the fake engine: which procedure each button starts, the busy
// state around it, progress, the MCU report, and what the page does with the source file.

#include "memorymanager.h"
#include "suitetestharness.h"
#include "targetdescriptor.h"
#include "targetmemorymodel.h"
#include "targetoptionsconnection.h"
#include "targetprogrammingwidget.h"
#include "testwaits.h"
#include "utilslogger.h"
#include "utilsprogressbar.h"
#include "utilssourcefile.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QToolButton>

using SuiteTestHarness::pattern;

namespace {
const QString kPart = QStringLiteral("SIMPART64");
constexpr quint32 kFlashSize = 0x10000;

} // namespace

class TestProgrammingPage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    FakeEngine *engine = nullptr;
    TargetProgrammingWidget *page = nullptr;

    template<typename T> T *child(const char *name) const
    {
        return page->findChild<T *>(QString::fromLatin1(name));
    }
    QToolButton *button(const char *name) const { return child<QToolButton>(name); }
    MemoryManager *source() const
    {
        return page->getMemoryModel()->getMemory(TargetMemoryModel::SOURCE_MEMORY);
    }

    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        return SuiteTestHarness::writeFile(dir, name, bytes);
    }

    void chooseSource(const QString &path)
    {
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(path));
    }

    void reportMcu() { emit engine->SignalMcuChanged(QStringLiteral("ST"), kPart); }

    // Waits for the end of a busy period that began with a click.
    bool waitIdle(QSignalSpy &busy)
    {
        return QTest::qWaitFor([&] { return !busy.isEmpty() && !busy.last().first().toBool(); },
                               TestWaits::kAnswerMs * 2);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), kPart, kFlashSize));
    }

    void init()
    {
        SuiteTestHarness::clearSettings();
        chooseSource(QString());
        engine = new FakeEngine;
        engine->prepareDescriptor(kPart);
        page = new TargetProgrammingWidget(nullptr, engine);
    }

    void cleanup()
    {
        delete page;
        page = nullptr;
        delete engine;
        engine = nullptr;
    }

    // Before the first MCU report there is no image and no target: nothing may start, or the
    // page would wait for a completion that never comes.
    void nothingStartsBeforeTheFirstMcu()
    {
        chooseSource(writeFile("image.bin", pattern(64)));
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        for (const char *name : {"toolButton_write", "toolButton_verify", "toolButton_read",
                                 "toolButton_detect", "toolButton_erase", "toolButton_blank",
                                 "toolButton_reset"}) {
            QVERIFY2(!button(name)->isEnabled(), name);
            QMetaObject::invokeMethod(page, QByteArray("on_") + name + "_clicked");
        }
        QVERIFY(busy.isEmpty());
        // Reading the target descriptor is all the page and its runner asked of the engine.
        const QStringList calls = engine->callNames();
        QCOMPARE(QSet<QString>(calls.cbegin(), calls.cend()), QSet<QString>{"GetTargetDescriptor"});
    }

    void buttonStartsItsProcedure_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("engineCall");
        QTest::newRow("write") << "toolButton_write" << "WriteChip";
        QTest::newRow("verify") << "toolButton_verify" << "VerifyChip";
        QTest::newRow("read") << "toolButton_read" << "ReadChip";
        QTest::newRow("detect") << "toolButton_detect" << "DetectTarget";
        QTest::newRow("erase") << "toolButton_erase" << "EraseChipMass";
        QTest::newRow("blank") << "toolButton_blank" << "CheckChipBlank";
        QTest::newRow("reset") << "toolButton_reset" << "ResetTarget";
    }

    void buttonStartsItsProcedure()
    {
        QFETCH(QString, button);
        QFETCH(QString, engineCall);
        chooseSource(writeFile("image.bin", pattern(256)));
        reportMcu();
        auto *logger = child<UtilsLogger>("utilsLogger_program");
        logger->addMessage(QStringLiteral("left from before"));
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        QToolButton *trigger = page->findChild<QToolButton *>(button);
        QVERIFY(trigger->isEnabled());
        trigger->click();
        QCOMPARE(busy.size(), 1);
        QCOMPARE(busy.first().first().toBool(), true);
        QVERIFY(page->isBusy());
        QVERIFY(!logger->getLoggerData().contains("left from before"));
        // Busy, the page starts nothing else.
        QVERIFY(!trigger->isEnabled());
        QVERIFY(waitIdle(busy));
        QCOMPARE(busy.size(), 2);
        // The page stays busy until the last log line has finished appearing.
        QVERIFY(logger->isAllAnimationsCompleted());
        QVERIFY(!logger->isEmpty());
        const QStringList calls = engine->callNames();
        QCOMPARE(calls.count(engineCall), 1);
        QVERIFY(trigger->isEnabled());
    }

    void progressShowsBusyIndicatorOrPercent()
    {
        auto *bar = page->findChild<UtilsProgressBar *>();
        QVERIFY(bar);
        QVERIFY(!child<QWidget>("progressBar_tmpStatus"));
        page->SlotUpdateProgressbar(-1);
        QCOMPARE(bar->maximum(), 0);
        page->SlotUpdateProgressbar(30);
        QCOMPARE(bar->maximum(), 100);
        QTRY_COMPARE(bar->value(), 30);
    }

    // The percentage reads whole: on a bar high enough for it, or in its own label beside the
    // thin bar; without a percentage nothing is shown.
    // Bytes of a file that no section of the part takes are reported once, when the file is
    // read; a write of the image reads no file and says nothing of them again.
    void bytesLeftOutAreReportedOnce()
    {
        static QAtomicInt leftOut;
        leftOut = 0;
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler(
                [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                    if (text.contains(QLatin1String("left out")))
                        ++leftOut;
                    previous(type, context, text);
                });
        reportMcu();
        chooseSource(writeFile("outside.hex",
                               ":0200000407FFF4\n:0400000001020304F2\n:020000040800F2\n"
                               ":040000001122334452\n:00000001FF\n"));
        QCOMPARE(leftOut.loadRelaxed(), 1);
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        auto *write = button("toolButton_write");
        QVERIFY2(write->isEnabled(), qPrintable(write->toolTip()));
        write->click();
        QVERIFY(waitIdle(busy));
        busy.clear();
        write->click();
        QVERIFY(waitIdle(busy));
        qInstallMessageHandler(previous);
        QCOMPARE(leftOut.loadRelaxed(), 1);
    }

    void progressPercentReadsWhole()
    {
        page->resize(800, 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page));
        auto *bar = page->findChild<UtilsProgressBar *>();
        page->SlotUpdateProgressbar(7);
        QTRY_COMPARE(bar->value(), 7);
        auto *beside = child<QLabel>("label_progress");
        if (bar->isTextVisible()) {
            QCOMPARE(bar->text(), QStringLiteral("7%"));
            QVERIFY(bar->height() >= QFontMetrics(bar->font()).height());
        } else {
            QVERIFY(beside && beside->isVisible());
            QCOMPARE(beside->text(), QStringLiteral("7%"));
            QVERIFY(beside->height() >= QFontMetrics(beside->font()).height());
            QVERIFY(beside->width() >= QFontMetrics(beside->font()).horizontalAdvance("100%"));
            QVERIFY(!beside->geometry().intersects(bar->geometry()));
        }
        page->SlotUpdateProgressbar(-1);
        QVERIFY(!bar->isTextVisible());
        QVERIFY(!beside || beside->text().isEmpty());
    }

    void flashSizeText_data()
    {
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("128 KiB") << quint64(131072) << "128 kB";
        QTest::newRow("one and a half") << quint64(1536) << "1.5 kB";
        QTest::newRow("rounded") << quint64(1000) << "0.98 kB";
        QTest::newRow("none") << quint64(0) << "0 kB";
    }

    void flashSizeText()
    {
        QFETCH(quint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(TargetProgrammingWidget::flashSizeText(bytes), text);
    }

    void mcuReportFillsTheTargetInformation()
    {
        reportMcu();
        QCOMPARE(button("toolButton_mcuName")->text(), kPart);
        QCOMPARE(child<QLabel>("label_vendor")->text(), QStringLiteral("ST"));
        QCOMPARE(child<QLabel>("label_flashSize")->text(), QStringLiteral("64 kB"));
        QCOMPARE(child<QLabel>("label_protocol")->text(), QStringLiteral("SWD"));
        QCOMPARE(child<QLabel>("label_connectionTypeTitle")->text(), QStringLiteral("Connection:"));
        QCOMPARE(child<QLabel>("label_resetTypeTitle")->text(), QStringLiteral("Reset Type:"));
        QVERIFY(!child<QLabel>("label_resetType")->text().isEmpty());
        QCOMPARE(page->getMemoryModel()->getMemory(TargetMemoryModel::TARGET_MEMORY)
                         ->getObjectName(),
                 QStringLiteral("Flash Data"));
        QCOMPARE(source()->getObjectName(), QStringLiteral("File Data"));

        // A later change in the connection options shows at once.
        TargetOptionsConnection *options = engine->GetTargetDescriptor()->getConnectionOptions();
        const QStringList speeds = options->getAllValuesForOption(QStringLiteral("Speed"));
        QVERIFY(speeds.size() > 1);
        const QString other = speeds.last() == options->getStringValue(QStringLiteral("Speed"))
                ? speeds.first()
                : speeds.last();
        options->setValue(QStringLiteral("Speed"), other);
        QCOMPARE(child<QLabel>("label_speed")->text(), other);
    }

    void sourceFileDecidesWriteAndVerify_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("toolTip");
        QTest::newRow("image that fits") << pattern(1024) << "fits.bin" << true << "Program target";
        QTest::newRow("image larger than the flash")
                << pattern(int(kFlashSize) + 16) << "large.bin" << false
                << "Source file exceeded flash size";
        QTest::newRow("damaged HEX") << QByteArray(":1000000012\nrubbish\n") << "bad.hex" << false
                                     << "Chosen source file can't be loaded";
        QTest::newRow("empty file") << QByteArray() << "empty.bin" << false
                                    << "Chosen source file can't be loaded";
        // The start of an ELF file, which a raw image would write to the flash as it stands.
        QTest::newRow("ELF file") << QByteArray::fromHex("7f454c46010101000000000000000000")
                                  << "firmware.elf" << false
                                  << "Chosen source file can't be loaded";
    }

    void sourceFileDecidesWriteAndVerify()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(bool, enabled);
        QFETCH(QString, toolTip);
        reportMcu();
        chooseSource(writeFile(name, content));
        // The title of the tool tip; the reason of a refusal follows on the next line.
        for (const char *which : {"toolButton_write", "toolButton_verify"}) {
            QCOMPARE(button(which)->isEnabled(), enabled);
            if (!enabled)
                QCOMPARE(button(which)->toolTip().section('\n', 0, 0), toolTip);
        }
        QCOMPARE(button("toolButton_write")->toolTip().section('\n', 0, 0), toolTip);
        QCOMPARE(child<QLineEdit>("lineEdit_source")->text(),
                 UtilsSourceFile::getFileName());
        if (!enabled) {
            // Nothing starts: the button cannot be pressed and its slot refuses as well.
            QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
            page->on_toolButton_write_clicked();
            QVERIFY(busy.isEmpty());
            QVERIFY(!engine->callNames().contains("WriteChip"));
        }
    }

    // A file with no data for the part is not loaded, also on a part whose images carry default
    // configuration words of their own: Write and Verify stay disabled and nothing is written.
    void imageWithoutDataCannotBeWritten_data()
    {
        QTest::addColumn<QJsonObject>("information");
        QTest::newRow("ARM part") << QJsonObject{{"Architecture", "ARM"},
                                                 {"Vendor", "ST"},
                                                 {"SWD", "1"},
                                                 {"Base Addr", "08000000"},
                                                 {"Flash Size", "10000"},
                                                 {"Empty word", "FFFFFFFF"}};
        QTest::newRow("PIC part with default configuration words")
                << QJsonObject{{"Architecture", "PIC"},
                               {"Vendor", "Microchip"},
                               {"Number of Bytes on Address", "1"},
                               {"Flash Start Address", "0"},
                               {"Flash Size", "4000"},
                               {"Flash Memory Mask", "FFFF"},
                               {"Config. Words Address", "300000"},
                               {"Config. Words Size (Bytes)", "4"},
                               {"Configuration Word Default Mask", QJsonArray{"FF", "3F"}},
                               {"Configuration Word Unused Mask", QJsonArray{"0", "0"}}};
    }

    void imageWithoutDataCannotBeWritten()
    {
        QFETCH(QJsonObject, information);
        // The part's information is the engine's when the page builds its images; the other
        // tests' part is the engine's again afterwards.
        information.insert(QStringLiteral("Name"), QStringLiteral("SIMNODATA"));
        QVERIFY(TestPacks::loadInformation(dir.filePath("packs"), information));
        const auto restore = qScopeGuard([this] {
            SuiteTestHarness::loadArmPart(dir.filePath("packs"), kPart, kFlashSize);
        });
        emit engine->SignalMcuChanged(QStringLiteral("ST"), QStringLiteral("SIMNODATA"));
        chooseSource(writeFile("nodata.hex", ":00000001FF\n"));
        QVERIFY(!source()->isSourceLoaded());
        for (const char *which : {"toolButton_write", "toolButton_verify"}) {
            QVERIFY2(!button(which)->isEnabled(), which);
            QCOMPARE(button(which)->toolTip(),
                     QStringLiteral("Chosen source file can't be loaded"));
        }
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        page->on_toolButton_write_clicked();
        QVERIFY(busy.isEmpty());
        QVERIFY(!engine->callNames().contains("WriteChip"));
    }

    void removedOrDeletedSourceDisablesWriteAndVerify()
    {
        reportMcu();
        const QString path = writeFile("image.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
        chooseSource(path);
        QVERIFY(button("toolButton_write")->isEnabled());
        UtilsSourceFile::createSourceFile(nullptr)->slotRemoveFile();
        QVERIFY(!button("toolButton_write")->isEnabled());
        QCOMPARE(button("toolButton_verify")->toolTip(),
                 QStringLiteral("Chosen source file can't be loaded"));
        QVERIFY(child<QLineEdit>("lineEdit_source")->text().isEmpty());

        chooseSource(path);
        QVERIFY(button("toolButton_write")->isEnabled());
        QVERIFY(QFile::remove(path));
        QTRY_VERIFY_WITH_TIMEOUT(!button("toolButton_write")->isEnabled(), TestWaits::kAnswerMs);
        QCOMPARE(button("toolButton_write")->toolTip(),
                 QStringLiteral("Chosen source file can't be loaded"));
        QVERIFY(child<QLineEdit>("lineEdit_source")->text().isEmpty());
        QVERIFY(!source()->isSourceLoaded());
    }

    // A source damaged on disk after it was loaded, before the file watcher has said so: WRITE
    // and VERIFY load it again first, give the reason it cannot be loaded, and start nothing, so
    // that nothing says the flash was compared with, or written from, the old bytes.
    void sourceDamagedOnDiskBeforeAnOperation_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("engineCall");
        QTest::newRow("verify") << "toolButton_verify" << "VerifyChip";
        QTest::newRow("write") << "toolButton_write" << "WriteChip";
    }
    void sourceDamagedOnDiskBeforeAnOperation()
    {
        QFETCH(QString, button);
        QFETCH(QString, engineCall);
        reportMcu();
        const QString path
                = writeFile("image.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
        chooseSource(path);
        QToolButton *trigger = page->findChild<QToolButton *>(button);
        QVERIFY(trigger->isEnabled());
        // The checksum of the data record is wrong now.
        writeFile("image.hex", ":020000040800F2\n:0400000001020304F3\n:00000001FF\n\n");
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        trigger->click();
        QVERIFY(busy.isEmpty());
        QCOMPARE(engine->callNames().count(engineCall), 0);
        QVERIFY(!trigger->isEnabled());
        const QString log = child<UtilsLogger>("utilsLogger_program")->getLoggerData();
        QVERIFY2(log.contains(QStringLiteral("image.hex: Chosen source file can't be loaded (")),
                 qPrintable(log));
        QVERIFY2(!log.contains("verif", Qt::CaseInsensitive), qPrintable(log));
    }

    // The runner reads the source image on its thread: a change on disk waits for the end.
    void sourceChangeWaitsForTheProcedure()
    {
        reportMcu();
        const QByteArray first = pattern(512);
        const QString path = writeFile("image.bin", first);
        chooseSource(path);
        engine->setDelay("WriteChip", 1500);
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        button("toolButton_write")->click();
        QVERIFY(page->isBusy());
        const QByteArray second(512, '\x42');
        QVERIFY(!writeFile("image.bin", second).isEmpty());
        // The file watcher reports the change while the write still runs.
        QTest::qWait(TestWaits::kSilenceMs * 2);
        QVERIFY(page->isBusy());
        QCOMPARE(source()->getBufferWithoutEmptyWords(CODE).left(512), first);
        QVERIFY(waitIdle(busy));
        QTRY_COMPARE(source()->getBufferWithoutEmptyWords(CODE).left(512), second);
    }

    // Only a refused Wi-Fi login asks for something: the link password, over the page.
    void completionStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dialog");
        QTest::newRow("debug link login refused") << 14 << true;
        QTest::newRow("target not recognized") << 51 << false;
    }

    void completionStatus()
    {
        QFETCH(int, status);
        QFETCH(bool, dialog);
        reportMcu();
        engine->setStatus("ConnectDevice", status);
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        button("toolButton_detect")->click();
        QVERIFY(waitIdle(busy));
        QWidget *frame = child<QWidget>("frame_main");
        QCOMPARE(!frame->findChildren<QDialog *>().isEmpty(), dialog);
    }

    void failedProcedureEndsBusyAndLogsInRed()
    {
        reportMcu();
        engine->setStatus("EraseChipMass", 51);
        QSignalSpy busy(page, &TargetProgrammingWidget::SignalWidgetBusy);
        button("toolButton_erase")->click();
        QVERIFY(waitIdle(busy));
        QVERIFY(button("toolButton_erase")->isEnabled());
        auto *logger = child<UtilsLogger>("utilsLogger_program");
        bool red = false;
        for (QLabel *line : logger->findChildren<QLabel *>())
            red = red || line->property("log-type").toString() == QLatin1String("error");
        QVERIFY(red);
    }
};

SUITE_TEST_MAIN(TestProgrammingPage)
#include "tst_programmingpage.moc"
