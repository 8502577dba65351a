/*
 * Runs real, short animations through the event loop and checks order, end values and clean-up for
 * an animation queue, a fade helper working on a page's opacity effect, and a stacked widget that
 * fades between pages. The tests look at the state right after a call, before any event is
 * processed, then poll until the animations have moved on. The fades are observed from outside, by
 * looking up the animation that sits as a child under the page's opacity effect.
 */
#include "utilsfade.h"
#include "utilssequentialanimation.h"
#include "utilsstackedwidget.h"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QtTest>

#include <memory>

namespace {
constexpr int kShortMs = 40;
// Upper bound for polling only: the QTRY macros return as soon as the condition holds, so a
// passing test does not wait this long.
constexpr int kWaitMs = 3000;

QPropertyAnimation *opacityAnimation(QObject *effect, double to)
{
    // The effect is the parent, so deleting the target also deletes its animation; the queue test
    // relies on this.
    auto *animation = new QPropertyAnimation(effect, "opacity");
    animation->setDuration(kShortMs);
    animation->setStartValue(1.0);
    animation->setEndValue(to);
    return animation;
}

// A stack holding `count` fresh pages; the first one is shown.
QList<QWidget *> addPages(UtilsStackedWidget &stack, int count)
{
    QList<QWidget *> pages;
    for (int i = 0; i < count; ++i) {
        pages << new QWidget;
        stack.addWidget(pages.last());
    }
    return pages;
}

// The animation the fade objects put under a page's opacity effect, while it exists.
QPropertyAnimation *fadeOf(QWidget *page)
{
    // Null means either no effect or no animation under it, so the tests also use a null result as
    // "the fade is over".
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(page->graphicsEffect());
    return effect ? effect->findChild<QPropertyAnimation *>() : nullptr;
}
} // namespace

// Each test builds its own objects on the stack, so the tests share no state and can run in any
// order.
class TestAnimation : public QObject
{
    Q_OBJECT
private slots:
    void queueRunsOneAfterAnother_data()
    {
        // Index of the target to delete while queued, -1 for none; "ran" lists the animations
        // expected to reach Running. Deleting 1 out of 0, 1, 2 leaves 0 and 2.
        QTest::addColumn<int>("deletedWhileWaiting");
        QTest::addColumn<QList<int>>("ran");
        QTest::newRow("all targets alive") << -1 << QList<int>{0, 1, 2};
        QTest::newRow("second target deleted while it waits") << 1 << QList<int>{0, 2};
        QTest::newRow("last target deleted while it waits") << 2 << QList<int>{0, 1};
    }
    void queueRunsOneAfterAnother()
    {
        QFETCH(int, deletedWhileWaiting);
        QFETCH(QList<int>, ran);

        UtilsSequentialAnimation queue;
        QSignalSpy starts(&queue, &UtilsSequentialAnimation::SignalNewAnimationStarts);
        QSignalSpy finished(&queue, &UtilsSequentialAnimation::SignalAllAnimationsFinished);
        std::vector<std::unique_ptr<QGraphicsOpacityEffect>> targets;
        QList<int> running;
        int startsAtFinish = -1;
        // Samples the start count at the moment the finish signal arrives, which a check after the
        // wait could not tell apart from a start signalled later.
        connect(&queue, &UtilsSequentialAnimation::SignalAllAnimationsFinished, this,
                [&] { startsAtFinish = int(starts.count()); });
        for (int i = 0; i < 3; ++i) {
            targets.push_back(std::make_unique<QGraphicsOpacityEffect>());
            QPropertyAnimation *animation = opacityAnimation(targets.back().get(), 0.5);
            connect(animation, &QAbstractAnimation::stateChanged, this,
                    [&running, i](QAbstractAnimation::State state) {
                        if (state == QAbstractAnimation::Running)
                            running << i;
                    });
            queue.AddAnimation(animation);
        }
        // The count includes the running animation: number 0 has started inside AddAnimation, with
        // no event processed, yet 3 are reported.
        QCOMPARE(queue.NumberOfWaitingAnimations(), 3);
        QCOMPARE(running, QList<int>{0});
        if (deletedWhileWaiting >= 0)
            targets[size_t(deletedWhileWaiting)].reset();

        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        // Three starts are expected in every row, so the queue signals a start even for an
        // animation whose target is gone.
        QCOMPARE(starts.count(), 3);
        QCOMPARE(startsAtFinish, 3);
        QCOMPARE(running, ran);
        QCOMPARE(queue.NumberOfWaitingAnimations(), 0);
        // Leaves 80 ms for a second finish signal to show up.
        QTest::qWait(2 * kShortMs);
        QCOMPARE(finished.count(), 1);
    }

    void destroyAllLetsTheRunningOneEnd()
    {
        UtilsSequentialAnimation queue;
        QSignalSpy finished(&queue, &UtilsSequentialAnimation::SignalAllAnimationsFinished);
        QGraphicsOpacityEffect first, second;
        QPointer<QPropertyAnimation> running = opacityAnimation(&first, 0.5);
        QPointer<QPropertyAnimation> waiting = opacityAnimation(&second, 0.5);
        queue.AddAnimation(running);
        queue.AddAnimation(waiting);

        queue.DestroyAllAnimations();
        // The count drops to 0 at once although the first animation is still running and will
        // still report the finish.
        QCOMPARE(queue.NumberOfWaitingAnimations(), 0);
        QVERIFY(waiting.isNull()); // never started, so nothing else would delete it
        QVERIFY(!running.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kWaitMs);
        // Reaching the end value shows that the running animation was played out, not stopped
        // midway.
        QCOMPARE(first.opacity(), 0.5);
        QCOMPARE(second.opacity(), QGraphicsOpacityEffect().opacity()); // untouched
    }

    void fadeInCompletesBeforeFadeOut()
    {
        QWidget page;
        UtilsFade fade(&page, nullptr, kShortMs, kShortMs);
        QList<qreal> seen;
        connect(fade.effect(), &QGraphicsOpacityEffect::opacityChanged, this,
                [&seen](qreal o) { seen << o; });
        fade.SetOpacity(0.2, 0.9);
        // Both calls come before any event is processed, so the fade-out has to queue behind the
        // fade-in.
        fade.In();
        fade.Out();
        QTRY_VERIFY_WITH_TIMEOUT(!fadeOf(&page), kWaitMs); // both fades ran and deleted themselves
        QVERIFY(qFuzzyCompare(seen.last(), 0.2));
        // Splits the recorded values at the first peak. For 0.2, 0.5, 0.9, 0.6, 0.2 the peak index
        // is 2: the first three must rise and the last three must fall, with the peak in both
        // ranges.
        const qsizetype top = std::max_element(seen.begin(), seen.end()) - seen.begin();
        QVERIFY(top > 0);
        QVERIFY(qFuzzyCompare(seen.at(top), 0.9));
        QVERIFY(std::is_sorted(seen.begin(), seen.begin() + top + 1));
        QVERIFY(std::is_sorted(seen.begin() + top, seen.end(), std::greater<qreal>()));
    }

    void fadeCallsTheReceiverSlotThenDestroysItself()
    {
        QWidget page;
        QTimer receiver;
        // The timer serves only as a receiver whose start() leaves a visible trace; a minute is
        // far longer than the waits, so it does not fire here.
        receiver.setInterval(60000);
        auto *fade = new UtilsFade(&page, &receiver, kShortMs, kShortMs);
        QPointer<UtilsFade> guard(fade);
        fade->SelfDestroyEnabled(true);
        fade->Out(SLOT(start()));
        QVERIFY(!receiver.isActive());
        QTRY_VERIFY_WITH_TIMEOUT(receiver.isActive(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), kWaitMs);
    }

    void stackFadesOutThenIn()
    {
        UtilsStackedWidget stack(nullptr, true);
        const QList<QWidget *> pages = addPages(stack, 2);
        QWidget *first = pages.at(0);
        QWidget *second = pages.at(1);
        QCOMPARE(stack.currentWidget(), first);

        stack.setCurrentWidget(second);
        // The switch is deferred: the old page stays current until its fade-out has ended.
        QCOMPARE(stack.currentWidget(), first);
        QPropertyAnimation *out = fadeOf(first);
        QVERIFY(out);
        QCOMPARE(out->duration(), 90);
        QCOMPARE(out->startValue().toDouble(), 1.0);
        QCOMPARE(out->endValue().toDouble(), 0.3);
        QCOMPARE(out->easingCurve().type(), QEasingCurve::InOutQuad);

        QTRY_COMPARE_WITH_TIMEOUT(stack.currentWidget(), second, kWaitMs);
        // Must be fetched right after the switch, while the 200 ms fade-in still exists.
        QPropertyAnimation *in = fadeOf(second);
        QVERIFY(in);
        QCOMPARE(in->duration(), 200);
        QCOMPARE(in->startValue().toDouble(), 0.3);
        QCOMPARE(in->endValue().toDouble(), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(!fadeOf(second), kWaitMs);
        QCOMPARE(static_cast<QGraphicsOpacityEffect *>(second->graphicsEffect())->opacity(), 1.0);
        // The page that was left keeps its effect at 0.3; it is not reset to 1.0.
        QCOMPARE(static_cast<QGraphicsOpacityEffect *>(first->graphicsEffect())->opacity(), 0.3);
    }

    void stackShowsTheLastPageAskedFor()
    {
        UtilsStackedWidget stack(nullptr, true);
        const QList<QWidget *> pages = addPages(stack, 3);
        QList<int> shown;
        // Connected after the pages are added, so the change to index 0 caused by the first page
        // is not recorded.
        connect(&stack, &QStackedWidget::currentChanged, this,
                [&shown](int index) { shown << index; });

        stack.setCurrentIndex(1);
        stack.setCurrentIndex(2);
        stack.setCurrentIndex(7); // no page there: nothing
        QTRY_COMPARE_WITH_TIMEOUT(stack.currentWidget(), pages.at(2), kWaitMs);
        QTest::qWait(2 * 90);
        // Page 1 must not appear even briefly: the second request replaces the first during the
        // fade-out.
        QCOMPARE(shown, QList<int>{2});
    }

    void stackFadesTheShownPageOutAndIn()
    {
        UtilsStackedWidget stack(nullptr, true);
        QWidget *page = addPages(stack, 1).first();
        // Asking for the page already shown still starts a fade.
        stack.setCurrentWidget(page);
        QVERIFY(fadeOf(page));
        QCOMPARE(fadeOf(page)->endValue().toDouble(), 0.3);
        // The null check comes first because there may be no animation at the moment of a poll;
        // the end value 1.0 tells the fade-in from the fade-out.
        QTRY_VERIFY_WITH_TIMEOUT(fadeOf(page) && fadeOf(page)->endValue().toDouble() == 1.0,
                                 kWaitMs);
        QCOMPARE(stack.currentWidget(), page);
    }

    void stackSurvivesThePageDeletedWhileItFades()
    {
        UtilsStackedWidget stack(nullptr, true);
        const QList<QWidget *> pages = addPages(stack, 2);
        QWidget *leaving = pages.at(0);
        QWidget *coming = pages.at(1);
        stack.setCurrentWidget(coming);
        // Takes the effect and its running animation along, so the fade-out cannot reach its
        // normal end.
        delete leaving;
        QTRY_COMPARE_WITH_TIMEOUT(stack.currentWidget(), coming, kWaitMs);
    }

    void stackWithoutAnimationChangesAtOnce()
    {
        UtilsStackedWidget stack(nullptr, false);
        QWidget *second = addPages(stack, 2).at(1);
        stack.setCurrentWidget(second);
        // Checked without waiting: with animation off the change happens inside the call, and no
        // effect is installed.
        QCOMPARE(stack.currentWidget(), second);
        QVERIFY(!second->graphicsEffect());
    }
};

// The tests create widgets, which need the QApplication that QTEST_MAIN sets up in a Qt Widgets
// build.
QTEST_MAIN(TestAnimation)
#include "tst_animation.moc"
