// The quick toolbar in the real window against the fake engine: opening and closing, the width of
// its line, Write, Verify and Detect in their processing dialogs, the enabling of Write and
// Verify and their disabled pictures, readable in both themes, a refused Wi-Fi password asked for
// over the processing dialog, the source button's right-click menus, and a source file rewritten
// while a toolbar write runs.

#include "contrast.h"
#include "memorymanager.h"
#include "optionswidget.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetmemorymodel.h"
#include "targetprogrammingwidget.h"
#include "targettoolbarframe.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilsdialogprocessing.h"
#include "utilsdialogprocessingcontent.h"
#include "utilslogger.h"
#include "utilsprogressbar.h"
#include "utilssourcefile.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPropertyAnimation>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {
// The pack, the fake engine's descriptor and the part announced to the window all use this one
// name, so they have to change together.
const QString kPart = QStringLiteral("TOOLBARPART64");
} // namespace

// Each test, and each data row, gets its own fake engine, lease and window from init(), and
// cleanup() takes them down again; only the temporary folder and the loaded part last for the
// whole run. A test first sets the source file and the engine's answers, then presses a toolbar
// button, waits in the event loop until the toolbar is no longer busy, and checks the dialog, the
// engine's recorded calls or the memory image. Answers have to be set before the press, because
// the operation starts with it.
class TestQuickToolbar : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Declared before the lease, which holds a plain pointer to it: members are destroyed in
    // reverse order, so the lease goes first here as it does in cleanup().
    std::unique_ptr<FakeEngine> engine;
    std::unique_ptr<SuiteTestHarness::EngineLease> lease;
    SuiteWindow *window = nullptr;

    // Looked up again on each call, so the helpers follow the window that init() made last. The
    // helpers below use the result without a null check and need a living window.
    TargetToolbarFrame *toolbar() const { return window->findChild<TargetToolbarFrame *>(); }
    QToolButton *button(const char *name) const { return toolbar()->findChild<QToolButton *>(name); }
    QWidget *buttons() const { return toolbar()->findChild<QWidget *>("widget_buttons"); }
    QFrame *line() const { return toolbar()->findChild<QFrame *>("line_yellowTop"); }
    TargetMemoryModel *memoryModel() const { return toolbar()->getMemoryModel(); }

    // An empty path sets an empty QFileInfo, which stands for "no source". The source is not tied
    // to a window, so init() has to clear it or one test's file would carry over into the next.
    void useSource(const QString &path)
    {
        UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(path.isEmpty() ? QFileInfo()
                                                                               : QFileInfo(path));
    }

    bool open()
    {
        // Visible buttons alone are not enough: the sizes are final only once no animation object
        // is left under the toolbar. False means that this did not happen in time, so callers have
        // to check the result.
        toolbar()->setButtonsVisible(true);
        return QTest::qWaitFor([this] { return buttons()->isVisible()
                                               && toolbar()->findChildren<QPropertyAnimation *>()
                                                          .isEmpty(); },
                               TestWaits::kAnswerMs);
    }

    static QStringList logOf(UtilsDialogProcessing *dialog)
    {
        // Empty lines are dropped, so "a\n\nb\n" gives {"a", "b"}. Callers then compare whole
        // lines, not parts of the text.
        return dialog->getContent()->getLogger()->getLoggerData().split('\n', Qt::SkipEmptyParts);
    }

    static bool shows(QWidget *dialog, const QString &text)
    {
        // The label's whole text has to match; a label that merely contains the words does not
        // count.
        for (QLabel *label : dialog->findChildren<QLabel *>())
            if (label->text() == text)
                return true;
        return false;
    }

    // Runs the button's operation; the dialog of the operation, or null.
    UtilsDialogProcessing *run(const char *name)
    {
        // The click runs its slots before it returns, so the dialog can be asked for on the next
        // line.
        button(name)->click();
        UtilsDialogProcessing *dialog = toolbar()->lastDialog();
        if (!dialog)
            return nullptr;
        // An operation that does not end in time also gives null, so a caller's check of the
        // dialog covers both cases. Callers keep the result in a QPointer, because a successful
        // operation deletes its dialog later.
        const bool ended = QTest::qWaitFor([this] { return !toolbar()->isBusy(); },
                                           TestWaits::kAnswerMs * 4);
        return ended ? dialog : nullptr;
    }

private slots:
    void initTestCase()
    {
        // The part has 0x10000 (65536) bytes of flash, the limit that the "too large" row of
        // enabling_data() exceeds. Loading it once serves all tests, as init() only selects it.
        QVERIFY(SuiteTestHarness::loadArmPart(dir.filePath("packs"), kPart, 0x10000));
    }

    void init()
    {
        // Settings and source are reset before the window is built, so that it starts from the
        // same state in each test.
        SuiteTestHarness::clearSettings();
        useSource(QString());
        engine = std::make_unique<FakeEngine>();
        engine->prepareDescriptor(kPart);
        // The window is given no engine of its own, so the lease has to be in place before the
        // window is constructed.
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine.get());
        window = new SuiteWindow(nullptr);
        // Emitted only after the window exists, since a signal reaches just the objects already
        // connected to it. It selects the part whose flash size decides whether a source fits.
        emit engine->SignalMcuChanged(QStringLiteral("ST"), kPart);
        window->resize(900, 600);
        window->show();
    }

    void cleanup()
    {
        // A failed operation leaves its dialog open, so dialogs go first, then the window, then
        // the lease, and last the engine that the lease points to.
        for (auto *dialog : window->findChildren<UtilsDialogProcessing *>())
            delete dialog;
        delete window;
        window = nullptr;
        lease.reset();
        engine.reset();
    }

    // The line grows first, then the toolbar, then the buttons appear; closing runs the reverse.
    void openAndCloseOrder()
    {
        toolbar()->setButtonsVisible(true);
        // The second call comes while the opening is under way and must not start it again: there
        // are still two animations, not four.
        toolbar()->setButtonsVisible(true);
        QCOMPARE(toolbar()->findChildren<QPropertyAnimation *>().size(), 2);
        QStringList order;
        // Keeps only the first sighting of a step, so repeated polls do not lengthen the list.
        auto note = [&order](const QString &step) {
            if (!order.contains(step))
                order << step;
        };
        // The condition runs on every poll and samples the state. Its checks stand in the expected
        // order, so two steps first seen in the same poll are noted in that order too.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    if (line()->minimumWidth() > 0)
                        note("line");
                    if (toolbar()->minimumHeight() > TargetToolbarFrame::kClosedHeight)
                        note("height");
                    if (buttons()->isVisible())
                        note("buttons");
                    // Waiting for the animations as well makes the sizes compared below the final
                    // ones.
                    return order.size() == 3
                            && toolbar()->findChildren<QPropertyAnimation *>().isEmpty();
                },
                TestWaits::kAnswerMs));
        QCOMPARE(order, QStringList({"line", "height", "buttons"}));
        QCOMPARE(toolbar()->minimumHeight(), 59);
        QCOMPARE(line()->minimumWidth(), toolbar()->width());

        order.clear();
        toolbar()->setButtonsVisible(false);
        // Opening notes a size as soon as it starts to grow, but closing notes it only when it has
        // reached its end value: the closed height, or a width of 0. The list therefore gives the
        // order in which the steps finish.
        QVERIFY(QTest::qWaitFor(
                [&] {
                    if (!buttons()->isVisible())
                        note("buttons");
                    if (toolbar()->minimumHeight() == TargetToolbarFrame::kClosedHeight)
                        note("height");
                    if (line()->minimumWidth() == 0)
                        note("line");
                    return order.size() == 3
                            && toolbar()->findChildren<QPropertyAnimation *>().isEmpty();
                },
                TestWaits::kAnswerMs));
        QCOMPARE(order, QStringList({"buttons", "height", "line"}));
    }

    void lineSpansTheWidthAfterAResize()
    {
        QVERIFY(open());
        window->resize(1100, 600);
        // The resize reaches the toolbar and its line through events, so the comparison is retried
        // rather than made once.
        QTRY_COMPARE_WITH_TIMEOUT(line()->minimumWidth(), toolbar()->width(), TestWaits::kAnswerMs);
    }

    void enabling_data()
    {
        QTest::addColumn<int>("sourceSize"); // -1: no source file
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("writeTip");
        QTest::addColumn<QString>("verifyTip");
        QTest::newRow("no source") << -1 << false << "Source file not loaded"
                                   << "Source file not loaded";
        QTest::newRow("fits") << 256 << true << "Program target"
                              << "Check if target write was successfull";
        // 65536 + 16 = 65552 bytes, just 16 more than the part's flash holds.
        QTest::newRow("too large") << 0x10000 + 16 << false << "Source file exceeded flash size"
                                   << "Source file exceeded flash size";
    }

    void enabling()
    {
        QFETCH(int, sourceSize);
        // With -1 nothing is set and the cleared source from init() stays in force.
        if (sourceSize >= 0)
            useSource(SuiteTestHarness::writeFile(dir, "source.bin",
                                                  SuiteTestHarness::pattern(sourceSize)));
        // QTEST compares with the column of that name in the current row, so no QFETCH is needed
        // for these values.
        QTEST(button("toolButton_write")->isEnabled(), "enabled");
        QTEST(button("toolButton_verify")->isEnabled(), "enabled");
        // The title of the tool tip; the reason of a refusal follows on the next line.
        QTEST(button("toolButton_write")->toolTip().section('\n', 0, 0), "writeTip");
        QTEST(button("toolButton_verify")->toolTip().section('\n', 0, 0), "verifyTip");
        QCOMPARE(button("toolButton_sourceButton")->text(),
                 sourceSize < 0 ? QStringLiteral("No loaded source") : QStringLiteral("source.bin"));
    }

    void writeShowsItsProgress()
    {
        useSource(SuiteTestHarness::writeFile(dir, "write.bin", SuiteTestHarness::pattern(256)));
        engine->setProgress("WriteChip", {25, 50, 100});
        engine->setOutput<bool>("VerifyChip", true);
        // Keeps the write running after the click has returned, which leaves time to connect to
        // the progress bar below.
        engine->setDelay("WriteChip", 200);
        int highest = 0;
        button("toolButton_write")->click();
        // The QPointer turns null when the dialog is deleted; the last check of this test depends
        // on it.
        QPointer<UtilsDialogProcessing> dialog = toolbar()->lastDialog();
        QVERIFY(dialog);
        QVERIFY(shows(dialog, QStringLiteral("Write Operation")));
        // Ends the connection when the function is left, also through a failed check. It is
        // declared after the counter and so destroyed before it, and the lambda never writes to a
        // dead variable.
        QObject scope;
        connect(dialog->getContent()->getProgressBar(), &QProgressBar::valueChanged, &scope,
                [&highest](int value) { highest = qMax(highest, value); });
        QVERIFY(QTest::qWaitFor([this] { return !toolbar()->isBusy(); }, TestWaits::kAnswerMs * 4));
        // Retried, because the bar may show its last value only after the toolbar has stopped
        // being busy.
        QTRY_COMPARE_WITH_TIMEOUT(highest, 100, TestWaits::kAnswerMs);
        QVERIFY(engine->callNames().contains("WriteChip"));
        // A success closes its dialog by itself.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);
    }

    // A source damaged on disk before the file watcher has said so: the toolbar's Write and
    // Verify load it again first and start nothing; the button says why.
    void sourceDamagedOnDiskStartsNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("engineCall");
        QTest::newRow("verify") << "toolButton_verify" << "VerifyChip";
        QTest::newRow("write") << "toolButton_write" << "WriteChip";
    }
    void sourceDamagedOnDiskStartsNothing()
    {
        QFETCH(QString, button);
        QFETCH(QString, engineCall);
        // Both checksums are right at first. The data record sums to 04+00+00+00+01+02+03+04 = 0E,
        // whose two's complement is F2, so the file loads and the button is enabled.
        useSource(SuiteTestHarness::writeFile(
                dir, "damaged.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n"));
        // The fetched column hides the helper method of the same name, hence the direct lookup.
        QToolButton *trigger = toolbar()->findChild<QToolButton *>(button);
        QVERIFY(trigger->isEnabled());
        // The checksum of the data record is wrong now.
        SuiteTestHarness::writeFile(
                dir, "damaged.hex", ":020000040800F2\n:0400000001020304F3\n:00000001FF\n\n");
        // Pressed at once, without waiting for the watcher's notice, so the button still looks
        // enabled and the press itself has to find the damage.
        trigger->click();
        QVERIFY(!toolbar()->lastDialog());
        QVERIFY(!toolbar()->isBusy());
        QCOMPARE(engine->callNames().count(engineCall), 0);
        QVERIFY(!trigger->isEnabled());
        QCOMPARE(trigger->toolTip().section('\n', 0, 0), QStringLiteral("Source file not loaded"));
    }

    void detect_data()
    {
        QTest::addColumn<bool>("detected");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("yes closes by itself") << true << "Target is detected.";
        QTest::newRow("no stays open") << false << "Target is not detected.";
    }

    void detect()
    {
        QFETCH(bool, detected);
        // The output is the engine's answer, not a failure: "not detected" is a normal end of the
        // operation, yet it keeps the dialog open.
        engine->setOutput<bool>("DetectTarget", detected);
        QPointer<UtilsDialogProcessing> dialog = run("toolButton_detect");
        QVERIFY(dialog);
        QVERIFY(shows(dialog, QStringLiteral("Detect MCU")));
        QFETCH(QString, logLine);
        QTRY_VERIFY_WITH_TIMEOUT(logOf(dialog).contains(logLine), TestWaits::kAnswerMs);
        if (detected) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(dialog->isEndShown(), TestWaits::kAnswerMs * 4);
            // Waits past the automatic closing time, so a dialog that is still there was not
            // merely about to close.
            QTest::qWait(UtilsDialogProcessing::kAutoCloseMs + 300);
            QVERIFY(dialog);
        }
    }

    // An operation started from the keyboard: once its dialog has closed (by itself, or by
    // the keyboard after a failure) the focus is on its button again.
    void theFocusComesBackToThePressedButton_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("closedBy"); // empty: the dialog closes by itself
        QTest::newRow("Write") << "toolButton_write" << QString();
        QTest::newRow("Verify") << "toolButton_verify" << QString();
        QTest::newRow("Detect") << "toolButton_detect" << QString();
        QTest::newRow("Write fails, Return") << "toolButton_write" << "Return";
        QTest::newRow("Detect fails, Escape") << "toolButton_detect" << "Escape";
    }
    void theFocusComesBackToThePressedButton()
    {
        QFETCH(QString, name);
        QFETCH(QString, closedBy);
        useSource(SuiteTestHarness::writeFile(dir, "focus.bin", SuiteTestHarness::pattern(256)));
        engine->setOutput<bool>("VerifyChip", true);
        engine->setOutput<bool>("VerifyTarget", true);
        engine->setOutput<bool>("DetectTarget", true);
        // Both calls get a failure although a row uses only one of them; the rows without a
        // closing key keep the successful answers.
        if (!closedBy.isEmpty()) {
            engine->setStatus("WriteChip", 58);
            engine->setStatus("DetectTarget", 60);
        }
        QVERIFY(open());
        // Qt gives keyboard focus only within the active window, so without this wait the focus
        // check below could fail by timing.
        QVERIFY(QTest::qWaitForWindowActive(window));
        QToolButton *pressed = button(qPrintable(name));
        QVERIFY(pressed->isEnabled());
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);
        // Space presses the focused button as a keyboard user would, whereas click() would work
        // without any focus.
        QTest::keyClick(pressed, Qt::Key_Space);
        QPointer<UtilsDialogProcessing> dialog = toolbar()->lastDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitFor([this] { return !toolbar()->isBusy(); }, TestWaits::kAnswerMs * 4));
        if (!closedBy.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(dialog->isEndShown(), TestWaits::kAnswerMs * 4);
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            // The key goes to whatever has the focus, which must lie inside the dialog; otherwise
            // the test would close it in a way the keyboard cannot.
            QWidget *at = QApplication::focusWidget();
            QVERIFY(at && dialog->isAncestorOf(at));
            QTest::keyClick(at, closedBy == "Escape" ? Qt::Key_Escape : Qt::Key_Return);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, TestWaits::kAnswerMs * 4);
        QTRY_VERIFY(QApplication::activeWindow() == window);
        // Gives focus changes that are still pending time to arrive, so that the final focus is
        // judged and not a passing one.
        SuiteTestHarness::settle(300);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == pressed,
                 qPrintable(QString("the focus is on %1 (%2)")
                                    .arg(focus ? focus->objectName() : QString("nothing"),
                                         focus ? focus->metaObject()->className() : "")));
    }

    // A write that fails (here its verification: 58) keeps the dialog open with the failure.
    void aFailedWriteKeepsItsDialog()
    {
        useSource(SuiteTestHarness::writeFile(dir, "fail.bin", SuiteTestHarness::pattern(256)));
        // The failure comes from the write call itself, so no answer for a separate verify call is
        // needed here.
        engine->setStatus("WriteChip", 58);
        QPointer<UtilsDialogProcessing> dialog = run("toolButton_write");
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isEndShown(), TestWaits::kAnswerMs * 4);
        QTest::qWait(UtilsDialogProcessing::kAutoCloseMs + 300);
        QVERIFY(dialog);
    }

    // Disabled, Write and Verify draw their pictures in the disabled label's colour, and enabled
    // in the label's own, rather than a greyed copy made for one theme.
    void buttonsDrawTheirPicturesInTheirLabelsColour_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("theme");
        // Gives four rows, each button in each theme, named like "write theme_dark".
        for (const char *theme : {"theme_dark", "theme_light"}) {
            QTest::addRow("write %s", theme) << "toolButton_write" << theme;
            QTest::addRow("verify %s", theme) << "toolButton_verify" << theme;
        }
    }

    void buttonsDrawTheirPicturesInTheirLabelsColour()
    {
        QFETCH(QString, button);
        QFETCH(QString, theme);
        window->findChild<QWidget *>("centralWidget")
                ->setStyleSheet(OptionsWidget::themedStyleSheet(theme));
        QToolButton *target = toolbar()->findChild<QToolButton *>(button);
        // No source is set in this test, so Write and Verify are disabled without further setup.
        QVERIFY(!target->isEnabled());
        const QPalette palette = target->palette();
        for (const QIcon::Mode mode : {QIcon::Disabled, QIcon::Normal}) {
            // The icon is asked for both modes directly, so the enabled picture can be checked
            // while the button stays disabled.
            const QImage picture = target->icon().pixmap(QSize(48, 48), mode).toImage();
            const QPalette::ColorGroup group
                    = mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active;
            // The names have the form #rrggbb, so the comparison leaves out the alpha channel.
            QCOMPARE(Contrast::pictureColour(picture).name(),
                     palette.color(group, QPalette::ButtonText).name());
        }
    }

    // In either theme disabled Write and Verify keep a picture and a label that read at 3:1 against
    // their face, and an outline no heavier than the enabled Detect's.
    void disabledButtonsReadInBothThemes_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "theme_dark";
        QTest::newRow("light") << "theme_light";
    }

    void disabledButtonsReadInBothThemes()
    {
        QFETCH(QString, theme);
        window->findChild<QWidget *>("centralWidget")
                ->setStyleSheet(OptionsWidget::themedStyleSheet(theme));
        // The buttons have to be visible and at their final place, because the colours below are
        // read from a picture of the window.
        QVERIFY(open());
        QToolButton *detect = button("toolButton_detect");
        // Detect needs no source, so it is enabled here and can serve as the measure for the
        // outlines.
        QVERIFY(detect->isEnabled());
        const QImage shot = window->grab().toImage();
        // The middle of a button's left edge: its outline, and its face just inside.
        const auto edgeOf = [this](QToolButton *target) {
            // The point is mapped to the window because the picture covers the whole window, not
            // the single button.
            return target->mapTo(window, QPoint(0, target->height() / 2));
        };
        const auto outline = [&](QToolButton *target) {
            const QPoint edge = edgeOf(target);
            // Compares the edge pixel with the one two pixels further in; a higher ratio means a
            // heavier outline.
            return Contrast::ratio(shot.pixelColor(edge), shot.pixelColor(edge + QPoint(2, 0)));
        };
        for (const char *name : {"toolButton_write", "toolButton_verify"}) {
            QToolButton *target = button(name);
            QVERIFY(!target->isEnabled());
            const QColor face = shot.pixelColor(edgeOf(target) + QPoint(2, 0));
            // The disabled look at the size the button draws its icon.
            const QImage picture
                    = target->icon().pixmap(target->iconSize(), QIcon::Disabled).toImage();
            const QColor seen = Contrast::pictureColour(picture);
            QVERIFY2(Contrast::ratio(seen, face) >= 3.0,
                     qPrintable(
                             QString("%1: picture %2 on %3").arg(name, seen.name(), face.name())));
            const QColor label = target->palette().color(QPalette::Disabled, QPalette::ButtonText);
            QVERIFY2(
                    Contrast::ratio(label, face) >= 3.0,
                    qPrintable(QString("%1: label %2 on %3").arg(name, label.name(), face.name())));
            // Only the relation to Detect in the same picture is checked, so a theme may change
            // its outlines without a fixed number to adjust here.
            QVERIFY2(outline(target) <= outline(detect),
                     qPrintable(QString("%1: outline %2:1, Detect's %3:1")
                                        .arg(name)
                                        .arg(outline(target), 0, 'f', 2)
                                        .arg(outline(detect), 0, 'f', 2)));
        }
    }

    // A Wi-Fi link that refused the probe's password (13 configuration link, 14 debug link) asks
    // for it over the processing dialog, which keeps the failure; other failures ask nothing.
    void refusedPasswordIsAskedForOverTheDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("passwordCalls");
        QTest::newRow("configuration link") << 13 << QStringList{"SetLinkPassword(pw,0)"};
        QTest::newRow("debug link") << 14 << QStringList{"SetLinkPassword(pw,1)"};
        QTest::newRow("other failure") << 58 << QStringList();
    }

    void refusedPasswordIsAskedForOverTheDialog()
    {
        QFETCH(int, status);
        engine->setStatus("DetectTarget", status);
        QPointer<UtilsDialogProcessing> dialog = run("toolButton_detect");
        QVERIFY(dialog);
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isEndShown(), TestWaits::kAnswerMs * 4);
        QFETCH(QStringList, passwordCalls);
        // The password dialog is searched for below the processing dialog, which also proves that
        // it belongs to it. One is expected for each expected password call: one for 13 and 14,
        // none for 58.
        QList<UtilsDialog *> asked = dialog->findChildren<UtilsDialog *>();
        QCOMPARE(asked.size(), passwordCalls.size());
        if (!asked.isEmpty()) {
            auto *field = asked.first()->findChild<QLineEdit *>();
            QVERIFY(field);
            QCOMPARE(field->echoMode(), QLineEdit::Password);
            QTest::keyClicks(field, "pw");
            asked.first()->getAcceptButton()->click();
        }
        // The typed "pw" has to arrive with the number of the right link: 0 after status 13, 1
        // after status 14. For 58 both lists are empty.
        QCOMPARE(FakeEngine::describe(engine->calls()).filter("SetLinkPassword"), passwordCalls);
        QTest::qWait(UtilsDialogProcessing::kAutoCloseMs + 300);
        QVERIFY(dialog);
    }

    // A right-click on the source button opens its help menu and, once that closes, the file
    // menu, whose entries act on the source file.
    void rightClickOpensHelpThenTheFileMenu()
    {
        const QString path = SuiteTestHarness::writeFile(dir, "menu.bin",
                                                         SuiteTestHarness::pattern(64));
        useSource(path);
        QVERIFY(open());
        // Text left on the clipboard earlier could otherwise satisfy the final check.
        QApplication::clipboard()->clear();
        QList<QStringList> menus;
        QTimer poll;
        int ticks = 0;
        // The menus block the emit below until they are closed, so a timer firing in their event
        // loop has to read and close them.
        connect(&poll, &QTimer::timeout, this, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            // Whatever happens, no menu stays open for good.
            if (++ticks > 200 || menus.size() >= 2) {
                menu->close();
                return;
            }
            // The title comes first, then the actions' texts; this is why the check of the help
            // menu skips one entry.
            QStringList entries{menu->title()};
            for (QAction *action : menu->actions())
                entries << action->text();
            menus << entries;
            for (QAction *action : menu->actions())
                if (action->text() == QLatin1String("Copy Full Path"))
                    action->trigger();
            // The file menu opens only after the help menu has closed, so closing each one moves
            // the test on.
            menu->close();
        });
        poll.start(20);
        QToolButton *source = button("toolButton_sourceButton");
        // Emitting the signal directly stands in for the right-click. It returns only when both
        // menus are done, so the timer can be stopped right after it.
        emit source->customContextMenuRequested(QPoint(4, 4));
        poll.stop();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus.at(0).mid(1), QStringList{"Help"});
        QCOMPARE(menus.at(1), QStringList({"Context menu", "Copy File Name", "Copy Full Path",
                                           "Remove File"}));
        QCOMPARE(QApplication::clipboard()->text(), path);
    }

    // The source file rewritten during a toolbar write reaches the image only after it.
    void sourceChangeWaitsForTheWrite()
    {
        const QByteArray before = SuiteTestHarness::pattern(256);
        // The second argument has to give bytes that differ from the first pattern, or the two
        // comparisons could not tell the old content from the new.
        const QByteArray after = SuiteTestHarness::pattern(256, 11);
        const QString path = SuiteTestHarness::writeFile(dir, "changing.bin", before);
        useSource(path);
        // Holds the write open long enough for the file to be rewritten and announced while the
        // memory is still in use.
        engine->setDelay("WriteChip", 600);
        button("toolButton_write")->click();
        QVERIFY(toolbar()->isBusy());
        QVERIFY(memoryModel()->isInUse());
        QCOMPARE(SuiteTestHarness::writeFile(dir, "changing.bin", after), path);
        useSource(path);
        MemoryManager *image = memoryModel()->getMemory(TargetMemoryModel::SOURCE_MEMORY);
        // Only the first 256 bytes are the file's content, so anything the image holds after them
        // is left out of the comparison.
        QCOMPARE(image->getBufferWithoutEmptyWords(CODE).left(256), before);
        QVERIFY(QTest::qWaitFor([this] { return !toolbar()->isBusy(); }, TestWaits::kAnswerMs * 4));
        // The memory may be released a little after the toolbar stops being busy, and the new
        // content is expected only then.
        QTRY_VERIFY_WITH_TIMEOUT(!memoryModel()->isInUse(), TestWaits::kAnswerMs);
        // The image is fetched again instead of using the earlier pointer, so the check holds even
        // if loading replaces the object.
        QCOMPARE(memoryModel()->getMemory(TargetMemoryModel::SOURCE_MEMORY)
                         ->getBufferWithoutEmptyWords(CODE)
                         .left(256),
                 after);
    }
};

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it; without that include the program does not link.
SUITE_TEST_MAIN(TestQuickToolbar)
#include "tst_quicktoolbar.moc"
