/*
 * Checks small widgets one by one, each made inside its test, so that the tests share no state.
 * The address editor gets the largest part: without a window for the conversion between a number
 * and four fields, and in an active window for what typing and arrow keys do to text and focus.
 * What happens later, such as a focus move or a progress step, is polled within a limit from
 * TestWaits; the rest is compared at once.
 */
#include "ipitemvalidator.h"
#include "testwaits.h"
#include "utilshidingwidget.h"
#include "utilsipedit.h"
#include "utilslabel.h"
#include "utilslcdnumber.h"
#include "utilsprogressbar.h"
#include "utilstabwidget.h"

#include <QEnterEvent>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QtTest>

namespace {
// The first octet is in the highest byte: C0 is 192, A8 is 168, then 00 and 01.
constexpr quint32 k192_168_0_1 = 0xC0A80001;

QStringList fieldTexts(const UtilsIpEdit &edit)
{
    // Fields are numbered from 0 in reading order. Below kOctets there is a field for each number,
    // so the result is used without a check.
    QStringList texts;
    for (uchar i = 0; i < UtilsIpEdit::kOctets; ++i)
        texts << edit.getLineEditWidgets(i)->text();
    return texts;
}

// An editor in an active window, so that focus moves can be seen.
struct ShownEditor
{
    // Must stay declared before the editor: members are built in this order, and the editor takes
    // the window as its parent.
    QWidget window;
    UtilsIpEdit *edit;

    explicit ShownEditor(quint32 address)
        : edit(new UtilsIpEdit(&window, address))
    {
        // Activation is only requested here and comes later, so a test waits for the active window
        // before it moves the focus.
        window.resize(200, 60);
        window.show();
        window.activateWindow();
    }
    QLineEdit *field(uchar i) const { return edit->getLineEditWidgets(i); }
    // Gives field `i` the focus with its cursor at `position` (-1: the end).
    void focus(uchar i, int position)
    {
        // A line edit selects its whole text when Tab brings the focus; with this reason it does
        // not, so the cursor set next stands without a selection.
        field(i)->setFocus(Qt::OtherFocusReason);
        field(i)->setCursorPosition(position < 0 ? int(field(i)->text().size()) : position);
    }
};
} // namespace

class TestSmallWidgets : public QObject
{
    Q_OBJECT

private slots:
    void ipAddressRoundTrip()
    {
        UtilsIpEdit edit(nullptr, k192_168_0_1);
        QCOMPARE(fieldTexts(edit), (QStringList{"192", "168", "0", "1"}));
        QCOMPARE(edit.getAddress(), k192_168_0_1);
        // Here each byte differs, so swapped octets would show: 0A, 0B, 0C and FF are 10, 11, 12
        // and 255.
        edit.setAddress(0x0A0B0CFF);
        QCOMPARE(fieldTexts(edit), (QStringList{"10", "11", "12", "255"}));
        QCOMPARE(edit.getAddress(), quint32(0x0A0B0CFF));
        // Four is one past the last field, and the answer is null.
        QVERIFY(!edit.getLineEditWidgets(4));
        QCOMPARE(edit.maximumWidth(), 120);
        QCOMPARE(edit.findChildren<QLabel *>().size(), 3);
        for (QWidget *part : edit.findChildren<QWidget *>()) {
            if (qobject_cast<QLineEdit *>(part) || qobject_cast<QLabel *>(part))
                QCOMPARE(part->property("utils-ip-edit-widget-type"), QVariant(true));
        }
    }

    void validatorCorrectsEmptyAndTooLargeOctets_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("corrected");
        QTest::newRow("empty") << ""
                               << "0";
        QTest::newRow("above the range") << "300"
                                         << "255";
        QTest::newRow("in range") << "42"
                                  << "42";
    }
    void validatorCorrectsEmptyAndTooLargeOctets()
    {
        QFETCH(QString, input);
        QFETCH(QString, corrected);
        IPItemValidator validator(0, 255);
        // fixup changes the string in place, so the input itself holds the result afterwards.
        validator.fixup(input);
        QCOMPARE(input, corrected);
    }

    void emptiedOctetCountsZero()
    {
        ShownEditor shown(k192_168_0_1);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        shown.focus(3, -1);
        // Removes the only digit of the last field. The empty field counts as 0, so the address
        // ends in 00 while the text stays empty.
        QTest::keyClick(shown.field(3), Qt::Key_Backspace);
        QCOMPARE(shown.field(3)->text(), QString());
        QCOMPARE(shown.edit->getAddress(), quint32(0xC0A80000));
        // Return ends the edit, and only then is the 0 written into the field.
        QTest::keyClick(shown.field(3), Qt::Key_Return);
        QCOMPARE(shown.field(3)->text(), QStringLiteral("0"));
    }

    void threeDigitsMoveOn()
    {
        ShownEditor shown(k192_168_0_1);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        shown.focus(1, -1);
        // The field starts with "168"; it is emptied so that the three typed digits are its whole
        // text.
        shown.field(1)->clear();
        QTest::keyClicks(shown.field(1), "172");
        QTRY_VERIFY_WITH_TIMEOUT(shown.field(2)->hasFocus(), TestWaits::kAnswerMs);
        // The text of the next field is selected on arrival, so the next digit typed replaces it.
        QCOMPARE(shown.field(2)->selectedText(), QStringLiteral("0"));

        shown.focus(3, -1);
        shown.field(3)->clear();
        QTest::keyClicks(shown.field(3), "254");
        // The last field has no next one. That a move does not happen can only be seen by waiting
        // a while.
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(shown.field(3)->hasFocus());
        // AC is 172 and FE is 254; the 0 between them was selected but not changed.
        QCOMPARE(shown.edit->getAddress(), quint32(0xC0AC00FE));
    }

    // A validator lets "300" through as intermediate input; it must not carry into octet 2.
    void anOctetAbove255ChangesNoOther()
    {
        ShownEditor shown(k192_168_0_1);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        shown.focus(2, -1);
        shown.field(2)->clear();
        QTest::keyClicks(shown.field(2), "300");
        // 300 is 0x12C, whose upper part would turn the 168 beside it into 169. It is held at 255,
        // or FF, instead.
        QCOMPARE(shown.edit->getAddress(), quint32(0xC0A8FF01));
        QTRY_VERIFY_WITH_TIMEOUT(shown.field(3)->hasFocus(), TestWaits::kAnswerMs);
        // The field's text is corrected as well once the focus has moved on.
        QCOMPARE(fieldTexts(*shown.edit), (QStringList{"192", "168", "255", "1"}));

        // setText puts the number in without a key press or a focus move, so getAddress itself has
        // to hold 999 at 255.
        shown.field(1)->setText(QStringLiteral("999"));
        QCOMPARE(shown.edit->getAddress(), quint32(0xC0FFFF01));
    }

    void arrowsMoveBetweenFields()
    {
        ShownEditor shown(k192_168_0_1);
        QVERIFY(QTest::qWaitForWindowActive(&shown.window));
        shown.focus(0, 0);
        QTest::keyClick(shown.field(0), Qt::Key_Left);
        // No field comes before the first, so Left at its start keeps the focus.
        QVERIFY(shown.field(0)->hasFocus());

        shown.focus(1, 0);
        QTest::keyClick(shown.field(1), Qt::Key_Left);
        QVERIFY(shown.field(0)->hasFocus());
        // Left enters the previous field at its end, after the three digits of "192"; Right enters
        // the next one at its start.
        QCOMPARE(shown.field(0)->cursorPosition(), 3);

        shown.focus(0, -1);
        QTest::keyClick(shown.field(0), Qt::Key_Right);
        QVERIFY(shown.field(1)->hasFocus());
        QCOMPARE(shown.field(1)->cursorPosition(), 0);

        shown.focus(3, -1);
        QTest::keyClick(shown.field(3), Qt::Key_Right);
        QVERIFY(shown.field(3)->hasFocus());
    }

    void lcdDigitPositions_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("digits");
        QTest::addColumn<double>("shown");
        // The digits count all characters shown: "-12" takes three with its sign, and "3.1" three
        // with its point.
        QTest::newRow("negative integer") << QVariant(-12) << 3 << -12.0;
        QTest::newRow("one decimal") << QVariant(3.14) << 3 << 3.1;
        QTest::newRow("large") << QVariant(12345) << 5 << 12345.0;
    }
    void lcdDigitPositions()
    {
        QFETCH(QVariant, value);
        QFETCH(int, digits);
        QFETCH(double, shown);
        UtilsLcdNumber lcd(nullptr, 26.3);
        // The type of the row's value picks the overload, so whole numbers test the int one and
        // 3.14 the double one.
        if (value.typeId() == QMetaType::Int)
            lcd.setValue(value.toInt());
        else
            lcd.setValue(value.toDouble());
        QCOMPARE(lcd.getLcdNumber()->digitCount(), digits);
        QCOMPARE(lcd.getLcdNumber()->value(), shown);
    }

    void progressBarTypeFollowsTheRange()
    {
        UtilsProgressBar bar;
        QCOMPARE(bar.property("progressbar-type").toString(), QStringLiteral("regular"));
        // A range from 0 to 0 is how QProgressBar shows work of unknown length. The property has
        // to follow it both ways.
        bar.setRange(0, 0);
        QCOMPARE(bar.property("progressbar-type").toString(), QStringLiteral("infinite"));
        QCOMPARE(bar.maximum(), 0);
        bar.setRange(0, 100);
        QCOMPARE(bar.property("progressbar-type").toString(), QStringLiteral("regular"));
    }

    void progressStepsPlayInTurn()
    {
        UtilsProgressBar bar;
        bar.setRange(0, 100);
        QList<int> seen;
        connect(&bar, &QProgressBar::valueChanged, this, [&seen](int v) { seen << v; });
        // The two calls follow each other without a wait: the fall to 0 must not cut off the rise
        // to 80.
        bar.setValue(80);
        bar.setValue(0);
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last() == 0 && seen.contains(80),
                                 TestWaits::kAnswerMs);
        // Nothing may come between 80 and the final 0. Had the bar passed 20, 50, 80, 0, the
        // places would be 2 and 3.
        QCOMPARE(seen.indexOf(80), seen.lastIndexOf(0) - 1);
        QCOMPARE(bar.value(), 0);
    }

    // In either direction the bar lies over the whole width and every tab inside the widget,
    // where it is drawn.
    void tabBarSpansTheWidth_data()
    {
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("left to right") << false;
        QTest::newRow("right to left") << true;
    }
    void tabBarSpansTheWidth()
    {
        QFETCH(bool, rightToLeft);
        UtilsTabWidget tabs;
        tabs.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        QCOMPARE(tabs.objectName(), QStringLiteral("UtilsTabWidget"));
        tabs.addTab(new QWidget, QStringLiteral("Scan List"));
        tabs.addTab(new QWidget, QStringLiteral("Options"));
        tabs.resize(500, 200);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QTabBar *bar = tabs.tabBar();
        QCOMPARE(bar->objectName(), QStringLiteral("qt_tabwidget_tabbar"));
        QCOMPARE(bar->width(), 500);
        // Only the height and the vertical place are left open; the bar must start at 0 in both
        // directions.
        QCOMPARE(bar->geometry(), QRect(0, bar->y(), 500, bar->height()));
        for (int i = 0; i < bar->count(); ++i) {
            // tabRect counts from the bar's corner, so the tab is moved into the widget's
            // coordinates before the two are compared.
            const QRect tab(bar->mapTo(&tabs, bar->tabRect(i).topLeft()), bar->tabRect(i).size());
            QVERIFY2(tabs.rect().contains(tab), qPrintable(bar->tabText(i)));
        }
    }

    void overlayFollowsItsParent()
    {
        QWidget parent;
        parent.resize(320, 200);
        auto *overlay = new UtilsHidingWidget(&parent);
        overlay->SetInfoText(QStringLiteral("No probe"));
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QCOMPARE(overlay->size(), QSize(320, 200));
        parent.resize(480, 260);
        // The parent is shown, so its resize event is handled within resize and the overlay has
        // followed without a wait.
        QCOMPARE(overlay->size(), QSize(480, 260));
        QCOMPARE(overlay->findChild<QLabel *>("label_info")->text(), QStringLiteral("No probe"));
        auto *box = overlay->findChild<QFrame *>("frame_2");
        overlay->SetInfoVisible(false);
        // isHidden tells whether the box itself was hidden, whatever the state of its parents.
        QVERIFY(box->isHidden());
    }

    void labelReportsPressAndHover()
    {
        UtilsLabel label;
        QSignalSpy clicked(&label, &UtilsLabel::signalClicked);
        QSignalSpy entered(&label, &UtilsLabel::signalEnter);
        QSignalSpy left(&label, &UtilsLabel::signalLeave);
        // A press without a release is enough for signalClicked.
        QTest::mousePress(&label, Qt::LeftButton);
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
        // The label is not shown, so enter and leave are sent to it directly. Each must give its
        // own signal once and no other.
        QCoreApplication::sendEvent(&label, &enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&label, &leave);
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(entered.count(), 1);
        QCOMPARE(left.count(), 1);
    }
};

QTEST_MAIN(TestSmallWidgets)
#include "tst_smallwidgets.moc"
