/*
 * Exercises the log widget through its public calls and by looking into the list, rows and labels
 * it is built from. Each test makes its own logger, whose second constructor argument switches the
 * row reveals on or off and whose third sets the maximum number of rows. With reveals on, rows
 * appear one after the other and a signal reports the end of the queue, so those tests wait for
 * the signal or poll a flag. With reveals off, rows can be checked straight after they are added,
 * except for layout and scrolling, which need the event loop.
 */
#include "testwaits.h"
#include "utilslogger.h"
#include "utilsloggerline.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QtTest>

namespace {
// Passed to the loggers that should play reveals: long enough for a test to look at the rows
// before the first one ends, short enough to wait for.
constexpr int kRevealMs = 50;

// One value per row from top to bottom, so a whole state can be compared at once: {false, true}
// means the first row shows and the second still waits.
QList<bool> hiddenItems(const UtilsLogger &logger)
{
    QList<bool> hidden;
    QListWidget *list = logger.getListWidget();
    for (int i = 0; i < list->count(); ++i)
        hidden << list->item(i)->isHidden();
    return hidden;
}

// Finds the label by its object name. The callers use the result without a null check, so renaming
// the label in the row breaks these tests.
QLabel *labelOf(UtilsLoggerLine *row)
{
    return row->findChild<QLabel *>(QStringLiteral("label"));
}
} // namespace

class TestLogger : public QObject
{
    Q_OBJECT

private slots:
    // A row longer than the log is wide wraps onto more lines, all of them shown; a short row
    // keeps one line.
    void longRowsWrapWithinTheWidth()
    {
        UtilsLogger logger(nullptr, 0);
        // The widths in this test are chosen so that the long message cannot fit on one line while
        // the short one can.
        logger.resize(300, 200);
        logger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logger));
        const QString reason = QStringLiteral(
                "bad_cksum.hex: Chosen source file can't be loaded (line 5: checksum 0x8D, "
                "expected 0x8C)");
        logger.addMessage(QStringLiteral("Erasing MCU..."), LOGGER_DEFAULT);
        logger.addMessage(reason, LOGGER_ERROR);
        // Lets the pending layout work run first; the geometry read below would otherwise be out
        // of date.
        QCoreApplication::processEvents();
        const QList<UtilsLoggerLine *> rows = logger.getChildrenWidgets();
        QCOMPARE(rows.size(), 2);
        // The viewport and not the list is measured, as it leaves out the frame and a visible
        // scroll bar.
        const int viewport = logger.getListWidget()->viewport()->width();
        for (UtilsLoggerLine *row : rows) {
            QLabel *label = labelOf(row);
            // Inside the visible width, and as high as its wrapped text needs.
            QVERIFY(row->geometry().right() < viewport);
            // Asks the label what height its text needs at its present width; anything less would
            // cut off the last lines.
            QVERIFY(label->height() >= label->heightForWidth(label->width()));
            QVERIFY(label->wordWrap());
        }
        // Wrapping is only a matter of display, so the text itself must not gain any line breaks.
        QCOMPARE(labelOf(rows.at(1))->text(), reason);
        QVERIFY(rows.at(1)->height() > rows.at(0)->height());

        // Narrower still: the rows follow the width.
        logger.resize(200, 200);
        QCoreApplication::processEvents();
        QLabel *wrapped = labelOf(rows.at(1));
        QVERIFY(rows.at(1)->geometry().right() < logger.getListWidget()->viewport()->width());
        QVERIFY(wrapped->height() >= wrapped->heightForWidth(wrapped->width()));
    }

    void keepsTheNewestRows()
    {
        // With a maximum of three, adding a to e pushes out a and b.
        UtilsLogger logger(nullptr, 0, 3);
        for (const char *text : {"a", "b", "c", "d", "e"})
            logger.addMessage(QString::fromLatin1(text), LOGGER_DEFAULT);
        QCOMPARE(logger.getListWidget()->count(), 3);
        QCOMPARE(logger.getChildrenWidgets().size(), 3);
        QCOMPARE(logger.getLoggerData(), QStringLiteral("c\nd\ne\n"));
        QVERIFY(!logger.isEmpty());

        // A maximum lowered below the rows shown trims down to it with the next row.
        logger.setMaxNumberOfLines(2);
        // Three rows are shown when the maximum drops to two. Adding f must remove two rows, c and
        // d, and not just one.
        logger.addMessage("f", LOGGER_DEFAULT);
        QCOMPARE(logger.getLoggerData(), QStringLiteral("e\nf\n"));
    }

    // Each row is written out followed by a line feed, so the expected data shows the exact number
    // of rows: "a\n\nb\n" is three rows, the middle one empty.
    void splitsAtLineBreaks_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("data");
        QTest::newRow("empty parts kept") << ""
                                          << "add"
                                          << "a\n\nb"
                                          << "a\n\nb\n";
        // An empty message still adds a row, which is why the data is a single line feed and not
        // empty.
        QTest::newRow("empty text, one empty row") << ""
                                                   << "add"
                                                   << ""
                                                   << "\n";
        QTest::newRow("break at the end, empty last row") << ""
                                                          << "add"
                                                          << "x\n"
                                                          << "x\n\n";
        QTest::newRow("single line shows the first part") << ""
                                                          << "single"
                                                          << "a\nb"
                                                          << "a\n";
        // The row "r" becomes "rx"; the "y" after the break is dropped and starts no new row.
        QTest::newRow("append takes the first part") << "r"
                                                     << "append"
                                                     << "x\ny"
                                                     << "rx\n";
        // Without a row to extend, appending does nothing and creates no row.
        QTest::newRow("append without rows") << ""
                                             << "append"
                                             << "x"
                                             << "";
    }
    void splitsAtLineBreaks()
    {
        QFETCH(QString, first);
        QFETCH(QString, operation);
        QFETCH(QString, text);
        QFETCH(QString, data);
        UtilsLogger logger(nullptr, 0, 10);
        // An empty value stands for a logger without rows. Adding it as a message would create an
        // empty row and spoil the case.
        if (!first.isEmpty())
            logger.addMessage(first, LOGGER_INFO);
        if (operation == "add")
            logger.addMessage(text, LOGGER_INFO);
        else if (operation == "single")
            logger.addSingleLineMessage(text, LOGGER_INFO);
        else
            logger.appendToLastLineMessage(text);
        QCOMPARE(logger.getLoggerData(), data);
        // Holds for the lone empty row too: its data is one line feed, so the logger must not
        // count as empty.
        QCOMPARE(logger.isEmpty(), data.isEmpty());
    }

    // A screen reader reads the log by its name and each line by its text, appended to as well.
    void screenReaderReadsTheLines()
    {
        UtilsLogger logger(nullptr, 0, 10);
        logger.addMessage("Writing...\nWrite operation done and verified.", LOGGER_SUCCESS);
        // Only the second row may change, and its accessible name has to follow the new text.
        logger.appendToLastLineMessage(" (2 s)");
        auto *list = logger.findChild<QListWidget *>();
        // Asks for the interface of the list itself, whose children are the rows in the order
        // shown.
        QAccessibleInterface *log = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(log->text(QAccessible::Name), QStringLiteral("Log"));
        QStringList lines;
        for (int i = 0; i < log->childCount(); ++i)
            lines << log->child(i)->text(QAccessible::Name);
        QCOMPARE(lines, (QStringList{"Writing...", "Write operation done and verified. (2 s)"}));
    }

    // The numbers are the values of the message type enumeration, so renumbering it breaks these
    // rows.
    void styleFollowsTheMessageType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("logType");
        QTest::newRow("default") << 0 << QVariant("default");
        QTest::newRow("info") << 1 << QVariant("info");
        QTest::newRow("warning") << 2 << QVariant("warning");
        QTest::newRow("success") << 3 << QVariant("success");
        QTest::newRow("error") << 4 << QVariant("error");
        // 7 is none of the values above. The label then has no "log-type" property, and reading it
        // gives an invalid QVariant.
        QTest::newRow("unknown leaves it untouched") << 7 << QVariant();
    }
    void styleFollowsTheMessageType()
    {
        QFETCH(int, type);
        QFETCH(QVariant, logType);
        UtilsLogger logger(nullptr, 0, 10);
        // Two lines in one message, to check that every row made from it gets the type and not
        // just one.
        logger.addMessage("one\ntwo", LOGGER_MESSAGE_TYPE(type));
        const QList<UtilsLoggerLine *> rows = logger.getChildrenWidgets();
        QCOMPARE(rows.size(), 2);
        for (UtilsLoggerLine *row : rows) {
            QCOMPARE(int(row->getType()), type);
            QCOMPARE(labelOf(row)->property("log-type"), logType);
        }
    }

    void withoutRevealsRowsShowAtOnceAndStillComplete()
    {
        UtilsLogger logger(nullptr, 0, 3);
        QSignalSpy completed(&logger, &UtilsLogger::signalLoggerAnimationsCompleted);
        // Five lines with a maximum of three: neither the split message nor the rows pushed out
        // may add further completion signals.
        logger.addMessage("a\nb\nc\nd\ne", LOGGER_DEFAULT);
        QCOMPARE(hiddenItems(logger), (QList<bool>{false, false, false}));
        for (UtilsLoggerLine *row : logger.getChildrenWidgets())
            QVERIFY(!row->findChild<QFrame *>(QStringLiteral("hidingFrame")));
        // The spy's wait only counts a signal that arrives after it is called, so the completion
        // must come later through the event loop and not from inside addMessage.
        QVERIFY(completed.wait(TestWaits::kAnswerMs));
        QVERIFY(logger.isAllAnimationsCompleted());
        // The silence after the first signal is what makes the count of one below meaningful.
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(completed.count(), 1);
    }

    void rowsAppearAsTheirRevealBegins()
    {
        UtilsLogger logger(nullptr, kRevealMs, 10);
        QSignalSpy completed(&logger, &UtilsLogger::signalLoggerAnimationsCompleted);
        logger.addMessage("first\nsecond", LOGGER_DEFAULT);
        QVERIFY(!logger.isAllAnimationsCompleted());
        // Read before the event loop runs: the first reveal has begun, so its row is visible,
        // while the second row stays hidden until its turn.
        QCOMPARE(hiddenItems(logger), (QList<bool>{false, true}));
        QVERIFY(logger.getChildrenWidgets().first()->findChild<QFrame *>("hidingFrame"));
        QVERIFY(completed.wait(TestWaits::kAnswerMs));
        QCOMPARE(hiddenItems(logger), (QList<bool>{false, false}));
        QVERIFY(logger.isAllAnimationsCompleted());
        // Each reveal ends where its text ends.
        for (UtilsLoggerLine *row : logger.getChildrenWidgets()) {
            // The frame covers the text and moves along it, so its final position equals the width
            // of the text in pixels, measured with the label's own font.
            QCOMPARE(row->getHidingFrameStartPos(),
                     QFontMetrics(labelOf(row)->font()).horizontalAdvance(row->getText()));
        }
    }

    // The rows pushed out take their reveals with them, the running one included: the queue
    // moves on and reports the end once.
    void burstPastTheLimitCompletesOnce()
    {
        UtilsLogger logger(nullptr, kRevealMs, 3);
        QSignalSpy completed(&logger, &UtilsLogger::signalLoggerAnimationsCompleted);
        // The reveal of "a" is still running when "d" pushes that row out, and the rows after it
        // go while their reveals are waiting.
        for (const char *text : {"a", "b", "c", "d", "e", "f"})
            logger.addMessage(QString::fromLatin1(text), LOGGER_DEFAULT);
        QCOMPARE(logger.getLoggerData(), QStringLiteral("d\ne\nf\n"));
        QVERIFY(completed.wait(TestWaits::kAnswerMs));
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(completed.count(), 1);
        QVERIFY(logger.isAllAnimationsCompleted());
        QCOMPARE(hiddenItems(logger), (QList<bool>{false, false, false}));
    }

    // Kept as designed: clearing drops the waiting reveals without a completion; the next reveal
    // that plays restores the flag.
    void clearWithRevealsPending()
    {
        UtilsLogger logger(nullptr, kRevealMs, 10);
        QSignalSpy completed(&logger, &UtilsLogger::signalLoggerAnimationsCompleted);
        logger.addMessage("a\nb\nc", LOGGER_DEFAULT);
        logger.clear();
        QVERIFY(logger.isEmpty());
        QCOMPARE(logger.getLoggerData(), QString());
        // The flag turned false when the reveals were queued, and clear leaves it that way
        // although no row is left.
        QVERIFY(!logger.isAllAnimationsCompleted());
        QTest::qWait(TestWaits::kSilenceMs);
        // Deletes the objects that were marked for later deletion, so that the next message meets
        // a logger from which the old rows are really gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        logger.addMessage("d", LOGGER_DEFAULT);
        QTRY_VERIFY_WITH_TIMEOUT(logger.isAllAnimationsCompleted(), TestWaits::kAnswerMs);
        // The exact number is left open. What counts is that the end was reported and that the
        // flag above is true again.
        QVERIFY(completed.count() >= 1);
        QCOMPARE(logger.getLoggerData(), QStringLiteral("d\n"));
    }

    void isEmptyOnlyAfterClear()
    {
        // With a maximum of one, "b" replaces "a". Removing the old row must not make the logger
        // report itself empty.
        UtilsLogger logger(nullptr, 0, 1);
        QVERIFY(logger.isEmpty());
        logger.addMessage("a", LOGGER_DEFAULT);
        logger.addMessage("b", LOGGER_DEFAULT);
        QVERIFY(!logger.isEmpty());
        logger.slotClear();
        QVERIFY(logger.isEmpty());
    }

    void followsNewRowsOnlyFromTheBottom()
    {
        UtilsLogger logger(nullptr, 0, 1000);
        logger.resize(300, 120);
        logger.show();
        QVERIFY(QTest::qWaitForWindowExposed(&logger));
        QScrollBar *bar = logger.getListWidget()->verticalScrollBar();
        // Thirty rows are far more than 120 pixels can show, so a scroll range must appear.
        for (int i = 0; i < 30; ++i)
            logger.addMessage(QString::number(i), LOGGER_DEFAULT);
        // The range grows only when the list has been laid out, which happens in the event loop,
        // so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0, TestWaits::kAnswerMs);
        // Pins the height of a one-line row in pixels; a change to the row's font, margins or
        // style shows up here.
        QCOMPARE(logger.getChildrenWidgets().first()->height(), 19);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), TestWaits::kAnswerMs);

        bar->setValue(0);
        // Taken before the rows are added. Once the maximum has passed it, the new rows are laid
        // out, and only then does an unmoved scroll bar prove anything.
        const int maximumBefore = bar->maximum();
        for (int i = 0; i < 10; ++i)
            logger.addMessage(QStringLiteral("more"), LOGGER_DEFAULT);
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > maximumBefore, TestWaits::kAnswerMs);
        QCOMPARE(bar->value(), 0);

        // Back at the bottom, the log must follow new rows again, so having scrolled up must not
        // switch this off for good.
        bar->setValue(bar->maximum());
        const int maximumAtBottom = bar->maximum();
        for (int i = 0; i < 10; ++i)
            logger.addMessage(QStringLiteral("again"), LOGGER_DEFAULT);
        QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > maximumAtBottom, TestWaits::kAnswerMs);
        QTRY_COMPARE_WITH_TIMEOUT(bar->value(), bar->maximum(), TestWaits::kAnswerMs);
    }

    void keysMoveWithinTheRows()
    {
        UtilsLogger logger(nullptr, 0, 10);
        logger.addMessage("a\nb\nc", LOGGER_DEFAULT);
        QListWidget *list = logger.getListWidget();
        list->setCurrentRow(0);
        // At the first row Up stays where it is, as Down does at the last: the selection does not
        // wrap around.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        QTest::keyClick(list, Qt::Key_End);
        QCOMPARE(list->currentRow(), 2);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentRow(), 2);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 1);
        QTest::keyClick(list, Qt::Key_Home);
        QCOMPARE(list->currentRow(), 0);

        QKeyEvent home(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
        // The filter is called directly to see its answer: true means it has handled the key,
        // false lets the list treat the key as usual.
        QVERIFY(logger.eventFilter(list, &home));
        QKeyEvent letter(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
        QVERIFY(!logger.eventFilter(list, &letter));
    }

    void backgroundReachesExistingAndLaterRows()
    {
        // Reveals are switched on because the loop below also checks the hiding frame, which rows
        // without a reveal do not have. The event loop does not run in between, so both frames
        // still exist.
        UtilsLogger logger(nullptr, kRevealMs, 10);
        logger.addMessage("before", LOGGER_DEFAULT);
        // QObject returns true here only for a property that the class declares; a name that is
        // merely attached at run time gives false.
        QVERIFY(logger.setProperty("background-color", QStringLiteral("main")));
        logger.addMessage("after", LOGGER_DEFAULT);
        QCOMPARE(logger.getListWidget()->property("background-color").toString(), "main");
        for (UtilsLoggerLine *row : logger.getChildrenWidgets()) {
            QCOMPARE(row->property("background-color").toString(), "main");
            QCOMPARE(labelOf(row)->property("background-color").toString(), "main");
            QCOMPARE(row->findChild<QFrame *>("hidingFrame")
                             ->property("background-color")
                             .toString(),
                     "main");
        }
    }

    void copiesRowsToTheClipboard()
    {
        UtilsLogger logger(nullptr, 0, 10);
        logger.addMessage("first\nsecond", LOGGER_WARNING);
        logger.slotCopyAll();
        // Copying everything ends each row with a line feed, the last one included, while copying
        // the selected row below gives its bare text.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first\nsecond\n"));
        logger.getListWidget()->setCurrentRow(1);
        logger.slotCopySelected();
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("second"));

        // Two loggers in one window must not make the copy shortcut ambiguous.
        QAction *copySelected = logger.actions().value(0);
        QVERIFY(copySelected);
        QCOMPARE(copySelected->text(), QStringLiteral("Copy Selected Item"));
        QCOMPARE(copySelected->shortcut(), QKeySequence(QKeySequence::Copy));
        // This context makes the shortcut work only while the focus is in the logger or one of its
        // children.
        QCOMPARE(copySelected->shortcutContext(), Qt::WidgetWithChildrenShortcut);
    }
};

// Widgets, fonts and the clipboard need a full application object, so this test needs a display or
// a platform plugin that stands in for one.
QTEST_MAIN(TestLogger)
#include "tst_logger.moc"
