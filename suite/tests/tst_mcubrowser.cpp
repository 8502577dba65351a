// The "Target Browse" dialog over the MCU table model and the fake engine: vendors and size
// limits (maxima rounded up), the name field narrowing the table, clearing the limits, and the
// ways a row is applied (OK, Return on the table, double click) or not (OK on the current MCU,
// Return in the name field).

#include "focuscontroldelegate.h"
#include "mcufixtures.h"
#include "optionswidget.h"
#include "suiteresources.h"
#include "targetbrowsedialog.h"
#include "targetbrowsesortfiltermodel.h"
#include "targetbrowsewidget.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QScreen>
#include <QSet>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>

#include <memory>

namespace {
// The tests rely on the order of the lines, as the table shows them in this order until it is
// sorted. The columns are vendor 0, name 1, RAM 2 and flash 3. Two RAM sizes have a fraction.
const QByteArray kList = "Vendor,Name,Ram Size,Flash Size\n"
                         "ST,STM32F407ZG,192,1024\n"
                         "NXP,LPC1768,64,512\n"
                         "ST,STM32F030,4,16\n"
                         "NXP,FRAC64,64.5,256\n"
                         "Microchip,PIC16SIM1,0.5,32\n";

// The using declaration makes the protected initStyleOption public, so a test can call it without
// painting anything.
class FocusProbe : public FocusControlDelegate
{
public:
    FocusProbe()
        : FocusControlDelegate(nullptr)
    {
    }
    using FocusControlDelegate::initStyleOption;
};
} // namespace

// Each test starts from the same state: cleared settings, STM32F030 of ST as the stored choice,
// the list above, and a new engine and model. Most tests then call open(), act on the dialog's
// child widgets and compare the names shown or the targets the fake engine was asked to create.
class TestMcuBrowser : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;
    // The model holds on to the engine it is given, so it has to be released before it.
    std::unique_ptr<TargetBrowseTableModel> model;
    // The dialog deletes itself when it closes, and this pointer then turns null. The tests wait
    // for that with QTRY_VERIFY(!dialog).
    QPointer<TargetBrowseDialog> dialog;

    // The result is null when no child has that type and name, and the callers use it unchecked,
    // so a renamed widget crashes the test.
    template<typename T> T *child(const char *name) const
    {
        return dialog->getContent()->findChild<T *>(name);
    }
    QTableView *table() const { return child<QTableView>("tableView_targetBrowse"); }

    // The names in the table, top to bottom.
    QStringList names() const
    {
        QStringList out;
        // The view's own model is read, so the names are those left by the filters, in the order
        // shown.
        const QAbstractItemModel *shown = table()->model();
        for (int row = 0; row < shown->rowCount(); ++row)
            out.append(shown->index(row, 1).data().toString());
        return out;
    }

    // The MCU names the engine was asked to create, oldest first. An empty list means that nothing
    // was applied.
    QStringList createdTargets() const
    {
        QStringList out;
        for (const FakeEngine::Call &call : engine->calls()) {
            if (call.name == QLatin1String("CreateTarget"))
                out.append(call.arguments.value(0).toString());
        }
        return out;
    }

    // Opens the dialog as the target options page does: vendor filter first.
    void open(const QString &vendor)
    {
        // The model is set up before the dialog is built on it, so the dialog finds the vendor
        // already chosen.
        model->setSelectedVendor(vendor);
        model->setVendorFilter(vendor);
        dialog = new TargetBrowseDialog(nullptr, model.get());
        dialog->show();
        // A failed check leaves only this helper; the calling test goes on.
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // Calls made while opening are dropped, so createdTargets() holds only what the test
        // itself sets off.
        engine->clearCalls();
    }

    // The controls Tab visits, once round from the name field.
    QSet<QWidget *> tabRound() const
    {
        child<QLineEdit>("lineEdit_mcuName")->setFocus(Qt::TabFocusReason);
        QSet<QWidget *> visited;
        // The round ends when a widget comes up a second time or the focus is lost; 40 presses are
        // the limit in case neither happens.
        for (int press = 0; press < 40; ++press) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus || visited.contains(focus))
                break;
            visited.insert(focus);
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return visited;
    }

    void selectName(const QString &name)
    {
        const int row = int(names().indexOf(name));
        // An unknown or filtered-out name gives -1 and fails here, before an invalid index could
        // clear the current row.
        QVERIFY(row >= 0);
        table()->setCurrentIndex(table()->model()->index(row, 1));
    }

private slots:
    void initTestCase() { SuiteResources::initialize(); }

    void init()
    {
        // The settings are cleared first, or the choice stored next would be wiped too. Choice and
        // list must both be in place before loadSelection().
        SuiteTestHarness::clearSettings();
        McuFixtures::storeChoice("ST", "STM32F030");
        QVERIFY(McuFixtures::writeDevicesCsv(kList));
        engine = std::make_unique<FakeEngine>();
        model = std::make_unique<TargetBrowseTableModel>(engine.get());
        QVERIFY(model->loadSelection());
    }

    void cleanup()
    {
        // The order is dialog, model, engine, each one before what it uses. After a test that
        // closed the dialog the pointer is null and the delete does nothing.
        delete dialog;
        model.reset();
        engine.reset();
    }

    void vendorsAndSizeLimits()
    {
        open("All");
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Target Browse"));
        QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(child<QComboBox>("comboBox_vendor")->currentText(), QStringLiteral("All"));
        QCOMPARE(names().size(), 5);
        // The limits shown in the empty fields follow the vendor: of the two ST parts the largest
        // sizes are 192 and 1024, and the minimum is 0.
        child<QComboBox>("comboBox_vendor")->setCurrentText("ST");
        QCOMPARE(names(), QStringList({"STM32F407ZG", "STM32F030"}));
        QCOMPARE(child<QLineEdit>("lineEdit_maxRamSize")->placeholderText(), QStringLiteral("192"));
        QCOMPARE(child<QLineEdit>("lineEdit_maxFlashSize")->placeholderText(), QStringLiteral("1024"));
        QCOMPARE(child<QLineEdit>("lineEdit_minRamSize")->placeholderText(), QStringLiteral("0"));
        // Sizes above the vendor's largest are not accepted in the fields.
        QVERIFY(!child<QLineEdit>("lineEdit_maxRamSize")->validator()->inherits("TargetNameValidator"));
        // The text is a variable because validate() takes it by reference. Invalid, unlike
        // Intermediate, means that the field refuses the keystroke.
        QString above = "2000";
        int pos = 0;
        QCOMPARE(child<QLineEdit>("lineEdit_maxRamSize")->validator()->validate(above, pos),
                 QValidator::Invalid);
    }

    // With the upper fields empty, the row with the largest size stays in every search even when
    // that size has a fraction.
    void fractionalMaximumIsRoundedUp()
    {
        open("NXP");
        QCOMPARE(child<QLineEdit>("lineEdit_maxRamSize")->placeholderText(), QStringLiteral("65"));
        // Typing starts a search with the limits as shown. Had 64.5 been cut to 64, FRAC64 would
        // be missing although its name contains a 6.
        QTest::keyClicks(child<QLineEdit>("lineEdit_mcuName"), "6");
        QCOMPARE(names(), QStringList({"LPC1768", "FRAC64"}));
    }

    void nameFieldNarrowsWithTheLimits()
    {
        open("All");
        // Three names contain an "s", but STM32F030 with 16 and PIC16SIM1 with 32 fall below 100,
        // so one row is left. The text is set before typing so that the first keystroke searches
        // with it.
        child<QLineEdit>("lineEdit_minFlashSize")->setText("100");
        auto *name = child<QLineEdit>("lineEdit_mcuName");
        QTest::keyClicks(name, "s");
        QCOMPARE(names(), QStringList({"STM32F407ZG"}));
        child<QLineEdit>("lineEdit_minFlashSize")->clear();
        // The field now holds "stm32f0", typed in lower case; the match ignores case. With the
        // limit gone STM32F030 is back, and STM32F407ZG no longer fits the name.
        QTest::keyClicks(name, "tm32f0");
        QCOMPARE(names(), QStringList({"STM32F030"}));
        // A letter no shown name contains is refused.
        QTest::keyClicks(name, "q");
        QCOMPARE(name->text(), QStringLiteral("stm32f0"));
    }

    void clearFilterKeepsTheName()
    {
        open("All");
        QTest::keyClicks(child<QLineEdit>("lineEdit_mcuName"), "stm");
        // With 10 as both lower and upper limit no MCU of the list fits, so the search leaves the
        // table empty.
        for (const char *field : {"lineEdit_minRamSize", "lineEdit_maxRamSize",
                                  "lineEdit_minFlashSize", "lineEdit_maxFlashSize"})
            child<QLineEdit>(field)->setText("10");
        child<QToolButton>("toolButton_search")->click();
        QCOMPARE(names(), QStringList());
        child<QToolButton>("toolButton_clear")->click();
        for (const char *field : {"lineEdit_minRamSize", "lineEdit_maxRamSize",
                                  "lineEdit_minFlashSize", "lineEdit_maxFlashSize"})
            QCOMPARE(child<QLineEdit>(field)->text(), QString());
        QCOMPARE(child<QLineEdit>("lineEdit_mcuName")->text(), QStringLiteral("stm"));
        // The name still filters after the limits are cleared: the two STM32 parts return, the
        // other three do not.
        QCOMPARE(names(), QStringList({"STM32F407ZG", "STM32F030"}));
    }

    void okOnTheCurrentMcuCreatesNothing()
    {
        open("ST");
        // The dialog opens with the stored choice as the current row, so OK has nothing to change.
        QCOMPARE(table()->currentIndex().siblingAtColumn(1).data().toString(), QStringLiteral("STM32F030"));
        child<QToolButton>("toolButton_ok")->click();
        // The dialog is deleted later by the event loop, not within the click, so its end has to
        // be waited for.
        QTRY_VERIFY(!dialog);
        QCOMPARE(createdTargets(), QStringList());
    }

    void okWithAllKeepsAllAsTheVendor()
    {
        open("All");
        // LPC1768 is an NXP part. Applying it must not turn the chosen vendor from "All" into
        // "NXP".
        selectName("LPC1768");
        child<QToolButton>("toolButton_ok")->click();
        QCOMPARE(createdTargets(), QStringList{"LPC1768"});
        QCOMPARE(model->getSelectedVendor(), QStringLiteral("All"));
        QTRY_VERIFY(!dialog);
    }

    void returnOnTheTableApplies()
    {
        open("ST");
        selectName("STM32F407ZG");
        // The table gets the focus first, since the same key in the name field only searches.
        table()->setFocus();
        QTest::keyClick(table(), Qt::Key_Return);
        QCOMPARE(createdTargets(), QStringList{"STM32F407ZG"});
        QTRY_VERIFY(!dialog);
    }

    void returnInTheNameFieldOnlySearches()
    {
        open("ST");
        auto *name = child<QLineEdit>("lineEdit_mcuName");
        name->setFocus();
        QTest::keyClicks(name, "stm32f4");
        // One row is left at this point, which makes it tempting to apply it; Return must neither
        // do that nor close the dialog.
        QTest::keyClick(name, Qt::Key_Return);
        QVERIFY(dialog);
        QCOMPARE(names(), QStringList({"STM32F407ZG"}));
        QCOMPARE(createdTargets(), QStringList());
    }

    void doubleClickSelects()
    {
        open("NXP");
        const int row = int(names().indexOf("FRAC64"));
        const QRect cell = table()->visualRect(table()->model()->index(row, 1));
        // A double click by hand starts with a single click, so both are sent. They go to the
        // viewport, where an item view takes its mouse events and whose coordinates visualRect()
        // uses.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(createdTargets(), QStringList{"FRAC64"});
        QCOMPARE(model->getSelectedTarget(), QStringLiteral("FRAC64"));
        QTRY_VERIFY(!dialog);
    }

    // Tab into the table keeps the chosen MCU, or that none is chosen after a change of the
    // vendor filter; Enter applies that. Only an arrow key chooses another row: the one above the
    // chosen, or the first when none was chosen.
    void tabIntoTheTableKeepsTheChoice_data()
    {
        QTest::addColumn<QString>("vendor"); // empty: the filter stays
        QTest::addColumn<QStringList>("chosen"); // the selected rows after Tab, by name
        QTest::addColumn<bool>("arrow");
        // The filter is ST in the first two rows, with STM32F030 selected from the start. The
        // other rows change the vendor, which drops the selection, even under "All" where
        // STM32F030 is still listed.
        QTest::newRow("chosen MCU") << "" << QStringList{"STM32F030"} << false;
        QTest::newRow("chosen MCU, Up") << "" << QStringList{"STM32F030"} << true;
        QTest::newRow("vendor All") << "All" << QStringList() << false;
        QTest::newRow("vendor All, Down") << "All" << QStringList() << true;
        QTest::newRow("vendor NXP") << "NXP" << QStringList() << false;
    }
    void tabIntoTheTableKeepsTheChoice()
    {
        QFETCH(QString, vendor);
        QFETCH(QStringList, chosen);
        QFETCH(bool, arrow);
        open("ST");
        const auto selected = [this] {
            QStringList out;
            for (const QModelIndex &index : table()->selectionModel()->selectedRows(1))
                out.append(index.data().toString());
            return out;
        };
        QCOMPARE(selected(), QStringList{"STM32F030"});
        auto *vendors = child<QComboBox>("comboBox_vendor");
        // The focus starts on the vendor box, so the Tab presses below run from there to the table
        // as a user's would.
        vendors->setFocus(Qt::TabFocusReason);
        if (!vendor.isEmpty())
            vendors->setCurrentText(vendor);
        QCOMPARE(selected(), chosen);
        // The number of controls in between is left open; ten presses are the limit, and the check
        // after the loop fails if the table was not reached.
        for (int press = 0; press < 10 && QApplication::focusWidget() != table(); ++press)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), table());
        QCOMPARE(selected(), chosen);

        QStringList created;
        if (arrow) {
            // Up from the chosen row, Down from none.
            const int row = chosen.isEmpty() ? 0 : int(names().indexOf(chosen.first())) - 1;
            // In the ST list STM32F030 is row 1, so Up leads to row 0, STM32F407ZG. With "All" and
            // nothing selected, Down also leads to row 0 and does not skip to row 1.
            QVERIFY(row >= 0);
            created = QStringList{names().at(row)};
            QTest::keyClick(table(), chosen.isEmpty() ? Qt::Key_Down : Qt::Key_Up);
            QCOMPARE(selected(), created);
        }
        // Return closes the dialog in every case. Without an arrow key no target is created, and
        // the model keeps STM32F030 even when the table had no selection.
        QTest::keyClick(table(), Qt::Key_Return);
        QTRY_VERIFY(!dialog);
        QCOMPARE(createdTargets(), created);
        QCOMPARE(model->getSelectedTarget(), created.value(0, QStringLiteral("STM32F030")));
    }

    void cancelChangesNothing()
    {
        open("ST");
        // Another row is selected first, so there is a choice that Cancel has to throw away.
        selectName("STM32F407ZG");
        child<QToolButton>("toolButton_cancel")->click();
        QTRY_VERIFY(!dialog);
        QCOMPARE(createdTargets(), QStringList());
    }

    // The size fields are on screen, and so reached by Tab, only while their panel is open.
    void filterPanelOpensAndCloses()
    {
        open("ST");
        // QApplication::focusWidget() is null while no window of the program is active, and
        // tabRound() would then visit nothing.
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        auto *panel = child<QFrame>("frame_filter");
        auto *button = child<QToolButton>("toolButton_showFilter");
        // Counts the Tab stops that lie inside the filter panel.
        const auto sizeFieldsReached = [this, panel] {
            int reached = 0;
            for (QWidget *focus : tabRound())
                reached += panel->isAncestorOf(focus) ? 1 : 0;
            return reached;
        };
        // The panel is built with a maximum height of 1 and ends at 0 once it has been closed;
        // both count as shut.
        QCOMPARE(panel->maximumHeight(), 1);
        QCOMPARE(sizeFieldsReached(), 0);
        QCOMPARE(button->toolTip(), QStringLiteral("Show Filters"));
        button->click();
        QCOMPARE(button->toolTip(), QStringLiteral("Hide Filters"));
        // The panel slides, so its height is polled until it arrives. The tool tip changes with
        // the click itself.
        QTRY_COMPARE(panel->maximumHeight(), 40);
        // The four size fields at least; other controls in the panel may be Tab stops too.
        QVERIFY(sizeFieldsReached() >= 4);
        button->click();
        QCOMPARE(button->toolTip(), QStringLiteral("Show Filters"));
        QTRY_COMPARE(panel->maximumHeight(), 0);
        // Once the panel has slid shut.
        QTRY_VERIFY(!child<QLineEdit>("lineEdit_minRamSize")->isVisible());
        QCOMPARE(sizeFieldsReached(), 0);
    }

    // Opened on one vendor, then "All": the name column is as wide as the longest name of the
    // whole list, one far down and out of sight included.
    void nameColumnFitsTheLongestNameOfAll()
    {
        // Sixty short names come before the long one, which puts it in row 60, far below the
        // visible part. A width measured from the rows on screen alone would be too small.
        const QString longest = QStringLiteral("ZSIM-J2-WITH-A-NAME-LONGER-THAN-ANY-OTHER");
        QByteArray list = "Vendor,Name,Ram Size,Flash Size\n";
        for (int i = 0; i < 60; ++i)
            list += "ST,STM32F0" + QByteArray::number(10 + i) + ",4,16\n";
        list += "NXP," + longest.toLatin1() + ",8,64\n";
        QVERIFY(McuFixtures::writeDevicesCsv(list));
        // The model made in init() has already loaded the short list, so a new one is needed
        // before the dialog opens.
        model = std::make_unique<TargetBrowseTableModel>(engine.get());
        QVERIFY(model->loadSelection());
        open("ST");
        child<QComboBox>("comboBox_vendor")->setCurrentText("All");
        const QAbstractItemModel *shown = table()->model();
        QModelIndex cell;
        for (int row = 0; row < shown->rowCount() && !cell.isValid(); ++row) {
            if (shown->index(row, 1).data().toString() == longest)
                cell = shown->index(row, 1);
        }
        QVERIFY(cell.isValid());
        // This guards the test's own setup: if the long name were in view, the check of the width
        // would prove less.
        QVERIFY(!table()->viewport()->rect().intersects(table()->visualRect(cell)));
        // The hint depends on the font and style, so the option takes them from the table before
        // the delegate is asked.
        QStyleOptionViewItem option;
        option.initFrom(table());
        option.font = table()->font();
        const int needed = table()->itemDelegate()->sizeHint(option, cell).width();
        QVERIFY2(table()->columnWidth(1) >= needed,
                 qPrintable(QStringLiteral("%1 px for a name of %2 px")
                                    .arg(table()->columnWidth(1))
                                    .arg(needed)));
    }

    void sortsByNumberAndNumbersRowsFromTheTop()
    {
        open("All");
        // Column 3 is the flash size. Sorted as text, "1024" would come before "16". The row
        // headers must count 1, 2, 3 by position and not move with their MCUs.
        table()->sortByColumn(3, Qt::AscendingOrder);
        QStringList sizes;
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            sizes.append(table()->model()->index(row, 3).data().toString());
            QCOMPARE(table()->model()->headerData(row, Qt::Vertical).toInt(), row + 1);
        }
        QCOMPARE(sizes, QStringList({"16", "32", "256", "512", "1024"}));
    }

    // The window opens at a fixed size inside the screen and keeps it once the table is filled:
    // it never widens itself, every column shows its texts whole, and OK and CANCEL are on it.
    // Without a style sheet and in both themes (their borders and padding change the widths).
    void staysWithinTheScreen_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::newRow("platform look") << QString();
        QTest::newRow("dark") << "theme_dark";
        QTest::newRow("light") << "theme_light";
    }

    void staysWithinTheScreen()
    {
        QFETCH(QString, theme);
        // The steps of open() are repeated here because the style sheet has to be set before the
        // dialog is first shown.
        model->setSelectedVendor("All");
        model->setVendorFilter("All");
        dialog = new TargetBrowseDialog(nullptr, model.get());
        if (!theme.isEmpty())
            child<QWidget>("centralWidget")->setStyleSheet(OptionsWidget::themedStyleSheet(theme));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        // The available geometry leaves out task bars and the like, and frameGeometry() includes
        // the window's title bar and borders.
        const QRect screen = dialog->screen()->availableGeometry();
        const auto onScreen = [this, screen] {
            return screen.contains(dialog->frameGeometry());
        };
        QVERIFY2(onScreen(), qPrintable(QString("window %1 px wide on a screen of %2 px")
                                                 .arg(dialog->frameGeometry().width())
                                                 .arg(screen.width())));
        // The size is remembered before the table is filled again, to show afterwards that the
        // window did not grow with its columns.
        const QSize opened = dialog->size();
        // The table is filled again as a search would; the layout then settles in a few turns.
        model->filterMcuList(QString(), 0, 10000, 0, 10000);
        // Ten turns of 20 ms let delayed layout and resize events run before the size is compared.
        for (int turn = 0; turn < 10; ++turn)
            QTest::qWait(20);
        QCOMPARE(dialog->size(), opened);
        QVERIFY(onScreen());
        for (const char *name : {"toolButton_ok", "toolButton_cancel"}) {
            auto *button = child<QToolButton>(name);
            // The button's rectangle is moved into the dialog's coordinates; its own position
            // refers to its parent widget.
            const QRect shown(button->mapTo(dialog, QPoint(0, 0)), button->size());
            QVERIFY2(button->isVisible() && dialog->rect().contains(shown), name);
        }
        QTableView *view = table();
        for (int column = 0; column < view->model()->columnCount(); ++column) {
            // A column needs the wider of its cell texts and its header. The cast is there because
            // QTableView makes sizeHintForColumn() protected, while it is public in
            // QAbstractItemView.
            const int needed
                    = qMax(static_cast<QAbstractItemView *>(view)->sizeHintForColumn(column),
                           view->horizontalHeader()->sectionSizeHint(column));
            QVERIFY2(view->columnWidth(column) >= needed,
                     qPrintable(QString("column %1: %2 px of %3 px")
                                        .arg(column)
                                        .arg(view->columnWidth(column))
                                        .arg(needed)));
            // The right edge of each column lies within the viewport, so nothing has to be
            // scrolled sideways.
            QVERIFY(view->columnViewportPosition(column) + view->columnWidth(column)
                    <= view->viewport()->width());
        }
    }

    void currentCellHasNoFocusFrame()
    {
        FocusProbe delegate;
        QStandardItemModel items(1, 1);
        QStyleOptionViewItem option;
        // The option starts with the focus flag set, as for a current cell. The delegate must take
        // away that flag alone and leave the selection, which marks the row.
        option.state = QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_Enabled;
        delegate.initStyleOption(&option, items.index(0, 0));
        QVERIFY(!(option.state & QStyle::State_HasFocus));
        QVERIFY(option.state & QStyle::State_Selected);
        open("ST");
        // The first half tests the delegate by itself; this shows that the dialog's table really
        // uses it.
        QVERIFY(qobject_cast<FocusControlDelegate *>(table()->itemDelegate()));
    }
};

SUITE_TEST_MAIN(TestMcuBrowser)
#include "tst_mcubrowser.moc"
