// The suite's window end to end: the real engine, a simulated probe on 127.0.0.2 with the
// STM32-like simulated part behind it, and the committed firmware image as the source file.

#include "customstatusbar.h"
#include "devicepairedthread.h"
#include "flashdatawidget.h"
#include "halvanefixture.h"
#include "memorymanager.h"
#include "memoryviewdialog.h"
#include "probesimcore.h"
#include "runners/utilshalvanestatuspolicy.h"
#include "runners/utilshalvanethread.h"
#include "simarmtarget.h"
#include "simflashcontroller.h"
#include "simulatedpartfixture.h"
#include "suitesimulatedarm.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetmemorymodel.h"
#include "targetoptionsoperation.h"
#include "targetprogrammingwidget.h"
#include "targettoolbarframe.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "utilsdialogprocessingcontent.h"
#include "utilslogger.h"
#include "utilsprogressbar.h"
#include "utilssourcefile.h"

#include <QElapsedTimer>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
using SimulatedPartFixture::kFirmware;
using SimulatedPartFixture::kPart;
constexpr quint32 kFlashSize = 0x10000;
// How long the engine waits for the reply of an exchange here.
constexpr int kExchangeTimeoutMs = 3000;
// The debug-adapter command that reads and writes blocks of memory.
constexpr int kTransferBlock = 0x06;
} // namespace

class TestSuiteSimulatedProbe : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SuiteSimulatedArm sim;
    std::unique_ptr<Halvane> engine;
    SuiteWindow *window = nullptr;

    TargetProgrammingWidget *page() const { return window->getProgrammingPage(); }
    QToolButton *button(const char *name) const { return page()->findChild<QToolButton *>(name); }
    UtilsLogger *logger() const { return page()->findChild<UtilsLogger *>("utilsLogger_program"); }

    QStringList logLines() const { return logger()->getLoggerData().split('\n', Qt::SkipEmptyParts); }

    QByteArray flash(quint32 offset, int length)
    {
        return sim.memory(SimulatedPartFixture::kFlash + offset, length);
    }

    // Clicks the button and waits until the page is usable again; the central area must have
    // been disabled in between.
    bool runOperation(const char *name)
    {
        QSignalSpy busy(page(), &TargetProgrammingWidget::SignalWidgetBusy);
        bool disabledMeanwhile = false;
        QMetaObject::Connection watch
                = connect(page(), &TargetProgrammingWidget::SignalWidgetBusy, this, [&](bool on) {
                      if (on)
                          disabledMeanwhile = !window->centralWidget()->isEnabled();
                  });
        button(name)->click();
        const bool ended = QTest::qWaitFor(
                [&] { return busy.size() >= 2 && !busy.last().first().toBool(); },
                TestWaits::kAnswerMs * 12);
        disconnect(watch);
        return ended && disabledMeanwhile && window->centralWidget()->isEnabled();
    }

    // Makes the probe go as `how` says: "ends" (the probe is stopped), "closes the link" (it
    // closes the link at its next request that `from` matches) or "stops answering" (it takes
    // those requests and answers none). Thread-safe: a procedure's thread may call it between
    // two requests.
    void loseProbe(const QString &how, const SimRequestFilter &from = SimRequestFilter::any())
    {
        if (how == QLatin1String("ends")) {
            sim.host.stopProbe(sim.probe);
            return;
        }
        SimFault fault;
        fault.kind = how == QLatin1String("closes the link") ? SimFault::Kind::CloseConnection
                                                             : SimFault::Kind::DropReply;
        fault.filter = from;
        fault.count = -1;
        sim.probe->core().injectFault(fault);
    }

    // After loseProbe: the probe answers again (a new one, selected, once it has ended).
    bool bringProbeBack(const QString &how)
    {
        if (how != QLatin1String("ends")) {
            sim.probe->core().clearFaults();
            return true;
        }
        sim.probe = nullptr;
        QString error;
        if (!sim.start("simstm32", &error))
            return false;
        return engine->SelectDevice(sim.record(), QByteArray("")) == 0;
    }

    QString probeAddress() const
    {
        return QStringLiteral("127\\.0\\.0\\.2:%1").arg(sim.record().debugPort);
    }

    static QByteArray fileBytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(SimulatedPartFixture::writePacks(dir.filePath("packs")));

        QString error;
        QVERIFY2(sim.start("simstm32", &error), qPrintable(error));
        QSettings(HalvaneFixture::settingsFile(dir), QSettings::IniFormat)
                .setValue("NetworkLink/ExchangeTimeoutMs", kExchangeTimeoutMs);
        engine = HalvaneFixture::makeEngine(dir, false);
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        SuiteEngineLink::replace([this] { return static_cast<HalvaneInterface *>(engine.get()); },
                                 [this] { engine.reset(); });

        SuiteTestHarness::clearSettings();
        auto settings = SuiteTestHarness::suiteSettings();
        settings.setValue("TargetOptions/Vendor", "ST");
        settings.setValue("TargetOptions/Target", kPart);
        settings.sync();
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(kFirmware));

        window = new SuiteWindow(nullptr);
        window->showStartPage(QStringLiteral("brisktap-suite"));
    }

    void cleanupTestCase()
    {
        delete window;
        window = nullptr;
        QVERIFY(!engine);
        SuiteEngineLink::replace({}, {});
    }

    void theSimulatedPartIsTheMcu()
    {
        QCOMPARE(button("toolButton_mcuName")->text(), kPart);
        QCOMPARE(page()->findChild<QLabel *>("label_flashSize")->text(), QStringLiteral("64 kB"));
        QVERIFY(button("toolButton_write")->isEnabled());
    }

    // Within one monitor period the status bar names the probe and shows its network link; a
    // click on the link icon reaches the probe as a find command.
    void statusBarShowsTheSelectedProbe()
    {
        auto *bar = window->findChild<CustomStatusbar *>();
        const TSelectedDevice record = sim.record();
        const QString name = QString::fromLatin1(
                record.deviceName, int(qstrnlen(record.deviceName, sizeof record.deviceName)));
        QVERIFY(!name.isEmpty());
        auto *link = bar->findChild<QToolButton *>("toolButton_connectionIcon");
        QTRY_VERIFY_WITH_TIMEOUT(bar->deviceText() == name
                                         && link->toolTip() == QLatin1String("Link is available"),
                                 DevicePairedThread::kPollIntervalMs + TestWaits::kAnswerMs);
        QCOMPARE(link->property("link-type").toString(), QStringLiteral("link-type-wifi"));
        QVERIFY(link->isEnabled());

        const int finds = sim.probe->core().findCount();
        link->click();
        QTRY_COMPARE_WITH_TIMEOUT(sim.probe->core().findCount(), finds + 1, TestWaits::kAnswerMs);
    }

    void writeThenVerify()
    {
        auto *bar = page()->findChild<UtilsProgressBar *>();
        int highest = 0;
        // The connection ends with this function: the page's bar outlives it.
        QObject scope;
        connect(bar, &QProgressBar::valueChanged, &scope,
                [&highest](int value) { highest = qMax(highest, value); });
        QVERIFY(runOperation("toolButton_write"));
        const QStringList lines = logLines();
        for (const char *expected :
             {"Starting operation...", "Erasing MCU (mass erase with unlock)...", "Writing MCU..."})
            QVERIFY2(lines.contains(QLatin1String(expected)), qPrintable(lines.join(" | ")));
        QVERIFY2(lines.filter(QRegularExpression("^Write operation done")).size() == 1,
                 qPrintable(lines.join(" | ")));
        // The bar plays its steps one after another, also those queued when the write ended,
        // and the return to 0 last.
        QTRY_VERIFY(highest > 0);
        QTRY_COMPARE(bar->value(), 0);

        MemoryManager written(QStringLiteral("written"));
        QVERIFY(written.loadSourceFile(kFirmware));
        const QByteArray image = written.getBufferWithoutEmptyWords(CODE);
        QCOMPARE(flash(0, image.size()), image);

        QVERIFY(runOperation("toolButton_verify"));
        QVERIFY2(logLines().contains("File is verified."), qPrintable(logLines().join(" | ")));
    }

    // WRITE, then FLASH before any READ: the memory view shows nothing of the MCU as its
    // content (the image holds only the erased words it was made with), and SAVE of it writes
    // nothing and says why.
    void flashBeforeAnyReadShowsNothingOfTheMcu()
    {
        QVERIFY(flash(0, 4) != QByteArray(4, '\xFF'));
        button("toolButton_code")->click();
        QPointer<MemoryViewDialog> view = page()->findChild<MemoryViewDialog *>();
        QVERIFY(view);
        auto *tabs = view->findChild<QTabWidget *>("tabWidget_codeView");
        QVERIFY(!tabs->isTabEnabled(0));
        QCOMPARE(tabs->tabText(0), QStringLiteral("MCU not read yet"));
        QVERIFY(!view->findChild<QTableView *>("tableView_flashWindow")->model());
        // The loaded source is shown instead.
        QCOMPARE(tabs->currentIndex(), 1);
        tabs->setCurrentIndex(0);
        const QString path = dir.filePath("unread.bin");
        QVERIFY(!view->getFlashDataWidget()->slotWriteFile(path));
        QVERIFY(!QFile::exists(path));
        QStringList told;
        for (UtilsDialog *dialog : view->findChildren<UtilsDialog *>()) {
            for (QLabel *label : dialog->findChildren<QLabel *>())
                told << label->text();
            dialog->close();
        }
        QVERIFY2(told.contains("Nothing to save: the MCU has not been read yet."),
                 qPrintable(told.join(" | ")));
        QVERIFY2(logLines().filter("Saved ").isEmpty(), qPrintable(logLines().join(" | ")));
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!view, TestWaits::kAnswerMs);
    }

    // An operation started from the keyboard leaves the focus on its button once it has ended,
    // though the button and the page were disabled while it ran.
    void theFocusComesBackToThePressedButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("WRITE") << "toolButton_write";
        QTest::newRow("VERIFY") << "toolButton_verify";
        QTest::newRow("READ") << "toolButton_read";
        QTest::newRow("DETECT") << "toolButton_detect";
        QTest::newRow("RESET") << "toolButton_reset";
        QTest::newRow("BLANK") << "toolButton_blank";
    }
    void theFocusComesBackToThePressedButton()
    {
        QFETCH(QString, name);
        QToolButton *pressed = button(qPrintable(name));
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);
        QSignalSpy busy(page(), &TargetProgrammingWidget::SignalWidgetBusy);
        QTest::keyClick(pressed, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return busy.size() >= 2 && !busy.last().first().toBool(); },
                                TestWaits::kAnswerMs * 12));
        QVERIFY2(page()->lastStatus() == 0, qPrintable(logLines().join(" | ")));
        QCOMPARE(QApplication::focusWidget(), pressed);
        QVERIFY(SuiteTestHarness::focusShows(pressed));
    }

    // A read-back verify shows on the page's bar a percentage that moves with the work.
    void verifyShowsItsProgress()
    {
        TargetOptionsOperation *options = engine->GetTargetDescriptor()->getOperationOptions();
        const QString verifyType = options->getStringValue(QStringLiteral("Verify Type"));
        options->setValue(QStringLiteral("Verify Type"), QStringLiteral("Readback"));
        QSignalSpy progress(engine.get(), &Halvane::SignalUpdateProgress);
        auto *bar = page()->findChild<UtilsProgressBar *>();
        // The number sits beside the thin bar.
        auto *number = page()->findChild<QLabel *>(QStringLiteral("label_progress"));
        QVERIFY(number);
        QObject scope;
        // Connected after the page's runner, so this runs right after the page took each report:
        // how the bar stands then does not depend on how fast the verify runs.
        QStringList shown;
        connect(engine.get(), &Halvane::SignalUpdateProgress, &scope,
                [bar, number, &shown](int percent) {
                    if (percent < 0)
                        return;
                    shown.append(number->text() != QStringLiteral("%1%").arg(percent)
                                         ? QStringLiteral("hidden")
                                         : bar->maximum() == 100 ? QStringLiteral("percent")
                                                                 : QStringLiteral("busy"));
                },
                Qt::DirectConnection);
        int highest = 0;
        connect(bar, &QProgressBar::valueChanged, &scope,
                [&highest](int value) { highest = qMax(highest, value); });
        const bool ended = runOperation("toolButton_verify");
        options->setValue(QStringLiteral("Verify Type"), verifyType);
        QVERIFY(ended);
        QVERIFY2(logLines().contains("File is verified."), qPrintable(logLines().join(" | ")));
        QList<int> percents;
        for (const QList<QVariant> &signal : progress)
            percents.append(signal.first().toInt());
        QVERIFY(std::is_sorted(percents.cbegin(), percents.cend()));
        QVERIFY(std::any_of(percents.cbegin(), percents.cend(),
                            [](int percent) { return percent > 0 && percent < 100; }));
        QVERIFY2(!shown.isEmpty()
                         && std::all_of(shown.cbegin(), shown.cend(),
                                        [](const QString &state) { return state == "percent"; }),
                 qPrintable(shown.join(' ')));
        QCOMPARE(bar->format(), QStringLiteral("%p%"));
        // The bar walks towards each value in steps, played to the end after the verify ended,
        // and has its number hidden again.
        QTRY_VERIFY(highest > 0);
        QTRY_COMPARE(bar->value(), 0);
        QVERIFY(!bar->isTextVisible());
    }

    // The quick toolbar writes through its own runner in a processing dialog, and detects.
    void quickToolbarWritesAndDetects()
    {
        auto *toolbar = window->findChild<TargetToolbarFrame *>();
        toolbar->findChild<QToolButton *>("toolButton_write")->click();
        QPointer<UtilsDialogProcessing> dialog = toolbar->lastDialog();
        QVERIFY(dialog);
        bool titled = false;
        for (QLabel *label : dialog->findChildren<QLabel *>())
            titled = titled || label->text() == QLatin1String("Write Operation");
        QVERIFY(titled);
        int highest = 0;
        QObject scope;
        connect(dialog->getContent()->getProgressBar(), &QProgressBar::valueChanged, &scope,
                [&highest](int value) { highest = qMax(highest, value); });
        QVERIFY(QTest::qWaitFor([toolbar] { return !toolbar->isBusy(); }, TestWaits::kAnswerMs * 12));
        QTRY_COMPARE_WITH_TIMEOUT(highest, 100, TestWaits::kAnswerMs);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);

        toolbar->findChild<QToolButton *>("toolButton_detect")->click();
        dialog = toolbar->lastDialog();
        QVERIFY(dialog);
        UtilsLogger *log = dialog->getContent()->getLogger();
        QTRY_VERIFY_WITH_TIMEOUT(log->getLoggerData().contains("Target is detected."),
                                 TestWaits::kAnswerMs * 4);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);
    }

    // The image read from the part, shown by the memory view the FLASH button opens.
    void readThenShowTheFlash()
    {
        QVERIFY(runOperation("toolButton_read"));
        button("toolButton_code")->click();
        auto *view = page()->findChild<MemoryViewDialog *>();
        QVERIFY(view);
        auto *tabs = view->findChild<QTabWidget *>("tabWidget_codeView");
        QCOMPARE(tabs->tabText(0), QStringLiteral("Memory View"));
        QVERIFY(tabs->isTabEnabled(0));
        QAbstractItemModel *table = view->findChild<QTableView *>("tableView_flashWindow")->model();
        QVERIFY(table);
        QCOMPARE(table->columnCount(), 5);
        QCOMPARE(table->headerData(4, Qt::Horizontal).toString(), QStringLiteral("Ascii"));
        QByteArray cell = flash(0, 4);
        std::reverse(cell.begin(), cell.end());
        QCOMPARE(table->index(0, 0).data().toString(), QString::fromLatin1(cell.toHex().toUpper()));
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!page()->findChild<MemoryViewDialog *>(), TestWaits::kAnswerMs);
    }

    // SAVE of a read of an erased part: the file holds nothing after the last programmed word,
    // so no bytes at all (HEX: the end record alone), and the page's log says so.
    void savingAnErasedReadSaysWhatItWrote_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("bin") << "erased.bin" << QByteArray();
        QTest::newRow("hex") << "erased.hex" << QByteArray(":00000001FF");
    }
    void savingAnErasedReadSaysWhatItWrote()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QVERIFY(runOperation("toolButton_erase"));
        QVERIFY(runOperation("toolButton_read"));
        const qint64 readBytes = page()->getMemoryModel()
                                         ->getMemory(TargetMemoryModel::TARGET_MEMORY)
                                         ->getBuffer(CODE)
                                         ->getData()
                                         .size();
        QVERIFY(readBytes > 0);
        button("toolButton_code")->click();
        QPointer<MemoryViewDialog> view = page()->findChild<MemoryViewDialog *>();
        QVERIFY(view);
        const auto closed = qScopeGuard([&view] {
            if (view)
                view->close();
        });
        const QString path = dir.filePath(name);
        QVERIFY(view->getFlashDataWidget()->slotWriteFile(path));
        QCOMPARE(fileBytes(path).trimmed(), contents);
        const QString said = QStringLiteral("Saved %1: 0 %2 written; the image is erased "
                                            "throughout (%3 bytes) and was left out.")
                                     .arg(QDir::toNativeSeparators(path),
                                          name.endsWith(".hex") ? "bytes of data" : "bytes")
                                     .arg(readBytes);
        QTRY_VERIFY2_WITH_TIMEOUT(logLines().contains(said),
                                  qPrintable(logLines().join(" | ")), TestWaits::kAnswerMs);
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!view, TestWaits::kAnswerMs);
    }

    // A read that fails after one that succeeded, the probe lost part of the way into it: the
    // memory view, open during the read or opened after it, shows none of the earlier read's
    // bytes as the part's, and SAVE does not write them.
    void failedReadLeavesNoEarlierBytes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("viewOpen");
        QTest::newRow("probe ends, view opened after") << "ends" << false;
        QTest::newRow("probe ends, view open") << "ends" << true;
        QTest::newRow("probe closes the link, view opened after") << "closes the link" << false;
        QTest::newRow("probe closes the link, view open") << "closes the link" << true;
        QTest::newRow("probe stops answering, view open") << "stops answering" << true;
    }

    void failedReadLeavesNoEarlierBytes()
    {
        QFETCH(QString, how);
        QFETCH(bool, viewOpen);
        // The part holds the firmware; the source is another image, so that what SAVE writes
        // from the loaded source is never the part's.
        if (flash(0, 4) == QByteArray(4, '\xFF'))
            QVERIFY(runOperation("toolButton_write"));
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(
                QFileInfo(SuiteTestHarness::writeFile(dir, "other-source.bin",
                                                      SuiteTestHarness::pattern(0x2000))));
        QVERIFY(runOperation("toolButton_read"));
        TargetMemoryModel *images = page()->getMemoryModel();
        const QByteArray earlier
                = images->getMemory(TargetMemoryModel::TARGET_MEMORY)->getEntireMemoryBuffer();
        QVERIFY(!earlier.isEmpty());
        QPointer<MemoryViewDialog> view;
        if (viewOpen) {
            button("toolButton_code")->click();
            view = page()->findChild<MemoryViewDialog *>();
            QVERIFY(view);
        }

        // The probe ends as the read begins, on the procedure's thread; one that closes its link
        // or stops answering does so at the read's first block of flash (the part's identity is
        // read word by word before it).
        std::atomic_bool armed{true};
        QObject scope;
        if (how == QLatin1String("ends")) {
            connect(page()->getRunner(), &UtilsHalvaneThread::SignalOperationLogMessage, &scope,
                    [this, how, &armed](const QString &line) {
                        if (line == QLatin1String("Reading MCU...") && armed.exchange(false))
                            loseProbe(how);
                    },
                    Qt::DirectConnection);
        } else {
            armed = false;
            loseProbe(how, SimRequestFilter::adapterCommand(kTransferBlock));
        }
        const bool ended = runOperation("toolButton_read");
        disconnect(page()->getRunner(), nullptr, &scope, nullptr);
        const bool back = bringProbeBack(how);
        QVERIFY(ended);
        QVERIFY(back);
        QVERIFY(!armed);
        QVERIFY2(page()->lastStatus() != 0, qPrintable(logLines().join(" | ")));

        if (!viewOpen) {
            button("toolButton_code")->click();
            view = page()->findChild<MemoryViewDialog *>();
        }
        QVERIFY(view);
        auto *tabs = view->findChild<QTabWidget *>("tabWidget_codeView");
        auto *table = view->findChild<QTableView *>("tableView_flashWindow");
        QVERIFY(!tabs->isTabEnabled(0));
        QVERIFY(!table->model());
        QCOMPARE(tabs->tabText(0), FlashDataWidget::kReadFailedTab);
        const QString saved = dir.filePath("after-failed-read.bin");
        QFile::remove(saved);
        view->getFlashDataWidget()->slotWriteFile(saved);
        QVERIFY(fileBytes(saved) != earlier);
        QVERIFY(QFile::remove(saved) == (tabs->currentIndex() == 1));
        for (UtilsDialog *dialog : window->findChildren<UtilsDialog *>())
            dialog->close();
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!view, TestWaits::kAnswerMs);

        // The next read that succeeds is shown again.
        QVERIFY(runOperation("toolButton_read"));
        button("toolButton_code")->click();
        view = page()->findChild<MemoryViewDialog *>();
        QVERIFY(view);
        QVERIFY(view->findChild<QTabWidget *>("tabWidget_codeView")->isTabEnabled(0));
        QVERIFY(view->findChild<QTableView *>("tableView_flashWindow")->model());
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!view, TestWaits::kAnswerMs);
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(kFirmware));
    }

    // A probe whose link goes in a step of a procedure (it closes the link at the step's first
    // request, as a probe that ends does) is named with its address and the step, and what to
    // do follows; the disconnect after a read says what to do as well.
    void probeLostInAStepIsNamed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("atLine");
        QTest::addColumn<QString>("step");
        QTest::newRow("erase") << "toolButton_erase"
                               << "Erasing MCU (mass erase with unlock)..."
                               << "the erase";
        QTest::newRow("verify") << "toolButton_verify" << "Verifying..." << "the verify";
        QTest::newRow("blank check")
                << "toolButton_blank" << "Checking if MCU is blank..." << "the blank check";
        QTest::newRow("read") << "toolButton_read" << "Reading MCU..." << "the read";
        QTest::newRow("write's erase") << "toolButton_write"
                                       << "Erasing MCU (mass erase with unlock)..."
                                       << "the erase";
        QTest::newRow("write") << "toolButton_write" << "Writing MCU..." << "the write";
        // The engine's own step text stays; what to do follows it.
        QTest::newRow("disconnect after a read")
                << "toolButton_read" << "Read operation done." << QString();
    }

    void probeLostInAStepIsNamed()
    {
        QFETCH(QString, button);
        QFETCH(QString, atLine);
        QFETCH(QString, step);
        std::atomic_bool armed{true};
        QObject scope;
        // On the procedure's thread, right after the line and before the step's first request.
        connect(page()->getRunner(), &UtilsHalvaneThread::SignalOperationLogMessage, &scope,
                [this, atLine, &armed](const QString &line) {
                    if (line == atLine && armed.exchange(false))
                        loseProbe(QStringLiteral("closes the link"));
                },
                Qt::DirectConnection);
        const QString address = probeAddress();
        const bool ended = runOperation(button.toLatin1().constData());
        disconnect(page()->getRunner(), nullptr, &scope, nullptr);
        const bool back = bringProbeBack(QStringLiteral("closes the link"));
        QVERIFY(ended);
        QVERIFY(back);
        QVERIFY(!armed);

        const QStringList lines = logLines();
        const QString failure = step.isEmpty()
                ? QStringLiteral("^Disconnecting from target failed\\.$")
                : QStringLiteral("^The brisktap device at %1 stopped answering during %2\\.$")
                          .arg(address, step);
        const qsizetype at = lines.indexOf(QRegularExpression(failure));
        QVERIFY2(at >= 0 && at + 1 < lines.size()
                         && lines.at(at + 1) == UtilsHalvaneStatusPolicy::kProbeLostAdvice,
                 qPrintable(lines.join(" | ")));
        QCOMPARE(lines.filter(UtilsHalvaneStatusPolicy::kProbeLostAdvice).size(), 1);
        QVERIFY2(lines.filter("Connecting to device failed.").isEmpty(),
                 qPrintable(lines.join(" | ")));
    }

    // The source file rewritten while the memory view shows it and a toolbar write runs: the
    // write keeps the old bytes, the view shows no image while the write runs, and the new bytes
    // once it has ended.
    void sourceRewrittenDuringAWriteWithTheMemoryViewOpen()
    {
        const QByteArray before = SuiteTestHarness::pattern(0x3000);
        const QByteArray after = SuiteTestHarness::pattern(0x3000, 11);
        const QString path = SuiteTestHarness::writeFile(dir, "rewritten.bin", before);
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(path));
        button("toolButton_code")->click();
        QPointer<MemoryViewDialog> view = page()->findChild<MemoryViewDialog *>();
        QVERIFY(view);
        auto *table = view->findChild<QTableView *>("tableView_loadedFile");
        auto *tabs = view->findChild<QTabWidget *>("tabWidget_codeView");
        auto firstCell = [table] {
            return table->model() ? table->model()->index(0, 0).data().toString() : QString();
        };
        auto cellOf = [](const QByteArray &bytes) {
            QByteArray cell = bytes.left(4);
            std::reverse(cell.begin(), cell.end());
            return QString::fromLatin1(cell.toHex().toUpper());
        };
        QCOMPARE(firstCell(), cellOf(before));

        auto *toolbar = window->findChild<TargetToolbarFrame *>();
        toolbar->findChild<QToolButton *>("toolButton_write")->click();
        QPointer<UtilsDialogProcessing> dialog = toolbar->lastDialog();
        QVERIFY(dialog);
        QVERIFY(toolbar->isBusy());
        QCOMPARE(SuiteTestHarness::writeFile(dir, "rewritten.bin", after), path);
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(path));
        QVERIFY(toolbar->isBusy());
        QVERIFY(!tabs->isTabEnabled(1));
        QCOMPARE(firstCell(), QString());
        QVERIFY(QTest::qWaitFor([toolbar] { return !toolbar->isBusy(); }, TestWaits::kAnswerMs * 12));
        QTRY_COMPARE_WITH_TIMEOUT(firstCell(), cellOf(after), TestWaits::kAnswerMs);
        QVERIFY(tabs->isTabEnabled(1));
        QCOMPARE(flash(0, before.size()), before);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);
        view->close();
        QTRY_VERIFY_WITH_TIMEOUT(!view, TestWaits::kAnswerMs);
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(kFirmware));
    }

    void imageLargerThanTheFlashIsNotWritten()
    {
        QByteArray large(int(kFlashSize) + 16, '\x5A');
        QFile file(dir.filePath("large.bin"));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(large) == large.size());
        file.close();
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(file.fileName()));
        QVERIFY(!button("toolButton_write")->isEnabled());
        QCOMPARE(button("toolButton_write")->toolTip().section('\n', 0, 0),
                 QStringLiteral("Source file exceeded flash size"));
        page()->on_toolButton_write_clicked();
        QVERIFY(!page()->isBusy());
        QVERIFY(flash(0, 16) != large.left(16));
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(kFirmware));
        QVERIFY(button("toolButton_write")->isEnabled());
    }

    // A probe that takes the connection and then says nothing, at the login, at the target
    // connect or in the middle of the erase or the write: the log names it once, with its
    // address and the time it was waited for (the options page's time-out at the login), and no
    // password is asked for.
    void silentProbeIsNamedOnce_data()
    {
        QTest::addColumn<QString>("when");
        // At least the wait the link makes: the options page's 1 s at the login, 3 s for an
        // exchange; once an exchange went unanswered, the operation asks the probe nothing more.
        QTest::addColumn<int>("leastSeconds");
        QTest::newRow("at the login") << "login" << 1;
        QTest::newRow("at the target connect") << "connect" << 3;
        QTest::newRow("during the erase") << "erase" << 3;
        QTest::newRow("during the write") << "write" << 3;
    }

    void silentProbeIsNamedOnce()
    {
        QFETCH(QString, when);
        QFETCH(int, leastSeconds);
        auto *connectionTimeout = window->findChild<QComboBox *>("comboBox_connectionTimeout");
        QVERIFY(connectionTimeout);
        connectionTimeout->setCurrentText(QStringLiteral("1"));
        ProbeSimCore &core = sim.probe->core();
        SimFault silence;
        silence.kind = SimFault::Kind::DropReply;
        silence.count = -1;
        std::atomic_bool once{true};
        QObject scope;
        if (when == QLatin1String("connect")) {
            // On the procedure's thread, right after the line and before the connect's first
            // request.
            connect(page()->getRunner(), &UtilsHalvaneThread::SignalOperationLogMessage, &scope,
                    [&core, &once, silence](const QString &line) {
                        if (line == QLatin1String("Connecting to target MCU...")
                            && once.exchange(false))
                            core.injectFault(silence);
                    },
                    Qt::DirectConnection);
        } else if (when != QLatin1String("login")) {
            // Injected from another thread: the probe holds its own lock while it erases or
            // programs.
            sim.arm->withTarget([&core, &once, silence, when](SimArmTarget &t) {
                const auto fallSilent = [&core, &once, silence](quint32) {
                    if (once.exchange(false))
                        std::thread([&core, silence] { core.injectFault(silence); }).detach();
                };
                if (when == QLatin1String("erase"))
                    t.flashController().setEraseHook(fallSilent);
                else
                    t.flashController().setProgramHook(fallSilent);
                return 0;
            });
        } else {
            silence.filter = SimRequestFilter::control(1, 4);
            core.injectFault(silence);
        }
        logger()->clear();
        QElapsedTimer took;
        took.start();
        const bool ended = runOperation("toolButton_write");
        const qint64 tookSeconds = took.elapsed() / 1000;
        disconnect(page()->getRunner(), nullptr, &scope, nullptr);
        sim.arm->withTarget([](SimArmTarget &t) {
            t.flashController().setProgramHook({});
            t.flashController().setEraseHook({});
            return 0;
        });
        core.clearFaults();
        connectionTimeout->setCurrentText(QStringLiteral("3"));
        QVERIFY(ended);

        const QStringList lines = logLines();
        // The time the text gives is the time the probe was waited for: no less than the link's
        // waits, no more than the whole operation took.
        const QRegularExpression named(QStringLiteral("^The brisktap device at 127\\.0\\.0\\.2:%1 "
                                                      "does not answer \\(no reply within "
                                                      "(\\d+) s\\)\\.$")
                                               .arg(sim.record().debugPort));
        const QStringList namedLines = lines.filter("does not answer");
        QVERIFY2(namedLines.size() == 1 && named.match(namedLines.first()).hasMatch(),
                 qPrintable(lines.join(" | ")));
        const int waited = named.match(namedLines.first()).captured(1).toInt();
        QVERIFY2(waited >= leastSeconds && waited <= tookSeconds,
                 qPrintable(QStringLiteral("%1 s named, %2 s at least, %3 s in all")
                                    .arg(waited)
                                    .arg(leastSeconds)
                                    .arg(tookSeconds)));
        for (const char *misleading : {"WiFi", "password", "Verification failed",
                                       "Disconnecting from target failed", "Operation failed"})
            QVERIFY2(lines.filter(QLatin1String(misleading)).isEmpty(),
                     qPrintable(lines.join(" | ")));
        for (QLineEdit *edit : window->findChildren<QLineEdit *>())
            QVERIFY(!edit->isVisible() || edit->echoMode() != QLineEdit::Password);
        QVERIFY(button("toolButton_write")->isEnabled());
    }

    // The probe lost during a toolbar write: the dialog stays with the failure in red, and once
    // closed the window and the toolbar work again (here with a new probe).
    void probeStoppedMidToolbarWriteKeepsTheDialog()
    {
        auto *toolbar = window->findChild<TargetToolbarFrame *>();
        toolbar->findChild<QToolButton *>("toolButton_write")->click();
        QPointer<UtilsDialogProcessing> dialog = toolbar->lastDialog();
        QVERIFY(dialog);
        UtilsLogger *log = dialog->getContent()->getLogger();
        QVERIFY(QTest::qWaitFor([log] { return log->getLoggerData().contains("Writing MCU..."); },
                                TestWaits::kAnswerMs * 4));
        sim.host.stopProbe(sim.probe);
        sim.probe = nullptr;
        QVERIFY(QTest::qWaitFor([toolbar] { return !toolbar->isBusy(); }, TestWaits::kAnswerMs * 12));
        QTRY_VERIFY_WITH_TIMEOUT(dialog && dialog->isEndShown(), TestWaits::kAnswerMs * 4);
        QTest::qWait(UtilsDialogProcessing::kAutoCloseMs + 300);
        QVERIFY(dialog);
        bool red = false;
        for (QLabel *line : log->findChildren<QLabel *>())
            red = red || line->property("log-type").toString() == QLatin1String("error");
        QVERIFY2(red, qPrintable(log->getLoggerData()));
        QVERIFY(!page()->getMemoryModel()->isInUse());

        dialog->slotClose();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs);
        QVERIFY(window->centralWidget()->isEnabled());
        QVERIFY(toolbar->findChild<QToolButton *>("toolButton_write")->isEnabled());

        QString error;
        QVERIFY2(sim.start("simstm32", &error), qPrintable(error));
        QCOMPARE(engine->SelectDevice(sim.record(), QByteArray("")), 0);
        toolbar->findChild<QToolButton *>("toolButton_detect")->click();
        dialog = toolbar->lastDialog();
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(
                dialog->getContent()->getLogger()->getLoggerData().contains("Target is detected."),
                TestWaits::kAnswerMs * 4);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);
    }

    void probeStoppedMidWriteLeavesAUsableWindow()
    {
        QSignalSpy busy(page(), &TargetProgrammingWidget::SignalWidgetBusy);
        button("toolButton_write")->click();
        QVERIFY(QTest::qWaitFor([&] { return logLines().contains("Writing MCU..."); },
                                TestWaits::kAnswerMs * 4));
        sim.host.stopProbe(sim.probe);
        sim.probe = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return busy.size() >= 2; }, TestWaits::kAnswerMs * 12));
        QVERIFY(window->centralWidget()->isEnabled());
        bool red = false;
        for (QLabel *line : logger()->findChildren<QLabel *>())
            red = red || line->property("log-type").toString() == QLatin1String("error");
        QVERIFY2(red, qPrintable(logLines().join(" | ")));
        QVERIFY(button("toolButton_write")->isEnabled());
    }

    void statusBarShowsTheLinkClosedOnceTheProbeIsGone()
    {
        auto *link = window->findChild<CustomStatusbar *>()->findChild<QToolButton *>(
                "toolButton_connectionIcon");
        QTRY_COMPARE_WITH_TIMEOUT(link->toolTip(), QStringLiteral("Link is closed"),
                                  DevicePairedThread::kPollIntervalMs * 2 + TestWaits::kAnswerMs);
        QVERIFY(!link->isEnabled());
    }

    // A new start with a pass phrase that opens no pack: the reason shows once the window is up,
    // no MCU is shown, and the stored choice stays for the next start.
    void wrongPassPhraseKeepsTheStoredMcu()
    {
        delete window;
        window = nullptr;
        QVERIFY(!engine);
        qputenv("BRISKTAP_PACK_PASSPHRASE", "Wrong-Phrase-987");
        engine = HalvaneFixture::makeEngine(dir, false);
        window = new SuiteWindow(nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(!window->findChildren<UtilsDialog *>().isEmpty(),
                                 TestWaits::kAnswerMs);
        bool told = false;
        for (QLabel *label : window->findChildren<QLabel *>())
            told = told || label->text().startsWith(kPart + ": ");
        QVERIFY(told);
        QVERIFY(!button("toolButton_write")->isEnabled());
        QVERIFY(!button("toolButton_detect")->isEnabled());
        delete window;
        window = nullptr;
        QCOMPARE(SuiteTestHarness::suiteSettings().value("TargetOptions/Target").toString(), kPart);
        TestPacks::useTestPassPhrase();
    }
};

SUITE_TEST_MAIN(TestSuiteSimulatedProbe)
#include "tst_suitesimulatedprobe.moc"
