/*
 * Runs a UtilsToggleSwitch through clicks, keys, resizes and hover events, and checks its checked
 * state, thumb position, colours and signals. Tests that depend on positions or painting first
 * show the switch at 40 x 20 and wait until its thumb rests at the off end. Slides are awaited
 * with retrying comparisons, while a fixed quiet period serves to show that nothing more happens.
 * The switch is built afresh in each test, so no state passes from one to the next.
 */
#include "testwaits.h"
#include "utilstoggleswitch.h"

#include <QAccessible>
#include <QEasingCurve>
#include <QPropertyAnimation>
#include <QtTest>

namespace {
// Switches get their positions from resize events, which come once they are shown.
void showAt40x20(UtilsToggleSwitch &toggle)
{
    toggle.resize(40, 20);
    toggle.show();
    QVERIFY(QTest::qWaitForWindowExposed(&toggle));
    // The thumb slides from where the first size put it.
    QTRY_COMPARE_WITH_TIMEOUT(toggle.getThumbXPos(), toggle.offPosition(), TestWaits::kAnswerMs);
}
} // namespace

class TestToggleSwitch : public QObject
{
    Q_OBJECT

private slots:
    // The expected ends lie half the height in from each side: 20 / 2 = 10 for off and 40 - 10 =
    // 30 for on. The sizeHint check is separate from the resize, since a hint does not change with
    // the current size.
    void geometry()
    {
        UtilsToggleSwitch toggle;
        showAt40x20(toggle);
        QCOMPARE(toggle.offPosition(), 10);
        QCOMPARE(toggle.onPosition(), 30);
        QCOMPARE(toggle.sizeHint(), QSize(40, 20));
        QCOMPARE(toggle.getThumbColor(), QColor(Qt::white));
        // An invalid QColor stands for a border colour that has not been set, which differs from
        // black or transparent.
        QVERIFY(!toggle.getBorderColor().isValid());
        QCOMPARE(toggle.getBackgroundColorOn(), QColor(Qt::black));
        QVERIFY(toggle.isCheckable());
    }

    void clickToggles()
    {
        UtilsToggleSwitch toggle;
        showAt40x20(toggle);
        // The spy has to exist before the click, as it records only signals emitted after it was
        // made.
        QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
        QTest::mouseClick(&toggle, Qt::LeftButton);
        QVERIFY(toggle.isChecked());
        QVERIFY(toggle.getState());
        QCOMPARE(clicked.count(), 1);
        // The argument of clicked is the state after the click, so a switch that started off
        // reports true.
        QCOMPARE(clicked.first().first().toBool(), true);
    }

    // A screen reader hears a switch as a check box, by the name its owner gives it, on or off
    // as it is drawn, also where the owner sets the state itself.
    void screenReaderHearsTheState()
    {
        UtilsToggleSwitch toggle;
        toggle.setAccessibleName(QStringLiteral("Monitoring Status"));
        toggle.toggleOnMouseClick(false);
        // The interface is fetched once and asked again after setChecked, so its state must follow
        // the widget and not a copy taken at the query. Qt's accessibility cache owns it, so the
        // test does not delete it.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(&toggle);
        QCOMPARE(iface->role(), QAccessible::CheckBox);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Monitoring Status"));
        // Switching off toggling by click must not make the switch look like a plain button: it
        // stays checkable for a screen reader.
        QVERIFY(iface->state().checkable);
        QVERIFY(!iface->state().checked);
        toggle.setChecked(true);
        QVERIFY(iface->state().checked);
    }

    // The owner confirms first and then sets the state itself.
    void noToggleModeOnlyReports_data()
    {
        // Both ways to activate a button run through the same checks, so the keyboard cannot get
        // round the mode that a mouse click obeys.
        QTest::addColumn<bool>("keyboard");
        QTest::newRow("mouse click") << false;
        QTest::newRow("space key") << true;
    }
    void noToggleModeOnlyReports()
    {
        QFETCH(bool, keyboard);
        UtilsToggleSwitch toggle;
        showAt40x20(toggle);
        toggle.toggleOnMouseClick(false);
        QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
        QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
        if (keyboard)
            QTest::keyClick(&toggle, Qt::Key_Space);
        else
            QTest::mouseClick(&toggle, Qt::LeftButton);
        // One report with the unchanged state, false, and no toggled signal: the owner learns of
        // the request while the switch stays off.
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toBool(), false);
        QCOMPARE(toggled.count(), 0);
        QVERIFY(!toggle.isChecked());
        // The press must be fully over as well, or the switch would go on being drawn as held down
        // after the click was turned away.
        QVERIFY(!toggle.isDown());
        QCOMPARE(toggle.getThumbXPos(), 10);

        toggle.setChecked(true);
        // Setting the state from code slides the thumb too. The position is compared with retries
        // because it reaches 30 only when the animation has run.
        QCOMPARE(toggle.thumbAnimation()->duration(), UtilsToggleSwitch::kSlideMs);
        QCOMPARE(toggle.thumbAnimation()->easingCurve().type(), QEasingCurve::InOutQuad);
        QTRY_COMPARE_WITH_TIMEOUT(toggle.getThumbXPos(), 30, TestWaits::kAnswerMs);
        QVERIFY(toggle.getState());
    }

    void wideningAnOnSwitchKeepsTheThumbAtTheRightEnd()
    {
        UtilsToggleSwitch toggle;
        showAt40x20(toggle);
        toggle.setChecked(true);
        // The resize comes straight after setChecked, while the slide towards 30 can still be
        // under way. The thumb must be at the new right end at once, 60 - 10 = 50.
        toggle.resize(60, 20);
        QCOMPARE(toggle.getThumbXPos(), 50);
        // A slide left running towards the old end would move the thumb during this wait, so the
        // second comparison catches what the first one cannot.
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(toggle.getThumbXPos(), 50);
    }

    void colourWritersDoNotRepaint()
    {
        UtilsToggleSwitch toggle;
        showAt40x20(toggle);
        int paints = 0;
        struct PaintCounter : QObject
        {
            int *count;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*count;
                // Returning false lets the event go on to the switch, so counting does not alter
                // how it paints.
                return false;
            }
        } counter;
        counter.count = &paints;
        // Paint events still pending from showing the switch have to pass before the filter is
        // installed, or they would be counted.
        QTest::qWait(TestWaits::kSilenceMs);
        toggle.installEventFilter(&counter);
        toggle.setColors(Qt::red, Qt::green);
        toggle.setBackgroundColorOn(Qt::blue);
        toggle.setBorderColor(Qt::gray);
        // A repaint requested with update() arrives only through the event loop, so a count of
        // zero means something only after this wait.
        QTest::qWait(TestWaits::kSilenceMs);
        QCOMPARE(paints, 0);
        // The first argument of setColors is the background when off and the second is the thumb
        // colour.
        QCOMPARE(toggle.getBackgroundColorOff(), QColor(Qt::red));
        QCOMPARE(toggle.getThumbColor(), QColor(Qt::green));
        toggle.removeEventFilter(&counter);
    }

    void hoverSetsTheProperty()
    {
        UtilsToggleSwitch toggle;
        QVERIFY(toggle.testAttribute(Qt::WA_Hover));
        // The event goes straight to the switch, so the test needs neither a shown window nor a
        // real pointer. The position (-1, -1) lies outside the widget, here as the place the
        // pointer came from.
        QHoverEvent enter(QEvent::HoverEnter, QPointF(5, 5), QPointF(5, 5), QPointF(-1, -1));
        QCoreApplication::sendEvent(&toggle, &enter);
        QCOMPARE(toggle.property("hover"), QVariant(true));
        QHoverEvent leave(QEvent::HoverLeave, QPointF(-1, -1), QPointF(-1, -1), QPointF(5, 5));
        QCoreApplication::sendEvent(&toggle, &leave);
        // After leaving, the property must hold false and not be missing: an unset property would
        // give an invalid QVariant, which is not equal to QVariant(false).
        QCOMPARE(toggle.property("hover"), QVariant(false));
    }
};

QTEST_MAIN(TestToggleSwitch)
#include "tst_toggleswitch.moc"
