// The board drivers' conversions, the switch rows and the board outputs pages: what a row asks
// for, and what a page shows for a reading. No engine: the pages are built on their own.

#include "poweralderboarddriver.h"
#include "poweralderboardoutputswidget.h"
#include "powerbirchboarddriver.h"
#include "powerbirchboardoutputswidget.h"
#include "powerbrisktapdriver.h"
#include "powerbrisktapoutputswidget.h"
#include "powercedarboarddriver.h"
#include "powercedarboardoutputswidget.h"
#include "powerelmboarddriver.h"
#include "powerelmboardoutputswidget.h"
#include "powerinterface.h"
#include "powerswitchradiowidget.h"
#include "powerswitchwidget.h"
#include "utilsdialog.h"
#include "utilshelpcontextmenu.h"
#include "utilshidingwidget.h"
#include "utilstoggleswitch.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Conversion = std::function<float(quint16)>;
using PageMaker = std::function<PowerOutputsWidget *()>;

// Reads hex text into a reading's raw bytes. QByteArray::fromHex skips characters that are not hex
// digits, so the spaces only group the fields for the reader. Two-byte fields are written low byte
// first: "0008" is 0x0800, or 2048.
QByteArray bytes(const char *hexText)
{
    return QByteArray::fromHex(hexText);
}

// The row state and label text a page shows after a reading: per output id, "on"/"off" for the
// switch and the label's text, "-" for a disabled label.
QString shown(PowerOutputsWidget *page, int outputId)
{
    // The text tells three label cases apart. "off" alone means the output has no measurement
    // label, "off " with a trailing space means an enabled label with no text, and "off -" means
    // an empty label that is disabled.
    QString text;
    if (PowerSwitchWidget *row = page->controlRow(outputId))
        text += row->toggleSwitch()->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (QLabel *label = page->measurementLabel(outputId)) {
        text += QLatin1Char(' ') + label->text();
        if (!label->isEnabled())
            text += QLatin1Char('-');
    }
    return text;
}

// Clicks the row's change button and returns the newest dialog under the row, or null when none
// opened, so callers check the result first. It relies on click() returning while the dialog is
// still open. The dialog stays a child of the row, and callers don't delete it.
UtilsDialog *openDialog(PowerSwitchWidget *row)
{
    row->changeButton()->click();
    const QList<UtilsDialog *> dialogs = row->findChildren<UtilsDialog *>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}

} // namespace

// Test data columns carry their values as metatypes, so both function types are declared as such.
// The macro has to stand at global scope, hence its place after the anonymous namespace closes.
Q_DECLARE_METATYPE(Conversion)
Q_DECLARE_METATYPE(PageMaker)

class TestPowerPages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order of declaration, and a slot ending in _data fills the
    // table for the test with the same name. A renamed test needs its _data slot renamed too.
    void conversions_data();
    void conversions();
    void switchClickOnlyAsks();
    void valueTextFollowsTheReportedState();
    void radioDialogAcceptsTheFirstWord();
    void theFocusComesBackToTheChangeButton_data();
    void theFocusComesBackToTheChangeButton();
    void readingsShowOnThePage_data();
    void readingsShowOnThePage();
    void chargingChoiceLeavesAsSetVoltage_data();
    void chargingChoiceLeavesAsSetVoltage();
    void pageBlocksUntilTheDriverLetsGo();
    void measurementsAndOverlay();
    void birchAndCedarSupplyCannotBeSet();
};

void TestPowerPages::conversions_data()
{
    // The type streamed into a row must be exactly the column's type. That is why the function
    // addresses are wrapped in Conversion, the codes in quint16, and the voltages are written as
    // float.
    QTest::addColumn<Conversion>("convert");
    QTest::addColumn<quint16>("code");
    QTest::addColumn<float>("expected");

    // Single precision for the scale, double for the factors, single at the end.
    const auto expect = [](quint16 code, float scale, double reference, bool vpp) {
        // For 4095 on a scale of 4096 with reference 3.23, the quotient is 0.99976 and scaled is
        // about 3.2292. The result is then about 6.4584 when doubled, or 13.8856 with the Vpp
        // factor of 4.3.
        const double scaled = double(float(code) / scale) * reference;
        return float(vpp ? scaled * 4.3 : scaled + scaled);
    };
    QTest::newRow("probe supply 4095") << Conversion(&PowerBriskTapDriver::convertVoltageADCtoFloat)
                                       << quint16(4095) << expect(4095, 4096.0f, 3.23, false);
    // Half scale gives the reference itself, as the halving and the doubling cancel: 2048 / 4096 *
    // 3.23 * 2 = 3.23.
    QTest::newRow("probe supply 2048") << Conversion(&PowerBriskTapDriver::convertVoltageADCtoFloat)
                                       << quint16(2048) << 3.23f;
    QTest::newRow("probe Vpp 4095") << Conversion(&PowerBriskTapDriver::convertVppVoltageADCtoFloat)
                                    << quint16(4095) << expect(4095, 4096.0f, 3.23, true);
    // This conversion's full scale is 65535, not 4096, so the highest code gives exactly twice
    // 3.3.
    QTest::newRow("Vtref 65535") << Conversion(&PowerElmboardDriver::convertVtrefADCtoFloat)
                                 << quint16(65535) << 6.6f;
    QTest::newRow("Vpp 65535") << Conversion(&PowerAlderboardDriver::convertVppADCtoFloat)
                               << quint16(65535) << float(3.3 * 4.3);
    // The scale is 65535 here as well, so 32768 lies just above the middle and gives about
    // 3.30005, not 3.3.
    QTest::newRow("Birchboard 32768") << Conversion(&PowerBirchboardDriver::convertBoardVoltageToFloat)
                                      << quint16(32768) << expect(32768, 65535.0f, 3.3, false);
    // The Alderboard's board voltage is a code rather than a measurement: 3 stands for 3.3 V, 5
    // for 5.0 V, and the code 4 between them gives 0.
    QTest::newRow("Alderboard code 3") << Conversion(&PowerAlderboardDriver::convertBoardVoltageToFloat)
                                       << quint16(3) << 3.3f;
    QTest::newRow("Alderboard code 5") << Conversion(&PowerAlderboardDriver::convertBoardVoltageToFloat)
                                       << quint16(5) << 5.0f;
    QTest::newRow("Alderboard code 4") << Conversion(&PowerAlderboardDriver::convertBoardVoltageToFloat)
                                       << quint16(4) << 0.0f;
    // The Cedarboard takes code 3 as the Alderboard does, but code 5 gives 0 here. The two
    // conversions can't be swapped for one another.
    QTest::newRow("Cedarboard code 3") << Conversion(&PowerCedarboardDriver::convertBoardVoltageToFloat)
                                       << quint16(3) << 3.3f;
    QTest::newRow("Cedarboard code 5") << Conversion(&PowerCedarboardDriver::convertBoardVoltageToFloat)
                                       << quint16(5) << 0.0f;
}

void TestPowerPages::conversions()
{
    QFETCH(Conversion, convert);
    QFETCH(quint16, code);
    QFETCH(float, expected);
    // QCOMPARE allows floats a small relative difference, so the last bit may differ. Where 0 is
    // expected there is no such margin, and the result must be exactly 0.
    QCOMPARE(convert(code), expected);
}

void TestPowerPages::switchClickOnlyAsks()
{
    PowerSwitchWidget row(nullptr, {16, QString(), 0, QStringLiteral("mA"), QString()});
    QCOMPARE(row.changeButton()->text(), QString());
    QSignalSpy asked(&row, &PowerSwitchWidget::signalSwitchClicked);
    QSignalSpy blocked(&row, &PowerSwitchWidget::signalBlockSignals);
    // The spies count the signals but can't tell which came first, so both also write into one
    // list. The request has to leave before the block, because a page that is already blocked
    // would not pass it on.
    QStringList order;
    connect(&row, &PowerSwitchWidget::signalSwitchClicked, this, [&] { order << "ask"; });
    connect(&row, &PowerSwitchWidget::signalBlockSignals, this, [&] { order << "block"; });
    row.show();
    QTest::mouseClick(row.toggleSwitch(), Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    // The request carries the state wanted, the opposite of the one shown, together with the
    // output's id.
    QCOMPARE(asked.first(), QVariantList({true, 16}));
    QCOMPARE(blocked.first(), QVariantList{true});
    QCOMPARE(order, QStringList({"ask", "block"}));
    // The click alone must not move the switch. It shows what the module has reported, and changes
    // only through slotSetSwitchState.
    QVERIFY(!row.toggleSwitch()->isChecked());
    row.slotSetSwitchState(true);
    QVERIFY(row.toggleSwitch()->isChecked());
}

void TestPowerPages::valueTextFollowsTheReportedState()
{
    PowerSwitchWidget row(nullptr, {13, QString(), 1, QStringLiteral("V"), QString()});
    QSignalSpy asked(&row, &PowerSwitchWidget::signalValueChanged);
    QCOMPARE(row.valueLabel()->text(), QStringLiteral("OFF"));
    QVERIFY(!row.valueLabel()->isEnabled());
    // A new value is asked for and shown at once as given, "3.3 V". Only a reported state formats
    // it again: three decimals when on, "OFF" when off.
    row.slotValueChanged(3.3);
    QCOMPARE(asked.first(), QVariantList({3.3, 13}));
    QCOMPARE(row.valueLabel()->text(), QStringLiteral("3.3 V"));
    row.slotSetSwitchState(true);
    QCOMPARE(row.valueLabel()->text(), QStringLiteral("3.300 V"));
    row.slotSetSwitchState(false);
    QCOMPARE(row.valueLabel()->text(), QStringLiteral("OFF"));
    // setValueText adds the unit to whatever it is given, even a word, and enables the label that
    // the off state had disabled.
    row.setValueText(QStringLiteral("off"));
    QCOMPARE(row.valueLabel()->text(), QStringLiteral("off V"));
    QVERIFY(row.valueLabel()->isEnabled());
    // The range's value is only the last value text; the label stays hidden on every page.
    row.setValueRange(2.048, 0.0, 4.096, 0.001);
    QCOMPARE(row.getLastValueText(), QStringLiteral("2.048"));
    QVERIFY(row.valueLabel()->isHidden());
}

void TestPowerPages::radioDialogAcceptsTheFirstWord()
{
    PowerSwitchRadioWidget row(nullptr, {16, QStringLiteral("M3"), 0, QStringLiteral("mA"), QString()},
                               {QStringLiteral("100"),
                                QStringLiteral("500 (200 if external power supply used)")});
    QSignalSpy asked(&row, &PowerSwitchWidget::signalValueChanged);
    // The dialog opens with nothing chosen and its accept button disabled, so a value can't be
    // sent by accepting straight away.
    UtilsDialog *dialog = openDialog(&row);
    QVERIFY(dialog);
    const QList<QRadioButton *> buttons = dialog->findChildren<QRadioButton *>();
    QCOMPARE(buttons.size(), 2);
    for (QRadioButton *button : buttons)
        QVERIFY(!button->isChecked());
    QVERIFY(!dialog->getAcceptButton()->isEnabled());
    QCOMPARE(dialog->getAcceptButton()->text(), QStringLiteral("ACCEPT"));
    buttons.at(1)->click();
    QVERIFY(dialog->getAcceptButton()->isEnabled());
    dialog->getAcceptButton()->click();
    QCOMPARE(asked.size(), 1);
    // Only the text before the first space is turned into a number, so "500 (200 if external power
    // supply used)" asks for 500. A choice's text must therefore begin with its value.
    QCOMPARE(asked.first(), QVariantList({500.0, 16}));
}

// An output's value asked for from the keyboard, the dialog then answered from the keyboard:
// the focus ends on the output's change button, never on a control outside the row.
void TestPowerPages::theFocusComesBackToTheChangeButton_data()
{
    // choices picks the row with radio buttons over the plain one. answer holds the names of the
    // keys to press, separated by spaces.
    QTest::addColumn<bool>("choices");
    QTest::addColumn<QString>("answer");
    QTest::newRow("a value, Escape") << false << "Escape";
    QTest::newRow("a choice, Escape") << true << "Escape";
}
void TestPowerPages::theFocusComesBackToTheChangeButton()
{
    QFETCH(bool, choices);
    QFETCH(QString, answer);
    QWidget window;
    // Before the row in the Tab chain, as the window's other controls are.
    new QLineEdit(&window);
    const PowerSwitchSettings settings{16, QStringLiteral("M3"), 0, QStringLiteral("mA"),
                                       QString()};
    PowerSwitchWidget *row = choices
            ? new PowerSwitchRadioWidget(&window, settings, {QStringLiteral("100")})
            : new PowerSwitchWidget(&window, settings);
    // Moves the row below the line edit so that the two don't overlap. The line edit is where the
    // focus could stray when the dialog closes.
    row->move(0, 40);
    row->setButtonEnabled(true);
    window.resize(600, 200);
    window.show();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks need the window to be active first.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QToolButton *change = row->changeButton();
    change->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), change);
    QTest::keyClick(change, Qt::Key_Space);
    UtilsDialog *dialog = nullptr;
    // The assignment sits inside the condition so that each retry looks again, and dialog holds
    // the one found when the wait ends.
    QTRY_VERIFY((dialog = row->findChild<UtilsDialog *>()) != nullptr);
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    // Waits until the focus is inside the dialog. A key sent sooner would go to the change button
    // or to nothing.
    QTRY_VERIFY(QApplication::focusWidget() && dialog->isAncestorOf(QApplication::focusWidget()));
    // The focus widget is looked up again for each key, as Tab moves it. A name other than Tab or
    // Escape is pressed as Space.
    for (const QString &key : answer.split(' ')) {
        QTest::keyClick(QApplication::focusWidget(), key == "Tab"      ? Qt::Key_Tab
                                                     : key == "Escape" ? Qt::Key_Escape
                                                                       : Qt::Key_Space);
    }
    // Waits until the dialog is no longer a child of the row, and then for the window to become
    // active again. Both can happen after the key press returns, and the focus is settled only
    // after them.
    QTRY_VERIFY(!row->findChild<UtilsDialog *>());
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus == change, qPrintable(QString("the focus is on %1 (%2)")
                                                 .arg(focus ? focus->objectName() : QString("nothing"),
                                                      focus ? focus->metaObject()->className() : "")));
}

void TestPowerPages::readingsShowOnThePage_data()
{
    QTest::addColumn<PageMaker>("make");
    QTest::addColumn<QByteArray>("reading");
    QTest::addColumn<int>("outputId");
    QTest::addColumn<QString>("expected");

    // The table holds makers rather than pages because it is filled before its rows run. Each row
    // then builds a fresh page, and no state carries over from the one before.
    const PageMaker brisk = [] { return new PowerBriskTapOutputsWidget; };
    const PageMaker elm = [] { return new PowerElmboardOutputsWidget; };
    const PageMaker alder = [] { return new PowerAlderboardOutputsWidget; };
    const PageMaker birch = [] { return new PowerBirchboardOutputsWidget; };
    const PageMaker cedar = [] { return new PowerCedarBoardOutputsWidget; };
    // The first field is 0x0800, 2048 of 4096, which gives 3.23 V, and the fifth byte is the
    // switch. With the switch off the probe's page still shows the voltage, while the Alderboard's
    // and Cedarboard's pages empty and disable the label.
    QTest::newRow("probe on") << brisk << bytes("0008 0000 01 00") << 13 << "on 3.23";
    QTest::newRow("probe off shows the voltage") << brisk << bytes("0008 0000 00 00") << 13
                                                 << "off 3.23";
    // The third byte is the charger's switch. With it off the text is cleared but the label stays
    // enabled, which gives "off " without the dash.
    QTest::newRow("Elmboard 500 mA") << elm << bytes("0000 01 01") << 16 << "on 500 mA";
    QTest::newRow("Elmboard charger off") << elm << bytes("0000 00 01") << 16 << "off ";
    // The second field holds the voltage code, here 5, and the seventh byte the supply's switch.
    // An unknown code shows as 0.00 with the switch still on.
    QTest::newRow("Alderboard 5.0 V on") << alder << bytes("0000 0500 0000 01 00 00 00") << 13
                                         << "on 5.00";
    QTest::newRow("Alderboard code 4") << alder << bytes("0000 0400 0000 01 00 00 00") << 13
                                       << "on 0.00";
    QTest::newRow("Alderboard supply off") << alder << bytes("0000 0500 0000 00 00 00 00") << 13
                                           << "off -";
    QTest::newRow("Alderboard charger 500") << alder << bytes("0000 0300 0000 01 00 01 01") << 16
                                            << "on 500 (200)";
    // Output 17 has no measurement label, so only the switch state is compared. It follows the
    // first field: 0 is off, 1 is on.
    QTest::newRow("Alderboard Vtref off") << alder << bytes("0000 0300 0000 01 00 00 00") << 17
                                          << "off";
    QTest::newRow("Alderboard Vtref on") << alder << bytes("0100 0300 0000 01 00 00 00") << 17
                                         << "on";
    // The highest code, 65535, gives 3.3 * 2 = 6.60 V.
    QTest::newRow("Birchboard") << birch << bytes("ffff 0000 01 00") << 13 << "on 6.60";
    // The Cedarboard's reading is longer: seven bytes written out and 25 zero bytes make 32.
    QTest::newRow("Cedarboard code 5") << cedar << bytes("0000 0500 0000 01") + QByteArray(25, 0)
                                       << 13 << "on 0.00";
    QTest::newRow("Cedarboard off") << cedar << bytes("0000 0300 0000 00") + QByteArray(25, 0)
                                    << 13 << "off -";
}

void TestPowerPages::readingsShowOnThePage()
{
    QFETCH(PageMaker, make);
    QFETCH(QByteArray, reading);
    QFETCH(int, outputId);
    QFETCH(QString, expected);
    // The page has no parent, so the test owns it, and the unique_ptr deletes it even when a check
    // fails and returns early.
    std::unique_ptr<PowerOutputsWidget> page(make());
    page->slotUpdateMonitoringData(reading);
    QCOMPARE(shown(page.get(), outputId), expected);
}

void TestPowerPages::chargingChoiceLeavesAsSetVoltage_data()
{
    QTest::addColumn<PageMaker>("make");
    QTest::newRow("Elmboard") << PageMaker([] { return new PowerElmboardOutputsWidget; });
    QTest::newRow("Alderboard") << PageMaker([] { return new PowerAlderboardOutputsWidget; });
}

void TestPowerPages::chargingChoiceLeavesAsSetVoltage()
{
    QFETCH(PageMaker, make);
    std::unique_ptr<PowerOutputsWidget> page(make());
    // The page passes on every value request through signalSetVoltage, the charging current too.
    // The output id 16 is what marks the 500.0 as mA and not volts.
    QSignalSpy requests(page.get(), &PowerOutputsWidget::signalSetVoltage);
    UtilsDialog *dialog = openDialog(page->controlRow(16));
    QVERIFY(dialog);
    const QList<QRadioButton *> buttons = dialog->findChildren<QRadioButton *>();
    QCOMPARE(buttons.at(1)->text(), QStringLiteral("500 (200 if external power supply used) mA"));
    buttons.at(1)->click();
    dialog->getAcceptButton()->click();
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first(), QVariantList({500.0, 16}));
}

void TestPowerPages::pageBlocksUntilTheDriverLetsGo()
{
    PowerAlderboardOutputsWidget page;
    QSignalSpy switches(&page, &PowerOutputsWidget::signalSwitchClicked);
    QSignalSpy shownSpy(&page, &PowerOutputsWidget::signalShown);
    QSignalSpy hiddenSpy(&page, &PowerOutputsWidget::signalHidden);
    page.show();
    QCOMPARE(shownSpy.size(), 1);
    // slotSwitchClicked takes the state shown and asks for its opposite, so false asks for on.
    // That request also blocks the page, which is why the next one, for output 16, is dropped and
    // not queued.
    page.controlRow(13)->slotSwitchClicked(false);
    page.controlRow(16)->slotSwitchClicked(false);
    QCOMPARE(switches.size(), 1);
    QCOMPARE(switches.first(), QVariantList({true, 13}));
    page.hide();
    // Hiding a blocked page sends no signalHidden either, so a listener doesn't hear of it.
    QCOMPARE(hiddenSpy.size(), 0);
    // Lifting the block lets new requests through. The dropped one is not sent again: the count
    // goes to 2 with the request made after it.
    page.slotBlockSignals(false);
    page.controlRow(16)->slotSwitchClicked(true);
    QCOMPARE(switches.size(), 2);
    QCOMPARE(switches.last(), QVariantList({false, 16}));
}

void TestPowerPages::measurementsAndOverlay()
{
    PowerAlderboardOutputsWidget page;
    QCOMPARE(page.objectName(), QStringLiteral("Outputs"));
    // Both outputs are on in this reading, so both labels have text to lose when measuring is
    // disabled.
    page.slotUpdateMonitoringData(bytes("0000 0500 0000 01 00 01 01"));
    page.enableMeasurements(false);
    QVERIFY(!page.measurementArea()->isEnabled());
    QCOMPARE(page.measurementLabel(13)->text(), QString());
    QCOMPARE(page.measurementLabel(16)->text(), QString());
    page.enableMeasurements(true);
    QVERIFY(page.measurementArea()->isEnabled());
    // Enabling again doesn't bring the old value back. The label stays empty, so a stale
    // measurement is never taken for a current one.
    QCOMPARE(page.measurementLabel(13)->text(), QString());

    page.resize(500, 400);
    page.show();
    QVERIFY(page.hidingWidget()->isHidden());
    page.setHidingWidgetVisible(true);
    QVERIFY(page.hidingWidget()->isVisible());
    // The overlay must be as large as the page, or controls at the edge would stay in view.
    QCOMPARE(page.hidingWidget()->size(), page.size());
    QVERIFY(page.hidingWidget()->findChildren<QLabel *>().constFirst()->text()
            == UnknownPowerModuleText);
    // A help menu deleted before the page is not touched when the page goes.
    auto *page2 = new PowerBriskTapOutputsWidget;
    // The menu is deleted by hand and then the page. There is nothing to compare: a second delete
    // of the menu would show as a crash of the test.
    delete page2->findChildren<UtilsHelpContextMenu *>().constFirst();
    delete page2;
}

void TestPowerPages::birchAndCedarSupplyCannotBeSet()
{
    PowerBirchboardOutputsWidget birch;
    PowerSwitchWidget *row = birch.controlRow(13);
    QVERIFY(!row->changeButton()->isEnabled());
    QCOMPARE(row->changeButton()->toolTip(),
             QStringLiteral("Use onboard jumper J5 to configure board voltage."));
    // A reading must not enable the change button again, since the voltage is set by a jumper. The
    // supply can still be switched on and off.
    birch.slotUpdateMonitoringData(bytes("ffff 0000 01 00"));
    QVERIFY(!row->changeButton()->isEnabled());
    QVERIFY(row->toggleSwitch()->isEnabled());

    PowerCedarBoardOutputsWidget cedar;
    // Unlike the Birchboard's, the Cedarboard's change button does open a dialog, but one with no
    // choices. With nothing to pick, its accept button stays disabled and no value can be sent.
    UtilsDialog *dialog = openDialog(cedar.controlRow(13));
    QVERIFY(dialog);
    QVERIFY(dialog->findChildren<QRadioButton *>().isEmpty());
    QVERIFY(!dialog->getAcceptButton()->isEnabled());
}

// Widgets need a QApplication, which this macro creates before it runs the slots. The .moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPowerPages)
#include "tst_powerpages.moc"
