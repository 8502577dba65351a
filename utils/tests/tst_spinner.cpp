/*
 * Tests the spinner widget, with its fading bars, timing, countdown and hold on its parent, and
 * then the overlay dialog that wraps it with a message. The colour and distance rules are checked
 * through static functions, without painting. The rest runs real widgets and timers: a countdown
 * is armed by setCountdown() and begins with start(), or with show() for the overlay. Checks that
 * something happens poll with a time limit, while checks that nothing happens first let a fixed
 * time pass.
 */
#include "testwaits.h"
#include "utilsdialogframe.h"
#include "utilswaitingspinner.h"
#include "waitingspinnerwidget.h"

#include <QLabel>
#include <QPointer>
#include <qpa/qwindowsysteminterface.h>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

namespace {
// A countdown runs in whole seconds: 3, 2, 1, 0 and the stop take a little over four.
constexpr int kCountdownWaitMs = 3000;

// Recognises a countdown timer by its one-second interval, which sets it apart from the default
// rotation interval of 90 ms. Stopped timers are left out.
QList<QTimer *> activeCountdownTimers(const WaitingSpinnerWidget &spinner)
{
    QList<QTimer *> timers;
    for (QTimer *timer : spinner.findChildren<QTimer *>()) {
        if (timer->isActive() && timer->interval() == 1000)
            timers << timer;
    }
    return timers;
}
} // namespace

class TestSpinner : public QObject
{
    Q_OBJECT

private slots:
    // Opacity falls in equal steps of 0.85 / 8 = 0.10625 from 1.0 to the minimum of 0.15. One bar
    // behind gives 0.89375, seven give 0.25625, and from eight on it stays at 0.15.
    void trailAlphaTable_data()
    {
        QTest::addColumn<int>("distance");
        QTest::addColumn<double>("alpha");
        QTest::newRow("bright bar") << 0 << 1.0;
        QTest::newRow("one behind") << 1 << 1.0 - 0.85 / 8;
        QTest::newRow("seven behind, the threshold") << 7 << 1.0 - 7 * 0.85 / 8;
        QTest::newRow("eight behind, the minimum") << 8 << 0.15;
        QTest::newRow("ten behind") << 10 << 0.15;
    }
    void trailAlphaTable()
    {
        QFETCH(int, distance);
        QFETCH(double, alpha);
        WaitingSpinnerWidget spinner;
        const QColor colour = WaitingSpinnerWidget::currentLineColor(
                distance, spinner.numberOfLines(), spinner.trailFadePercentage(),
                spinner.minimumTrailOpacity(), QColor(194, 194, 183, 255));
        // Alpha rounded to one of 255 steps is off by at most 1/510, about 0.00196, which this
        // tolerance just covers.
        QVERIFY2(qAbs(colour.alphaF() - alpha) < 0.002,
                 qPrintable(QString::number(colour.alphaF())));
        // rgb() leaves the alpha out, so this shows that fading changes the opacity and not the
        // colour.
        QCOMPARE(colour.rgb(), QColor(194, 194, 183).rgb());
    }

    // The distance is counter minus index, plus the number of lines when negative. With 11 lines,
    // bar 2 at counter 4 is 2 behind, while bar 5 gives -1 and wraps to 10.
    void distanceWrapsRoundTheRing_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("counter");
        QTest::addColumn<int>("distance");
        QTest::newRow("the bright bar") << 4 << 4 << 0;
        QTest::newRow("behind") << 2 << 4 << 2;
        QTest::newRow("ahead wraps") << 5 << 4 << 10;
    }
    void distanceWrapsRoundTheRing()
    {
        QFETCH(int, index);
        QFETCH(int, counter);
        QFETCH(int, distance);
        QCOMPARE(WaitingSpinnerWidget::lineCountDistanceFromPrimary(index, counter, 11), distance);
    }

    void defaultsAndClamping()
    {
        WaitingSpinnerWidget spinner;
        QCOMPARE(spinner.size(), QSize(40, 40));
        QCOMPARE(spinner.rotationInterval(), 90);
        QCOMPARE(spinner.color(), QColor(194, 194, 183, 255));
        QVERIFY(spinner.isHidden());
        // Roundness is a percentage held within 0 to 100: 150 becomes 100 and -5 becomes 0.
        spinner.setRoundness(150);
        QCOMPARE(spinner.roundness(), 100.0);
        spinner.setRoundness(-5);
        QCOMPARE(spinner.roundness(), 0.0);
        // The widget takes its size from its geometry settings, so a new radius resizes it at
        // once.
        spinner.setInnerRadius(20);
        QCOMPARE(spinner.size(), QSize(60, 60));
    }

    // A step time worked out from lines times revolutions would divide by zero in both rows. The
    // interval has to be the default 90 ms instead.
    void nothingToDivideBy_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<double>("revolutions");
        QTest::newRow("no lines") << 0 << 1.0;
        QTest::newRow("no revolutions") << 11 << 0.0;
    }
    void nothingToDivideBy()
    {
        QFETCH(int, lines);
        QFETCH(double, revolutions);
        QWidget parent;
        parent.resize(200, 200);
        auto *spinner = new WaitingSpinnerWidget(&parent);
        spinner->setNumberOfLines(lines);
        spinner->setRevolutionsPerSecond(revolutions);
        QCOMPARE(spinner->rotationInterval(), 90);
        parent.show();
        spinner->start();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QTest::qWait(TestWaits::kSilenceMs);
        // Forces a paint, so that drawing with no lines is exercised even if the window system has
        // not asked for one.
        spinner->grab();
        QVERIFY(spinner->isSpinning());
    }

    void stopReenablesTheParentOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("disableParent");
        QTest::newRow("disables its parent") << true;
        QTest::newRow("leaves its parent") << false;
    }
    void stopReenablesTheParentOnlyWhenAsked()
    {
        QFETCH(bool, disableParent);
        QWidget parent;
        parent.resize(200, 100);
        auto *spinner = new WaitingSpinnerWidget(&parent, true, disableParent);
        spinner->start();
        QCOMPARE(parent.isEnabled(), !disableParent);
        // Centred in the parent: (200 - 40) / 2 = 80 across and (100 - 40) / 2 = 30 down.
        QCOMPARE(spinner->pos(), QPoint(80, 30));
        // Disabled by hand in both rows, so that stop() shows its effect: it enables the parent
        // again only if the spinner was told to disable it.
        parent.setEnabled(false);
        spinner->stop();
        QCOMPARE(parent.isEnabled(), disableParent);
        QVERIFY(!spinner->isSpinning());
    }

    void countsDownAndStops()
    {
        WaitingSpinnerWidget spinner;
        spinner.setCountdown(3);
        QCOMPARE(spinner.countdown(), 3);
        QVERIFY(!spinner.isCountingDown());
        spinner.start();
        QVERIFY(spinner.isCountingDown());
        // Each wait covers a single tick of one second, so the limit applies to a step and not to
        // the whole countdown.
        for (int remaining : {2, 1, 0})
            QTRY_COMPARE_WITH_TIMEOUT(spinner.countdown(), remaining, kCountdownWaitMs);
        // Reaching 0 does not end the countdown at once, so its end is waited for separately.
        QTRY_VERIFY_WITH_TIMEOUT(!spinner.isCountingDown(), kCountdownWaitMs);
        QCOMPARE(spinner.countdown(), 0);
    }

    // The countdown timer outlives stop(); a new countdown must not leave it counting as well.
    void aNewCountdownReplacesTheOld()
    {
        WaitingSpinnerWidget spinner;
        spinner.setCountdown(5);
        spinner.start();
        const QList<QTimer *> first = activeCountdownTimers(spinner);
        QCOMPARE(first.size(), 1);
        // Turns null when the timer is deleted. No event loop runs before the check below, so the
        // old timer must be gone by the time the second start() returns; a deferred deletion would
        // fail here.
        QPointer<QTimer> old = first.first();
        spinner.stop();
        spinner.setCountdown(4);
        spinner.start();
        QVERIFY(old.isNull());
        QCOMPARE(activeCountdownTimers(spinner).size(), 1);
        QCOMPARE(spinner.countdown(), 4);
    }

    // A wait (a scan, a selection) takes no input, so it holds no window: the user's close of
    // the window under it reaches that window.
    void overlayLetsTheWindowUnderItClose()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Held by a QPointer because closing an overlay deletes it; the delete at the end then
        // does nothing if it is already gone.
        QPointer<UtilsWaitingSpinner> overlay = new UtilsWaitingSpinner(&window, "Scanning");
        overlay->show();
        QVERIFY(QTest::qWaitForWindowExposed(overlay.data()));
        // As the window system delivers it when the user closes the window by its frame.
        QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
                window.windowHandle());
        QVERIFY(!window.isVisible());
        delete overlay.data();
    }

    void overlayShowsTheSpinnerAloneUntilAMessageComes()
    {
        QPointer<UtilsWaitingSpinner> overlay = new UtilsWaitingSpinner;
        // isHidden() is asked rather than isVisible(), since before show() no child is visible,
        // whether or not it was hidden on purpose.
        QVERIFY(overlay->getMessageLabel()->isHidden());
        QVERIFY(!overlay->getSpinner()->isSpinning());
        overlay->show();
        QVERIFY(overlay->getSpinner()->isSpinning());
        QVERIFY(overlay->getAcceptButton()->isHidden());
        overlay->setMessage(QStringLiteral("Waiting for the probe..."));
        QVERIFY(!overlay->getMessageLabel()->isHidden());
        QCOMPARE(overlay->getMessageLabel()->text(), QStringLiteral("Waiting for the probe..."));
        overlay->close();
        // The overlay deletes itself after close(), but not necessarily before close() returns, so
        // the pointer is polled.
        QTRY_VERIFY_WITH_TIMEOUT(overlay.isNull(), TestWaits::kAnswerMs);
    }

    void overlaySwallowsKeysAndCountsDown()
    {
        QPointer<UtilsWaitingSpinner> overlay = new UtilsWaitingSpinner(nullptr, "Restarting");
        QSignalSpy closed(overlay.data(), &UtilsDialogFrame::signalDialogClosed);
        overlay->setCountdown(5);
        overlay->show();
        QVERIFY(overlay->getSpinner()->isCountingDown());
        QCOMPARE(overlay->getSpinner()->countdown(), 5);
        // Escape and Return usually dismiss a dialog, and Space presses a focused button. None of
        // them may end this wait.
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space})
            QTest::keyClick(overlay, key);
        // Gives a queued close or deletion time to run before the checks that neither happened.
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(!overlay.isNull());
        QCOMPARE(closed.count(), 0);
        // The countdown moves on from 5 to 4, so the keys have not halted it either.
        QTRY_COMPARE_WITH_TIMEOUT(overlay->getSpinner()->countdown(), 4, kCountdownWaitMs);
        delete overlay;
    }
};

QTEST_MAIN(TestSpinner)
#include "tst_spinner.moc"
