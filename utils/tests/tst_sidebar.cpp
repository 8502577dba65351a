/*
 * Builds a real sidebar for each test and drives it through its public calls, clicks, key presses
 * and sent events, then reads the outcome from button texts, checked states, focus and the stacked
 * widget. Pages come in through updateConnection, which puts them in the stack and ties them to a
 * button of an item; slotShowWidget then opens the item and brings the page forward. Page changes
 * and the opening of a child list are animated, so their end states are polled, while signals and
 * checked states are compared at once. The sidebar is also a shared instance, which is why it is
 * made anew for each test and deleted after it.
 */
#include "utilssidebar.h"
#include "utilssidebaritem.h"
#include "utilssidebarlistwidget.h"
#include "utilssidebarwidget.h"
#include "utilsstackedwidget.h"

#include <QAccessible>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {
// Upper limit for a polled state. A QTRY check returns as soon as its condition holds, so a larger
// value costs time only when a test fails.
constexpr int kWaitMs = 3000;

// The page has no parent until updateConnection puts it under the stacked widget. Its object name
// is also the text of its button until setCaption changes it, so the tests find a page's button by
// this name.
QWidget *page(const QString &name)
{
    auto *widget = new QWidget;
    widget->setObjectName(name);
    return widget;
}

// Texts of an item's child buttons, top to bottom.
QStringList childTexts(UtilsSidebarItem *item)
{
    // Each button sits in its row as an item widget, so the text is read from the button and not
    // from the list item. A row without a tool button adds nothing.
    QStringList texts;
    QListWidget *list = item->getListWidget();
    for (int row = 0; row < list->count(); ++row) {
        if (auto *button = qobject_cast<QToolButton *>(list->itemWidget(list->item(row))))
            texts << button->text();
    }
    return texts;
}

void flushDeletes()
{
    // deleteLater only posts an event, and a test function may end before an event loop delivers
    // it. A null receiver means the events of all objects; the event type leaves other posted
    // events waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

class TestSidebar : public QObject
{
    Q_OBJECT

    QWidget *host = nullptr;
    UtilsSidebar *sidebar = nullptr;

    // Ids run from 1 to 5, and the tests often pass them as plain numbers: 1 is TARGET, 3 is
    // POWER, 5 is HELP.
    UtilsSidebarItem *item(int id) const { return sidebar->getSidebarWidget()->getItem(id); }

private slots:
    // Qt Test calls this before each test function and before each row of its data, so no page,
    // checked button or open list carries over from one row to the next.
    void init()
    {
        host = new QWidget;
        sidebar = new UtilsSidebar(host);
    }
    void cleanup()
    {
        // The sidebar was built on the host, so it goes first. After keyboardWalksTheColumn its
        // column and stack are already gone with that test's local window, so its destructor must
        // not rely on them.
        delete sidebar;
        delete host;
        // Pages that a test replaced or removed may still wait for their deletion; it must not run
        // in the middle of the next test.
        flushDeletes();
    }

    // A screen reader reads each item by its caption, without the spaces that set it off from
    // the icon, and each page's row of the list by the page's caption, also once it changes.
    void screenReaderNamesItemsAndPages()
    {
        const int power = sidebar->getSidebarItemId_power();
        QWidget *added = page("Outputs");
        sidebar->updateConnection(added, nullptr, 0, power);
        const auto nameOf = [](QObject *object) {
            return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
        };
        // The button's own text is " POWER" here, with a leading space, so the name cannot be a
        // plain copy of it.
        QCOMPARE(nameOf(item(power)->getMainButton()), QStringLiteral("POWER"));
        sidebar->setCaptionForMainButton(power, "SUPPLY");
        QCOMPARE(nameOf(item(power)->getMainButton()), QStringLiteral("SUPPLY"));

        // The interface is fetched once and kept: the same list must give the new name after
        // setCaption, without being asked for again.
        QAccessibleInterface *list
                = QAccessible::queryAccessibleInterface(item(power)->getListWidget());
        QCOMPARE(list->childCount(), 1);
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Outputs"));
        sidebar->setCaption(added, "Switches");
        QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Switches"));
        QCOMPARE(childTexts(item(power)), QStringList{"Switches"});
    }

    void itemsAndCaptions()
    {
        // An existing instance is returned whatever parent is passed, here null.
        QCOMPARE(UtilsSidebar::getInstance(nullptr), sidebar);
        const QList<int> ids{sidebar->getSidebarItemId_target(),
                             sidebar->getSidebarItemId_halvane(), sidebar->getSidebarItemId_power(),
                             sidebar->getSidebarItemId_options(), sidebar->getSidebarItemId_help()};
        QCOMPARE(ids, (QList<int>{1, 2, 3, 4, 5}));
        // Ids start at 1 and the list at 0, so id 3 is compared with captions.at(2), " POWER".
        const QStringList captions{" TARGET", " BRISKTAP", " POWER", " OPTIONS", " HELP"};
        for (int id : ids) {
            QCOMPARE(item(id)->getMainButton()->text(), captions.at(id - 1));
            QCOMPARE(item(id)->getMainButton()->property("sidebarItem-elementType").toString(),
                     "main-button");
        }
        // The new text is taken as it stands: no space is put before it.
        sidebar->setCaptionForMainButton(sidebar->getSidebarItemId_power(), "SUPPLY");
        QCOMPARE(item(3)->getMainButton()->text(), QString("SUPPLY"));
        sidebar->setCaptionForMainButton(42, "nothing"); // unknown item: nothing
        // The stack animates its page changes from the start, so the other tests poll
        // currentWidget after slotShowWidget.
        QVERIFY(sidebar->getUtilsStackedWidget()->isAnimated());
    }

    void registry_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("itemId");
        QTest::addColumn<int>("ownerId"); // the item that shows the button, 0 for none
        QTest::addColumn<QStringList>("texts");

        // In each row item 1 already holds alpha at position 0 and beta at position 1 when the
        // page is added; the texts are those of the owner afterwards.
        QTest::newRow("first row") << 0 << 1 << 1 << QStringList{"page", "alpha", "beta"};
        QTest::newRow("middle row") << 1 << 1 << 1 << QStringList{"alpha", "page", "beta"};
        QTest::newRow("past the end appends")
                << 9 << 1 << 1 << QStringList{"alpha", "beta", "page"};
        // The page still goes into the stack, but without a button, so item 1 keeps its two texts.
        QTest::newRow("negative position: no button")
                << -1 << 1 << 0 << QStringList{"alpha", "beta"};
        // HELP had no page before, so the new one stands there alone, and alpha and beta stay
        // under item 1.
        QTest::newRow("unknown item: under HELP") << 0 << 99 << 5 << QStringList{"page"};
    }
    void registry()
    {
        QFETCH(int, position);
        QFETCH(int, itemId);
        QFETCH(int, ownerId);
        QFETCH(QStringList, texts);

        sidebar->updateConnection(page("alpha"), nullptr, 0, 1);
        sidebar->updateConnection(page("beta"), nullptr, 1, 1);
        QWidget *added = page("page");
        QCOMPARE(sidebar->updateConnection(added, nullptr, position, itemId), added);
        QCOMPARE(added->parentWidget(), sidebar->getUtilsStackedWidget());
        // With no owner, item 1 is read instead, to show that nothing was added there.
        QCOMPARE(childTexts(item(ownerId ? ownerId : 1)), texts);

        QSignalSpy shown(sidebar, &UtilsSidebar::signalWidgetShown);
        sidebar->setCaption(added, "Caption");
        sidebar->slotShowWidget(added);
        // A page without a button cannot be captioned or shown: both calls leave the buttons as
        // they are and no signal is sent.
        if (ownerId == 0) {
            QVERIFY(!childTexts(item(1)).contains("Caption"));
            QCOMPARE(shown.count(), 0);
            return;
        }
        QVERIFY(childTexts(item(ownerId)).contains("Caption"));
        // The signal is out by the time slotShowWidget returns; the stack may reach the page
        // later, so only that is polled.
        QCOMPARE(shown.count(), 1);
        QCOMPARE(shown.at(0).at(0).value<QWidget *>(), added);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar->getUtilsStackedWidget()->currentWidget(), added,
                                  kWaitMs);
    }

    void updateConnectionWithoutPages()
    {
        // With neither a new nor an old page there is nothing to add, replace or remove.
        QCOMPARE(sidebar->updateConnection(nullptr, nullptr, 0, 1), nullptr);
        QCOMPARE(sidebar->getUtilsStackedWidget()->count(), 0);
    }

    void showAndCollapse()
    {
        QWidget *target = sidebar->updateConnection(page("target page"), nullptr, 0, 1);
        QWidget *power = sidebar->updateConnection(page("power page"), nullptr, 0, 3);
        QSignalSpy shown(sidebar, &UtilsSidebar::signalWidgetShown);

        sidebar->slotShowWidget(target);
        QCOMPARE(shown.count(), 1);
        // getChildButton counts from 1 while updateConnection counts positions from 0, so button 1
        // belongs to the page added at position 0.
        QVERIFY(item(1)->getChildButton(1)->isChecked());
        // The shown item cannot be collapsed.
        item(1)->getMainButton()->click();
        QVERIFY(item(1)->getMainButton()->isChecked());
        QVERIFY(item(1)->getChildButton(1)->isChecked());
        // The animation is a child of the list only while it runs. It has to be looked up before
        // the next QTRY check lets the event loop finish it.
        auto *expand = item(1)->getListWidget()->findChild<QPropertyAnimation *>();
        QVERIFY(expand);
        QCOMPARE(expand->duration(), 150);
        // One child button takes 30 pixels, so a list with one page opens to 30, one with two
        // pages to 60, and a closed one has 0.
        QTRY_COMPARE_WITH_TIMEOUT(item(1)->getListWidget()->maximumHeight(), 30, kWaitMs);

        sidebar->slotShowWidget(target); // already shown: nothing
        QCOMPARE(shown.count(), 1);
        // Neither the finished opening nor the repeated call leaves an animation behind.
        QVERIFY(!item(1)->getListWidget()->findChild<QPropertyAnimation *>());

        sidebar->slotShowWidget(power);
        QCOMPARE(shown.count(), 2);
        // The buttons of the old item are unchecked at once, before its list has finished closing.
        QVERIFY(!item(1)->getChildButton(1)->isChecked());
        QVERIFY(!item(1)->getMainButton()->isChecked());
        // The item that cannot be collapsed is now POWER, and TARGET has lost that hold.
        item(3)->getMainButton()->click();
        QVERIFY(item(3)->getMainButton()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(item(1)->getListWidget()->maximumHeight(), 0, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar->getUtilsStackedWidget()->currentWidget(), power,
                                  kWaitMs);

        // An item opened by hand without choosing a page closes when the mouse leaves the sidebar;
        // the item of the shown page stays open.
        sidebar->updateConnection(page("options page"), nullptr, 0, 4);
        // Checking the main button opens the item without choosing a page, so POWER's page stays
        // the shown one.
        item(4)->getMainButton()->setChecked(true);
        QEvent leave(QEvent::Leave);
        // The event goes straight to the column, so no real mouse is needed and its effect is
        // there when sendEvent returns.
        QCoreApplication::sendEvent(sidebar->getSidebarWidget(), &leave);
        QVERIFY(!item(4)->getMainButton()->isChecked());
        QVERIFY(item(3)->getMainButton()->isChecked());
        QVERIFY(item(3)->getChildButton(1)->isChecked());
    }

    void replacingTheShownPage()
    {
        QWidget *old = sidebar->updateConnection(page("old"), nullptr, 0, 1);
        QWidget *other = sidebar->updateConnection(page("other"), nullptr, 1, 1);
        // The caption now differs from both object names, so the later check can tell that the
        // replacement inherits it.
        sidebar->setCaption(old, "Board");
        sidebar->slotShowWidget(old);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar->getUtilsStackedWidget()->currentWidget(), old, kWaitMs);

        // A QPointer turns null when its object is deleted, which a plain pointer could not show.
        QPointer<QWidget> oldGuard(old);
        QWidget *replacement = page("replacement");
        // Position -7 and item 42 would be no use for a new page. With an old page given they are
        // ignored: the replacement takes over that page's button under item 1.
        QCOMPARE(sidebar->updateConnection(replacement, old, -7, 42), replacement);
        // Unlike a change through slotShowWidget, the swap of the shown page is complete when the
        // call returns.
        QCOMPARE(sidebar->getUtilsStackedWidget()->currentWidget(), replacement);
        QCOMPARE(childTexts(item(1)), (QStringList{"Board", "other"}));
        flushDeletes();
        QVERIFY(oldGuard.isNull());

        QSignalSpy shown(sidebar, &UtilsSidebar::signalWidgetShown);
        sidebar->slotShowWidget(other);
        // This call follows the one before without a wait, so the stack must end at the
        // replacement even if the change to the other page is still under way.
        sidebar->slotShowWidget(replacement);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(shown.at(1).at(0).value<QWidget *>(), replacement);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar->getUtilsStackedWidget()->currentWidget(), replacement,
                                  kWaitMs);
    }

    void removingTheShownPage()
    {
        QWidget *shownPage = sidebar->updateConnection(page("shown"), nullptr, 0, 1);
        sidebar->slotShowWidget(shownPage);

        QPointer<QWidget> guard(shownPage);
        // A null new page with an old one given means removal: the button goes in the call itself,
        // the page is deleted later.
        QCOMPARE(sidebar->updateConnection(nullptr, shownPage, 0, 1), nullptr);
        QVERIFY(childTexts(item(1)).isEmpty());
        // With its page gone the item closes again.
        item(1)->getMainButton()->click();
        // The click could close the item, which showAndCollapse shows to be impossible while its
        // page is shown.
        QVERIFY(!item(1)->getMainButton()->isChecked());
        QCOMPARE(sidebar->getUtilsStackedWidget()->indexOf(shownPage), -1);
        flushDeletes();
        QVERIFY(guard.isNull());

        // The removed page must not be remembered as the shown one, or the next page might not
        // come up.
        QWidget *next = sidebar->updateConnection(page("next"), nullptr, 0, 1);
        QSignalSpy shown(sidebar, &UtilsSidebar::signalWidgetShown);
        sidebar->slotShowWidget(next);
        QCOMPARE(shown.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(sidebar->getUtilsStackedWidget()->currentWidget(), next, kWaitMs);
    }

    void wheelOverChildListScrollsNothing()
    {
        // Eight buttons of 30 pixels need 240, and the list gets only 30 below, so there is
        // something the wheel could scroll.
        for (int i = 0; i < 8; ++i)
            sidebar->updateConnection(page(QString::number(i)), nullptr, i, 1);
        UtilsSidebarListWidget *list = item(1)->getListWidget();
        list->setMaximumHeight(30);
        list->resize(100, 30);
        const int before = list->verticalScrollBar()->value();
        // An angle delta of -120 is one notch of a common wheel, turned down.
        QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // A scroll area receives its wheel events at the viewport, so the event is sent there and
        // not to the list.
        QCoreApplication::sendEvent(list->viewport(), &wheel);
        // An ignored wheel event would go on to the parent widget, which could then scroll.
        QVERIFY(wheel.isAccepted());
        QCOMPARE(list->verticalScrollBar()->value(), before);
    }

    // The column is one Tab stop, as a list is: Tab comes to the shown page's button and leaves
    // at the next press; Up and Down move through the main buttons and the open items' children
    // and change no page; Enter and Space press the button with the focus. The focus is never on
    // a button the user cannot see.
    void keyboardWalksTheColumn()
    {
        // A window of its own with a field before the column and one after it in the Tab chain.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *before = new QLineEdit(&window);
        layout->addWidget(before);
        // The layout moves the column from the host, which is not shown here, into this window.
        // The order of creation puts it between the two fields in the Tab chain.
        layout->addWidget(sidebar->getSidebarWidget());
        auto *after = new QLineEdit(&window);
        layout->addWidget(after);
        layout->addWidget(sidebar->getUtilsStackedWidget());
        QWidget *alpha = sidebar->updateConnection(page("alpha"), nullptr, 0, 1);
        QWidget *beta = sidebar->updateConnection(page("beta"), nullptr, 1, 1);
        QWidget *gamma = sidebar->updateConnection(page("gamma"), nullptr, 0, 3);
        window.resize(300, 700);
        window.show();
        // Keyboard focus exists only in an active window, so each check below depends on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        sidebar->slotShowWidget(alpha);
        UtilsStackedWidget *stack = sidebar->getUtilsStackedWidget();
        // Two child buttons of 30 pixels each. The list must be fully open before the focus walks
        // through it.
        QTRY_COMPARE_WITH_TIMEOUT(item(1)->getListWidget()->maximumHeight(), 60, kWaitMs);
        // Gives null when the focus is on something other than a tool button, so that a comparison
        // fails without a crash.
        const auto focus = [] { return qobject_cast<QToolButton *>(QApplication::focusWidget()); };
        // The key goes to whatever has the focus at that moment, as from a real keyboard, so the
        // presses form one chain and each starts where the last one ended.
        const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        };
        // isVisible stays true for a button that its list cuts off, so at least half its height
        // must really show: 15 pixels of a button of 30.
        const auto seen = [](QWidget *widget) {
            return widget && widget->isVisible()
                    && widget->visibleRegion().boundingRect().height() * 2 >= widget->height();
        };

        before->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Tab);
        QCOMPARE(focus(), item(1)->getChildButton(1));
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        press(Qt::Key_Backtab);
        QCOMPARE(focus(), item(1)->getChildButton(1));

        press(Qt::Key_Down);
        QCOMPARE(focus(), item(1)->getChildButton(2));
        // The focus has moved to beta while the page is still alpha; only the Return below changes
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), alpha, kWaitMs);
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), beta, kWaitMs);
        QCOMPARE(focus(), item(1)->getChildButton(2));

        // Up comes to the shown item's main button too, where a press changes nothing.
        press(Qt::Key_Up);
        QCOMPARE(focus(), item(1)->getChildButton(1));
        press(Qt::Key_Up);
        QCOMPARE(focus(), item(1)->getMainButton());
        press(Qt::Key_Return);
        press(Qt::Key_Space);
        QVERIFY(item(1)->getMainButton()->isChecked());
        QVERIFY(item(1)->getChildButton(2)->isChecked());
        QCOMPARE(stack->currentWidget(), beta);
        press(Qt::Key_Down);
        QCOMPARE(focus(), item(1)->getChildButton(1));
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        // Two presses from the first child pass the second one and leave item 1's open list for
        // the next main button.
        QCOMPARE(focus(), item(2)->getMainButton());
        press(Qt::Key_Down);
        // Item 2 has no pages, so a single press leads on to item 3.
        QCOMPARE(focus(), item(3)->getMainButton());
        press(Qt::Key_Space);
        // Space on a main button opens the item but chooses no page; gamma comes up only when its
        // own button is pressed.
        QTRY_COMPARE_WITH_TIMEOUT(item(3)->getListWidget()->maximumHeight(), 30, kWaitMs);
        press(Qt::Key_Down);
        QCOMPARE(focus(), item(3)->getChildButton(1));
        QVERIFY(seen(focus()));
        press(Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(stack->currentWidget(), gamma, kWaitMs);
        // Choosing a page of another item closes the list that was open before.
        QTRY_COMPARE_WITH_TIMEOUT(item(1)->getListWidget()->maximumHeight(), 0, kWaitMs);
        // The target item closed: from POWER's page Up goes to its main button, then BRISKTAP
        // and TARGET, never into the closed list.
        press(Qt::Key_Up);
        QCOMPARE(focus(), item(3)->getMainButton());
        press(Qt::Key_Up);
        QCOMPARE(focus(), item(2)->getMainButton());
        press(Qt::Key_Up);
        QCOMPARE(focus(), item(1)->getMainButton());
        press(Qt::Key_Up);
        // Up at the first button of the column stays there and does not wrap round to the last.
        QCOMPARE(focus(), item(1)->getMainButton());

        // An item opened from the keyboard and closed by the mouse leaving the column hands the
        // focus of its child to its main button.
        press(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(item(1)->getListWidget()->maximumHeight(), 60, kWaitMs);
        press(Qt::Key_Down);
        QCOMPARE(focus(), item(1)->getChildButton(1));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(sidebar->getSidebarWidget(), &leave);
        // The focus is compared without a wait: it must be handed over within the event, before
        // the list has closed over the child.
        QCOMPARE(focus(), item(1)->getMainButton());
        QVERIFY(seen(focus()));
        QCOMPARE(stack->currentWidget(), gamma);
        // Tab leaves the column from where the focus is and comes back to it there.
        press(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), after);
        press(Qt::Key_Backtab);
        QCOMPARE(focus(), item(1)->getMainButton());
    }

    // Keys a button takes by itself would check the next child of the group (and show its page)
    // or move the focus out of the column: they change nothing.
    void keysThatChangeNothing_data()
    {
        // The key is kept as an int, for which Qt Test needs no declared type, and turned back
        // where it is pressed.
        QTest::addColumn<int>("key");
        QTest::newRow("Left") << int(Qt::Key_Left);
        QTest::newRow("Right") << int(Qt::Key_Right);
        QTest::newRow("Down at the last button") << int(Qt::Key_Down);
    }
    void keysThatChangeNothing()
    {
        QFETCH(int, key);
        auto *layout = new QVBoxLayout(host);
        layout->addWidget(sidebar->getSidebarWidget());
        layout->addWidget(sidebar->getUtilsStackedWidget());
        // Item 5 is the last one, so its second child is the last button of the column and Down
        // has nowhere to go.
        QWidget *alpha = sidebar->updateConnection(page("alpha"), nullptr, 0, 5);
        sidebar->updateConnection(page("beta"), nullptr, 1, 5);
        host->show();
        QVERIFY(QTest::qWaitForWindowActive(host));
        sidebar->slotShowWidget(alpha);
        QTRY_COMPARE_WITH_TIMEOUT(item(5)->getListWidget()->maximumHeight(), 60, kWaitMs);
        // Left and Right are tried at the first child, which has a neighbour in its group that the
        // key could wrongly check.
        QToolButton *at = key == Qt::Key_Down ? item(5)->getChildButton(2)
                                              : item(5)->getChildButton(1);
        at->setFocus(Qt::TabFocusReason);
        QTest::keyClick(at, Qt::Key(key));
        QCOMPARE(QApplication::focusWidget(), at);
        QVERIFY(item(5)->getChildButton(1)->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(sidebar->getUtilsStackedWidget()->currentWidget(), alpha,
                                  kWaitMs);
    }

    void lastConstructedIsTheInstance()
    {
        // The sidebar from init still exists; the newer one merely takes its place as the
        // instance.
        auto *second = new UtilsSidebar(host);
        QCOMPARE(UtilsSidebar::getInstance(nullptr), second);
        delete second; // clears the instance, so the next call builds a new sidebar
        auto *fresh = UtilsSidebar::getInstance(host);
        QVERIFY(fresh);
        // The ids are counted anew for each sidebar: the last one is 5 again, not a number that
        // runs on.
        QCOMPARE(fresh->getSidebarItemId_help(), 5);
        QCOMPARE(UtilsSidebar::getInstance(nullptr), fresh);
        // cleanup knows only the sidebar from init, so this one has to be deleted here.
        delete fresh;
    }
};

// Makes the application object that widgets need and runs the test slots. The include after it is
// needed because a class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSidebar)
#include "tst_sidebar.moc"
