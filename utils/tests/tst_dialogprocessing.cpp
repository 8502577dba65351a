// The progress dialog: busy indicator and percentages, how each end is shown (closing itself a
// second after the last revealed line, or the "CLOSE" button), and Escape only after the end;
// fed by hand and by a runner over the fake engine.

#include "fakeengine.h"
#include "testwaits.h"
#include "utilsdialogprocessing.h"
#include "utilsdialogprocessingcontent.h"
#include "runners/utilshalvanethread.h"
#include "utilslogger.h"
#include "utilsprogressbar.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {

// Frames delete themselves later; the dialog is gone once this returns true.
bool isGone(const QPointer<UtilsDialogProcessing> &dialog)
{
    // A queued deleteLater is normally handled when control returns to the event loop, so a closed
    // dialog would still look alive here. Sending the DeferredDelete events by hand, with a null
    // receiver for objects of every kind, destroys it now, and the QPointer then reads null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.isNull();
}

// The progress bar's range and the value it is heading for, as "min..max=value".
QString barState(UtilsDialogProcessing *dialog)
{
    UtilsProgressBar *bar = dialog->getContent()->getProgressBar();
    return QStringLiteral("%1..%2=%3").arg(bar->minimum()).arg(bar->maximum()).arg(bar->value());
}

} // namespace

// Dialogs that a test lets close are made with new and held in a QPointer, because closing deletes
// them; a dialog on the stack is used only where nothing closes it.
class TestDialogProcessing : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this after each test function and each data row, so an object still queued for
    // deletion does not live on into the next one.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    void contentLayout()
    {
        UtilsDialogProcessing dialog;
        UtilsDialogProcessingContent *content = dialog.getContent();
        QCOMPARE(content->minimumWidth(), 350);
        QCOMPARE(content->maximumWidth(), 350);
        UtilsLogger *logger = content->getLogger();
        QCOMPARE(logger->minimumHeight(), 105);
        QCOMPARE(logger->maximumHeight(), 105);
        QCOMPARE(logger->getMaxNumberOfLines(), 1000);
        QCOMPARE(logger->property("background-color").toString(), QStringLiteral("main"));
        // Looks for a leftover by object name: the bar in use has to be the one getProgressBar
        // returns, placed in the same parent as the log.
        QVERIFY(!content->findChild<QWidget *>("progressBar_tmp"));
        UtilsProgressBar *bar = content->getProgressBar();
        QCOMPARE(bar->parentWidget(), logger->parentWidget());
        QVERIFY(!bar->isTextVisible());
        QCOMPARE(bar->maximumHeight(), 5);
        for (const char *line : {"line", "line_2"}) {
            auto *frame = content->findChild<QFrame *>(line);
            QCOMPARE(frame->property("frame-border-color").toString(), "gray_level4");
            QCOMPARE(frame->property("frame-type").toString(), "line-horizontal");
        }
        // The row starts with no minimum height and the button with no text. Both change only at a
        // shown end, which endByFlagsAndStatus follows up to 27 pixels and "CLOSE".
        QCOMPARE(content->getButtonRow()->minimumHeight(), 0);
        QVERIFY(content->getButton()->minimumWidth() >= 115);
        QVERIFY(content->getButton()->text().isEmpty());
        // The frame's own buttons are not used.
        QVERIFY(dialog.getAcceptButton()->isHidden());
        // isHidden is asked rather than isVisible, since this dialog is never shown and isVisible
        // would be false for its children in either case.
        QVERIFY(dialog.getCancelButton()->isHidden());

        dialog.setMessage("Write");
        QCOMPARE(content->findChild<QLabel *>("label_message")->text(), QStringLiteral("Write"));
    }

    void busyThenPercent()
    {
        UtilsDialogProcessing dialog;
        UtilsProgressBar *bar = dialog.getContent()->getProgressBar();
        // An equal minimum and maximum of 0 is the range in which QProgressBar draws its busy
        // indicator, so a new dialog is busy until a percentage arrives.
        QCOMPARE(barState(&dialog), "0..0=0");
        QCOMPARE(bar->property("progressbar-type").toString(), "infinite");
        dialog.slotUpdateProgressbar(40);
        QCOMPARE(bar->property("progressbar-type").toString(), "regular");
        // The type property is compared as soon as the slot returns, but range and value are
        // polled, which leaves the bar time to reach 40.
        QTRY_COMPARE_WITH_TIMEOUT(barState(&dialog), "0..100=40", TestWaits::kAnswerMs);
        // A negative value takes the bar back to busy. The second 40 after it shows that the
        // switch works from a bar that has already been used, not just from a new one.
        dialog.slotUpdateProgressbar(-1);
        QTRY_COMPARE_WITH_TIMEOUT(barState(&dialog), "0..0=0", TestWaits::kAnswerMs);
        QCOMPARE(bar->property("progressbar-type").toString(), "infinite");
        dialog.slotUpdateProgressbar(40);
        QTRY_COMPARE_WITH_TIMEOUT(barState(&dialog), "0..100=40", TestWaits::kAnswerMs);
    }

    void endByFlagsAndStatus_data()
    {
        QTest::addColumn<bool>("showSuccessful");
        // -1 no auto-close flag, else its value.
        QTest::addColumn<int>("autoClose");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("closesItself");

        // The dialog closes itself just where the status is 0, showing successes is off and the
        // flag is missing or true. Any other status keeps it open whatever the flag says, as 254
        // with a true flag does.
        QTest::newRow("success, no flag") << false << -1 << 0 << true;
        QTest::newRow("success, flag false") << false << 0 << 0 << false;
        QTest::newRow("success, flag true") << false << 1 << 0 << true;
        QTest::newRow("success shown, no flag") << true << -1 << 0 << false;
        QTest::newRow("success shown, flag true") << true << 1 << 0 << false;
        QTest::newRow("failure, no flag") << false << -1 << 53 << false;
        QTest::newRow("failure, flag true") << false << 1 << 254 << false;
        QTest::newRow("failure shown, flag false") << true << 0 << 4 << false;
    }

    // The end is decided once the last line has been revealed; the completion text is never
    // shown by the dialog.
    void endByFlagsAndStatus()
    {
        QFETCH(bool, showSuccessful);
        QFETCH(int, autoClose);
        QFETCH(int, status);
        QFETCH(bool, closesItself);
        // Values 1 and 0 become true and false, while for -1 the dialog gets a null pointer
        // instead. The variable is declared before the dialog and lives to the end of the test, so
        // the pointer handed over stays valid.
        bool flag = autoClose == 1;
        QPointer<UtilsDialogProcessing> dialog
                = new UtilsDialogProcessing(nullptr, autoClose < 0 ? nullptr : &flag);
        dialog->enableShowingSuccessfulProcess(showSuccessful);
        // The spy is an object of its own, so its count can still be read after the dialog has
        // been destroyed.
        QSignalSpy closed(dialog.data(), &UtilsDialogFrame::signalDialogClosed);
        UtilsDialogProcessingContent *content = dialog->getContent();
        dialog->show();
        dialog->slotUpdateLog("Writing MCU...");
        dialog->slotUpdateProgressbar(60);
        dialog->slotProcedureCompleted(status, "Operation failed.");
        // Whether the result will be shown is already settled when the completion slot returns;
        // the end itself has to wait for the log, hence the polling below.
        QCOMPARE(dialog->shouldShowResult(), !closesItself);
        QTRY_VERIFY_WITH_TIMEOUT(content->getLogger()->isAllAnimationsCompleted(),
                                 TestWaits::kAnswerMs);
        // Ending leaves the percentage range in place but resets the value, so the 60 sent before
        // must not remain.
        QTRY_COMPARE_WITH_TIMEOUT(barState(dialog), "0..100=0", TestWaits::kAnswerMs);
        for (QLabel *label : dialog->findChildren<QLabel *>())
            QVERIFY(!label->text().contains("Operation failed."));
        QCOMPARE(content->getLogger()->getLoggerData(), "Writing MCU...\n");

        auto *timer = dialog->findChild<QTimer *>("autoCloseTimer");
        if (closesItself) {
            // The timer exists only for an end that closes itself. Finding it active shows that
            // the close is pending, and the absence of an animation shows that the button row is
            // not being opened meanwhile.
            QVERIFY(timer);
            QVERIFY(timer->isActive());
            QVERIFY(timer->isSingleShot());
            QCOMPARE(timer->interval(), UtilsDialogProcessing::kAutoCloseMs);
            QVERIFY(!dialog->isEndShown());
            QVERIFY(!content->findChild<QPropertyAnimation *>());
            // Each poll also flushes deferred deletes, so this turns true as soon as the closed
            // dialog has queued its own deletion.
            QTRY_VERIFY_WITH_TIMEOUT(isGone(dialog), TestWaits::kAnswerMs);
            QCOMPARE(closed.count(), 1);
            return;
        }
        QVERIFY(!timer);
        QVERIFY(dialog->isEndShown());
        // The button row opens in 150 ms; on a busy machine it may be open already.
        if (auto *expand = content->findChild<QPropertyAnimation *>()) {
            QCOMPARE(expand->targetObject(), content->getButtonRow());
            QCOMPARE(expand->propertyName(), QByteArray("minimumHeight"));
            QCOMPARE(expand->endValue().toInt(), 27);
        }
        QTRY_COMPARE_WITH_TIMEOUT(content->getButton()->text(), QStringLiteral("CLOSE"),
                                  TestWaits::kAnswerMs);
        // Compared without waiting, right after the text was seen: "CLOSE" may appear only once
        // the row has its full height.
        QCOMPARE(content->getButtonRow()->minimumHeight(), 27);
        // Besides reading the pointer, this flushes deferred deletes, so it would also catch a
        // deletion that is merely queued.
        QVERIFY(!isGone(dialog));
        content->getButton()->click();
        QVERIFY(isGone(dialog));
        QCOMPARE(closed.count(), 1);
    }

    // A completion that comes while lines are still being revealed is shown after the last one.
    void endWaitsForTheLastReveal_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("success") << 0;
        QTest::newRow("failure") << 56;
    }
    void endWaitsForTheLastReveal()
    {
        QFETCH(int, status);
        QPointer<UtilsDialogProcessing> dialog = new UtilsDialogProcessing;
        UtilsLogger *logger = dialog->getContent()->getLogger();
        dialog->show();
        // Two lines in one message and an error line leave the log with work to do, so the
        // completion sent next arrives in the middle of the reveal.
        dialog->slotUpdateLog("Erasing MCU...\nWriting MCU...");
        dialog->slotUpdateLog("Verification failed.", LOGGER_ERROR);
        dialog->slotProcedureCompleted(status);
        QVERIFY(!logger->isAllAnimationsCompleted());
        QVERIFY(!dialog->isEndShown());
        QVERIFY(!dialog->findChild<QTimer *>("autoCloseTimer"));

        bool endAtLastReveal = false;
        // Qt calls slots in the order in which they were connected. This lambda is connected after
        // the dialog was built and told of the completion, so it can see what the dialog did on
        // the same signal.
        connect(logger, &UtilsLogger::signalLoggerAnimationsCompleted, this, [&] {
            endAtLastReveal = dialog->isEndShown()
                    || dialog->findChild<QTimer *>("autoCloseTimer") != nullptr;
        });
        QSignalSpy revealed(logger, &UtilsLogger::signalLoggerAnimationsCompleted);
        QTRY_COMPARE_WITH_TIMEOUT(revealed.count(), 1, TestWaits::kAnswerMs);
        QVERIFY(endAtLastReveal);
        // Status 56 shows the end with its button, while status 0 only starts the close timer and
        // leaves isEndShown false.
        QCOMPARE(dialog->isEndShown(), status != 0);

        // A line revealed after the end does not end the dialog again.
        if (status != 0) {
            // The late line makes the log report completion a second time, and the dialog must
            // neither leave its shown end nor start a close timer on it.
            dialog->slotUpdateLog("late line");
            QTRY_COMPARE_WITH_TIMEOUT(revealed.count(), 2, TestWaits::kAnswerMs);
            QVERIFY(dialog->isEndShown());
            QVERIFY(!dialog->findChild<QTimer *>("autoCloseTimer"));
        }
        // Neither row has closed the dialog by now. Deleting it also removes the log, so the
        // lambda that refers to locals of this test cannot run after they are gone.
        delete dialog;
    }

    void escapeOnlyAfterTheEnd()
    {
        QPointer<UtilsDialogProcessing> dialog = new UtilsDialogProcessing;
        QSignalSpy closed(dialog.data(), &UtilsDialogFrame::signalDialogClosed);
        dialog->show();
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
            QTest::keyClick(dialog, key);
        QVERIFY(!isGone(dialog));

        // No log line was sent, so there is nothing to reveal and the end is shown before the slot
        // returns; that is why the next check does not poll.
        dialog->slotProcedureCompleted(4, "Operation failed.");
        QVERIFY(dialog->isEndShown());
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(isGone(dialog));
        QCOMPARE(closed.count(), 1);
    }

    // Once the end is shown, Return and Enter press CLOSE, the one button the dialog shows.
    void enterPressesCloseAfterTheEnd_data()
    {
        QTest::addColumn<int>("key");
        // Qt has separate key codes for the main Return key and the keypad's Enter, so handling
        // one does not cover the other.
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }
    void enterPressesCloseAfterTheEnd()
    {
        QFETCH(int, key);
        QPointer<UtilsDialogProcessing> dialog = new UtilsDialogProcessing;
        QSignalSpy closed(dialog.data(), &UtilsDialogFrame::signalDialogClosed);
        dialog->show();
        QTest::keyClick(dialog, Qt::Key(key));
        QVERIFY(!isGone(dialog));
        dialog->slotProcedureCompleted(4, "Operation failed.");
        QVERIFY(dialog->isEndShown());
        // Real key presses go to the focused widget, which may be the button. Without an active
        // window there is no focus widget, and the key then goes to the dialog itself.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : dialog.data(), Qt::Key(key));
        QVERIFY(isGone(dialog));
        QCOMPARE(closed.count(), 1);
    }

    // Every runner relays every engine progress value; once this procedure has completed, values
    // that still arrive belong to another one and leave the ended bar alone.
    void progressAfterTheCompletionIsIgnored()
    {
        UtilsDialogProcessing dialog;
        dialog.slotUpdateProgressbar(30);
        dialog.slotProcedureCompleted(53);
        QVERIFY(dialog.isEndShown());
        dialog.slotUpdateProgressbar(70);
        dialog.slotUpdateProgressbar(-1);
        QTRY_COMPARE_WITH_TIMEOUT(barState(&dialog), "0..100=0", TestWaits::kAnswerMs);
        // Proving that nothing happens takes time: a late 70 would turn the state into "0..100=70"
        // and a late -1 into "0..0=0", perhaps only after the first match.
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(barState(&dialog), "0..100=0");
    }

    // Wired as the owners wire it, by the runner's signal texts: the log lines in order, the
    // engine's percentages, and the end once the procedure has completed.
    void fedByARunner()
    {
        FakeEngine engine;
        engine.setProgress("EraseChipMass", {30, 60, 100});
        UtilsHalvaneThread runner(&engine);
        QPointer<UtilsDialogProcessing> dialog = new UtilsDialogProcessing;
        // With successes shown, status 0 keeps the dialog open, so its log, bar and button can be
        // examined at leisure.
        dialog->enableShowingSuccessfulProcess(true);
        dialog->setMessage("Erase");
        QList<int> percents;
        connect(&runner, SIGNAL(SignalOperationProgress(int)), dialog,
                SLOT(slotUpdateProgressbar(int)));
        // The bar is back at 0 once the procedure has ended, so the percentages are also collected
        // here to prove that they passed through.
        connect(&runner, &UtilsHalvaneThread::SignalOperationProgress, this,
                [&percents](int percent) { percents << percent; });
        connect(&runner, SIGNAL(SignalOperationLogMessage(QString, LOGGER_MESSAGE_TYPE)), dialog,
                SLOT(slotUpdateLog(QString, LOGGER_MESSAGE_TYPE)));
        connect(&runner, SIGNAL(SignalProcedureCompleted(int, QString)), dialog,
                SLOT(slotProcedureCompleted(int, QString)));
        dialog->show();

        QCOMPARE(runner.EraseTargetMass(), 0);
        // A return value of 0 is not yet the end. The wait is doubled because the operation and
        // then the reveal of its lines both have to finish.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->isEndShown(), TestWaits::kAnswerMs * 2);
        UtilsLogger *logger = dialog->getContent()->getLogger();
        QVERIFY(logger->isAllAnimationsCompleted());
        QVERIFY(logger->getLoggerData().contains(
                "Erasing MCU (mass erase)...\nErase operation done.\n"));
        QVERIFY(percents.contains(60));
        QTRY_COMPARE_WITH_TIMEOUT(barState(dialog), "0..100=0", TestWaits::kAnswerMs);
        QTRY_COMPARE_WITH_TIMEOUT(dialog->getContent()->getButton()->text(),
                                  QStringLiteral("CLOSE"), TestWaits::kAnswerMs);
        delete dialog;
    }
};

QTEST_MAIN(TestDialogProcessing)
#include "tst_dialogprocessing.moc"
