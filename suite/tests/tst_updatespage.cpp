// The updates page: a check started from the page with a fake maintenance tool announcing 1.8.0,
// a result that arrives while another page is shown, the tabs a carried-out notice selects, the
// scan plug-in's firmware page embedded once and the power plug-in's widgets in the power tab.

#include "powerinterface.h"
#include "scandeviceinterface.h"
#include "fakeengine.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "utilssidebar.h"
#include "utilsstackedwidget.h"
#include "testwaits.h"
#include "updateswidget.h"
#include "utilsdialog.h"
#include "utilsnotifications.h"
#include "utilstabwidget.h"
#include "utilswaitingspinner.h"

#include <QLabel>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>

namespace {
// Tests UpdatesWidget both alone in a plain window and as part of a whole SuiteWindow. Check
// results come from a scripted tool named in the settings or are passed straight to the page's
// slot; the tests then look at the button stack, the notices, the dialogs, the tabs and the
// keyboard focus. The fake plug-ins return whatever widget a test has stored in them, and hiding
// and showing the page makes it ask for that widget again. init() builds a fresh page and empties
// the shared notice list before each test.
class FakeScanPlugin : public ScanDeviceInterface
{
public:
    // Turns null if the widget is destroyed, so the fake never hands out a dangling pointer.
    QPointer<QWidget> page;
    QWidget *getProgWidget() override { return nullptr; }
    QWidget *getBootloaderWidget() override { return page.data(); }
    void slotShowBootloaderWidget() override { }
    void slotShowProgWidget() override { }
};

// Only getUpdateWidget() has an answer to give; the other overrides exist because the interface
// demands them.
class FakePowerPlugin : public PowerInterface
{
public:
    // While this is null the plug-in offers no widget, and the page is expected to disable the
    // power tab.
    QPointer<QWidget> update;
    QWidget *getInputsWidget() override { return nullptr; }
    QWidget *getOutputsWidget() override { return nullptr; }
    QWidget *getOptionsWidget() override { return nullptr; }
    QWidget *getUpdateWidget() override { return update.data(); }
    QWidget *getNotificationWidget() override { return nullptr; }
    void setHalvane(HalvaneInterface *) override { }
    void connectPowerNotification(QObject *, const char *) override { }
    void signalMonitoringActive(bool) override { }
    void signalNumberOfNotificationsChanged(int) override { }
    void slotDeviceChangedStatus(bool) override { }
    void slotShowInputsWidget() override { }
    void slotShowOutputsWidget() override { }
    void slotShowOptionsWidget() override { }
    void slotShowNotificationWidget() override { }
    void slotShowUpdateWidget() override { }
};
} // namespace

// The tests that create a SuiteWindow work on that window's own updates page; the others use
// `page`, which init() places in a bare window.
class TestUpdatesPage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<QWidget> window;
    // Owned by `window` as its child: it dangles once cleanup() has reset the window, until init()
    // assigns a new one.
    UpdatesWidget *page = nullptr;

    QString announcing(const QByteArray &version)
    {
        const QString path = dir.filePath("tool-" + QString::fromLatin1(version) + ".sh");
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        // The changes text is escaped for XML. The parser turns "&lt;b&gt;" back into "<b>", so
        // the page receives real tags and has to show them as they are.
        file.write("#!/bin/sh\necho '<updates><update name=\"Suite\" version=\"" + version
                   + "\" changes=\"&lt;b&gt;Faster&lt;/b&gt; scans\"/></updates>'\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        return path;
    }
    // The tests rely on the tab order: 0 for the suite, 1 for the probe firmware, 2 for the power
    // module.
    UtilsTabWidget *tabs() const { return page->findChild<UtilsTabWidget *>("tabWidget"); }
    // Index 0 holds the button that checks for updates, index 1 the one that runs the updater.
    QStackedWidget *buttons() const { return page->findChild<QStackedWidget *>("stackedWidget"); }
    UtilsDialog *dialog() const
    {
        for (UtilsDialog *open : window->findChildren<UtilsDialog *>()) {
            if (open->isVisible())
                return open;
        }
        return nullptr;
    }
    QString dialogText() const
    {
        // Without an open dialog the result is empty, so a search for a phrase fails the test
        // instead of following a null pointer.
        QStringList texts;
        if (UtilsDialog *open = dialog()) {
            for (QLabel *label : open->findChildren<QLabel *>())
                texts << label->text();
        }
        return texts.join('|');
    }
    bool hasNotice(UtilsNotificatonsType type) const
    {
        // The list belongs to the whole process, which is why init() clears it: a notice left by
        // an earlier test would count here.
        return UtilsNotifications::getInstance().getNotificationTypes().contains(type);
    }

private slots:
    void init()
    {
        // The window stays hidden at first; tests that depend on the page being visible show it
        // themselves.
        window = std::make_unique<QWidget>();
        window->resize(900, 600);
        page = new UpdatesWidget(window.get());
        page->resize(900, 600);
        UtilsNotifications::getInstance().clearAllNotifications();
    }
    void cleanup()
    {
        // Destroys the page along with the window.
        window.reset();
        QTest::qWait(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void aCheckFromThePageOffersTheNewVersion()
    {
        SuiteTestHarness::suiteSettings().setValue(UpdateApplication::kToolSetting,
                                                   announcing("1.8.0"));
        window->show();
        page->findChild<QToolButton *>("toolButton_checkUpdates")->click();
        // Looked for straight after the click, with no event loop in between: the spinner has to
        // appear at once.
        QVERIFY(page->findChild<UtilsWaitingSpinner *>("Spinner"));
        QTRY_VERIFY_WITH_TIMEOUT(buttons()->currentIndex() == 1, TestWaits::kAnswerMs);
        // The spinner may outlast the change of button, so it gets a wait of its own.
        QTRY_VERIFY(!page->findChild<UtilsWaitingSpinner *>("Spinner"));
        // The changes come from the tool: shown as plain text.
        auto *changes = page->findChild<QLabel *>("label_whatsnew");
        // The tool sent "&lt;b&gt;Faster&lt;/b&gt; scans"; the decoded tags must remain visible
        // characters. The format is checked as well, because a label left to detect it would treat
        // them as markup.
        QCOMPARE(changes->text(), QStringLiteral("<b>Faster</b> scans"));
        QCOMPARE(changes->textFormat(), Qt::PlainText);
        // The user is looking at the page, so the changed button is announcement enough: neither a
        // dialog nor a notice is wanted.
        QVERIFY(!dialog());
        QVERIFY(!hasNotice(NOTIFICATION_NEW_SUITE_VERSION));

        auto *run = page->findChild<QToolButton *>("toolButton_runUpdater");
        QCOMPARE(run->text(), QStringLiteral("RUN UPDATE"));
        run->click();
        QVERIFY(dialogText().contains(QStringLiteral("to version: 1.8.0")));
        // Cancelled, so the tool is not started a second time as an updater.
        dialog()->getCancelButton()->click();
    }

    void aStartUpCheckRaisesTheNotice()
    {
        SuiteTestHarness::suiteSettings().setValue(UpdateApplication::kToolSetting,
                                                   announcing("1.8.0"));
        FakeEngine engine;
        SuiteTestHarness::EngineLease lease(&engine);
        // The window starts the check on its own; nothing here presses the button.
        auto *suite = new SuiteWindow(nullptr);
        suite->show();
        UpdatesWidget *updates = suite->getUpdatesPage();
        // Leaves the suite's tab, so that finding index 0 at the end proves the notice changed it.
        updates->findChild<UtilsTabWidget *>("tabWidget")->setCurrentIndex(1);
        QTRY_VERIFY_WITH_TIMEOUT(hasNotice(NOTIFICATION_NEW_SUITE_VERSION), TestWaits::kAnswerMs);
        // The page is not the one on show, which is the condition for raising a notice. Its button
        // changes all the same, as the next comparison checks.
        QVERIFY(!updates->isVisible());
        QCOMPARE(updates->findChild<QStackedWidget *>("stackedWidget")->currentIndex(), 1);

        // Does what choosing the notice would do: the page comes to the front with the suite's tab
        // selected.
        UtilsNotifications::getInstance().executeNotification(NOTIFICATION_NEW_SUITE_VERSION);
        QTRY_COMPARE(suite->getSidebar()->getUtilsStackedWidget()->currentWidget(),
                     static_cast<QWidget *>(updates));
        QCOMPARE(updates->findChild<UtilsTabWidget *>("tabWidget")->currentIndex(), 0);
        // The window goes before the lease and the engine, which are destroyed at the end of the
        // scope.
        delete suite;
    }

    void aResultForAHiddenPage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("notice");
        QTest::addColumn<int>("button");
        // Only a new version raises the notice and brings up the button at index 1; the other two
        // results leave the page as it was.
        QTest::newRow("new version") << int(UpdateApplication::STATUS_NEW_VERSION) << true << 1;
        QTest::newRow("up to date") << int(UpdateApplication::STATUS_UP_TO_DATE) << false << 0;
        QTest::newRow("tool missing") << int(UpdateApplication::STATUS_TOOL_MISSING) << false << 0;
    }
    void aResultForAHiddenPage()
    {
        QFETCH(int, status);
        window->show();
        // The window stays visible while the page alone is hidden, as when another page covers it.
        page->hide();
        // Delivered directly to the slot, so neither a tool nor any waiting is involved.
        page->slotCheckUpdateFinished(UpdateApplication::APPLICATION_UPDATE_STATUS(status));
        QTEST(hasNotice(NOTIFICATION_NEW_SUITE_VERSION), "notice");
        QTEST(buttons()->currentIndex(), "button");
        // The tip above names the button that is shown.
        const QString shown = buttons()->currentWidget()->findChild<QToolButton *>()->text();
        QVERIFY(page->findChild<QLabel *>("label_tip")->text().contains(shown));
        // A dialog could also be opened from the event loop, so it gets a moment to appear before
        // its absence is checked.
        QTest::qWait(100);
        QVERIFY(!dialog());
    }

    void aResultForTheShownPageIsADialog()
    {
        // No file of this name is ever created, so the check ends with the missing-tool status.
        SuiteTestHarness::suiteSettings().setValue(UpdateApplication::kToolSetting,
                                                   dir.filePath("no-tool"));
        window->show();
        page->findChild<QToolButton *>("toolButton_checkUpdates")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog(), TestWaits::kAnswerMs);
        QVERIFY(dialogText().contains(QStringLiteral("Maintenance tool missing")));
        // The user learns which setting names the tool, and the path it gave.
        QVERIFY(dialogText().contains(UpdateApplication::kToolSetting));
        QVERIFY(dialogText().contains(dir.filePath("no-tool")));
        QVERIFY(!hasNotice(NOTIFICATION_NEW_SUITE_VERSION));
    }

    // CHECK FOR UPDATES and RUN UPDATE pressed from the keyboard in the suite's window, what
    // they open answered from the keyboard too: afterwards the focus is on the button pressed,
    // or on the one that took its place, never on the toolbar or another page.
    void theFocusComesBackToTheButtonPressed_data()
    {
        QTest::addColumn<QString>("pressed");
        QTest::addColumn<QByteArray>("announced"); // empty: no maintenance tool
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("focus");
        const QString check = QStringLiteral("toolButton_checkUpdates");
        const QString run = QStringLiteral("toolButton_runUpdater");
        // No answer is given because a new version opens no dialog. The check button is replaced,
        // so the focus must pass to its successor.
        QTest::newRow("check, a new version") << check << QByteArray("1.8.0") << QString() << run;
        QTest::newRow("check, no tool, Escape") << check << QByteArray() << "Escape" << check;
        // Tab moves the focus to CANCEL and Space presses it, so the updater is not started and
        // the same button keeps its place.
        QTest::newRow("run, CANCEL") << run << QByteArray("1.8.0") << "Tab Space" << run;
    }
    void theFocusComesBackToTheButtonPressed()
    {
        QFETCH(QString, pressed);
        QFETCH(QByteArray, announced);
        QFETCH(QString, answer);
        QFETCH(QString, focus);
        SuiteTestHarness::suiteSettings().setValue(
                UpdateApplication::kToolSetting,
                announced.isEmpty() ? dir.filePath("no-tool") : announcing(announced));
        FakeEngine engine;
        SuiteTestHarness::EngineLease lease(&engine);
        // Declared after engine and lease, and therefore destroyed before them.
        SuiteWindow suite;
        suite.show();
        // Qt reports a focus widget only while one of the application's windows is active.
        QVERIFY(QTest::qWaitForWindowActive(&suite));
        UpdatesWidget *updates = suite.getUpdatesPage();
        suite.getSidebar()->slotShowWidget(updates);
        QTRY_VERIFY(updates->isVisible());
        auto *stack = updates->findChild<QStackedWidget *>("stackedWidget");
        // The button that runs the updater appears only after a check has found a version, so that
        // row clicks through a check first.
        if (pressed.endsWith("runUpdater")) {
            updates->findChild<QToolButton *>("toolButton_checkUpdates")->click();
            QTRY_VERIFY_WITH_TIMEOUT(stack->currentIndex() == 1, TestWaits::kAnswerMs);
        }
        // Waits until no check is in progress, so that its end cannot move the focus during the
        // steps below.
        QTRY_VERIFY(!updates->findChild<UtilsWaitingSpinner *>("Spinner"));
        QTRY_VERIFY(QApplication::activeWindow() == &suite);
        // The toolbar's buttons show beside every page but the programming page's.
        SuiteTestHarness::settle(600);
        auto *button = updates->findChild<QToolButton *>(pressed);
        // Focus given as if by the Tab key, to match a user who works from the keyboard.
        button->setFocus(Qt::TabFocusReason);
        // Fails here if the button could not take the focus, rather than blaming the return of the
        // focus later on.
        QCOMPARE(QApplication::focusWidget(), button);

        QTest::keyClick(button, Qt::Key_Space);
        if (!answer.isEmpty()) {
            UtilsDialog *ask = nullptr;
            // The assignment sits inside the condition so that every retry searches again and the
            // dialog found is kept in `ask`.
            QTRY_VERIFY_WITH_TIMEOUT((ask = updates->findChild<UtilsDialog *>()) != nullptr,
                                     TestWaits::kAnswerMs);
            QVERIFY(QTest::qWaitForWindowActive(ask));
            // An active dialog may not have placed its focus yet; a key sent too early would go to
            // no widget in it.
            QTRY_VERIFY(QApplication::focusWidget()
                        && ask->isAncestorOf(QApplication::focusWidget()));
            // The focus is looked up again for each key because the one before may have moved it:
            // with "Tab Space", Space goes to the widget that Tab reached.
            for (const QString &key : answer.split(' ')) {
                QWidget *at = QApplication::focusWidget();
                QVERIFY2(at && ask->isAncestorOf(at),
                         qPrintable(at ? at->objectName() + " " + at->metaObject()->className()
                                       : QString("nothing")));
                QTest::keyClick(at, key == "Tab"      ? Qt::Key_Tab
                                            : key == "Escape" ? Qt::Key_Escape
                                                              : Qt::Key_Space);
            }
            // findChild() also finds hidden dialogs, so this waits until the dialog is destroyed,
            // not merely closed.
            QTRY_VERIFY(!updates->findChild<UtilsDialog *>());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(stack->currentIndex() == 1, TestWaits::kAnswerMs);
        }
        QTRY_VERIFY(!updates->findChild<UtilsWaitingSpinner *>("Spinner"));
        QTRY_VERIFY(QApplication::activeWindow() == &suite);
        // Lets delayed focus changes happen first, so the final position is judged and not a
        // passing one.
        SuiteTestHarness::settle(300);
        QVERIFY(!updates->findChild<UtilsDialog *>());
        QWidget *now = QApplication::focusWidget();
        QVERIFY2(now == updates->findChild<QToolButton *>(focus),
                 qPrintable(QString("the focus is on %1 (%2)")
                                    .arg(now ? now->objectName() : QString("nothing"),
                                         now ? now->metaObject()->className() : "")));
        // Having the focus is not enough: the button must also show it to the user.
        QVERIFY(SuiteTestHarness::focusShows(now));
    }

    void aCarriedOutNoticeSelectsItsTab_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("tab");
        // Each row starts on a tab other than the expected one, so a notice that selects nothing
        // fails the test.
        QTest::newRow("new suite") << int(NOTIFICATION_NEW_SUITE_VERSION) << 1 << 0;
        QTest::newRow("new probe firmware") << int(NOTIFICATION_NEW_FIRMWARE_VERSION) << 0 << 1;
    }
    void aCarriedOutNoticeSelectsItsTab()
    {
        QFETCH(int, type);
        QFETCH(int, start);
        QFETCH(int, tab);
        tabs()->setCurrentIndex(start);
        // The notice is added before it is carried out, in the order the suite's own notices
        // follow.
        UtilsNotifications::getInstance().addNotification(UtilsNotificatonsType(type));
        UtilsNotifications::getInstance().executeNotification(UtilsNotificatonsType(type));
        QTRY_COMPARE(tabs()->currentIndex(), tab);
    }

    void embedsTheFirmwarePageOnce()
    {
        FakeScanPlugin plugin;
        // The plug-in is set while its page is still null, as with a plug-in that has nothing to
        // show yet.
        page->setScanPlugin(&plugin);
        window->show();
        // No page from the plug-in: the placeholder stays.
        QVERIFY(page->findChild<QWidget *>("widget_tmpHalvaneFw"));

        auto *firmware = new QWidget;
        firmware->setObjectName("Update");
        plugin.page = firmware;
        // Showing the page again is what makes it ask the plug-in for its widget.
        page->hide();
        page->show();
        auto *tab = page->findChild<QWidget *>("tab_brisktapFw");
        // The firmware widget is now a child of the tab and is destroyed with the page, so the
        // test does not delete it.
        QCOMPARE(firmware->parentWidget(), tab);
        QVERIFY(!page->findChild<QWidget *>("widget_tmpHalvaneFw"));
        QCOMPARE(tabs()->tabToolTip(1), QStringLiteral("Update BRISKTAP firmware"));

        // A second page from the plug-in is not embedded: the first one stays.
        auto *other = new QWidget;
        plugin.page = other;
        page->hide();
        page->show();
        QCOMPARE(firmware->parentWidget(), tab);
        // Never embedded, this widget still has no parent, so the test has to delete it itself.
        QVERIFY(!other->parentWidget());
        delete other;
    }

    void thePowerTabShowsThePluginsWidget()
    {
        FakePowerPlugin plugin;
        page->setPowerPlugin(&plugin);
        // These pointers turn null if the page destroys a widget, which the check after the loop
        // relies on.
        QPointer<QWidget> first = new QWidget;
        QPointer<QWidget> second = new QWidget;
        auto *tab = page->findChild<QWidget *>("tab_powerFw");
        window->show();
        // The plug-in offers nothing yet, so the tab at index 2 is disabled.
        QVERIFY(!tabs()->isTabEnabled(2));

        // The order matters: the same widget twice shows that repeating an offer is harmless, then
        // it is exchanged for another, withdrawn, and finally the first returns after having been
        // replaced.
        const struct
        {
            QWidget *offered;
            bool enabled;
            const char *tip;
        } steps[] = {{first, true, "Update power module firmware"},
                     {first, true, "Update power module firmware"},
                     {second, true, "Update power module firmware"},
                     {nullptr, false, "Approriate device not selected"},
                     {first, true, "Update power module firmware"}};
        for (const auto &step : steps) {
            plugin.update = step.offered;
            page->hide();
            page->show();
            // Carries out pending deletions within the step, so a widget wrongly given to
            // deleteLater() would be gone before the next check.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCOMPARE(tabs()->isTabEnabled(2), step.enabled);
            QCOMPARE(tabs()->tabToolTip(2), QString::fromLatin1(step.tip));
            if (step.offered) {
                // isVisibleTo() asks whether the widget would show if the tab did, so the power
                // tab need not be the current one.
                QVERIFY(step.offered->isVisibleTo(tab));
                QVERIFY(tab->isAncestorOf(step.offered));
            }
        }
        // The plug-in's widgets are its own: the page hides them and deletes none.
        QVERIFY(first && second);
        QVERIFY(!second->isVisibleTo(tab));
        // The page's own placeholder is gone.
        QVERIFY(!page->findChild<QWidget *>("widget_tmpPowerFw"));
        // Deleted by the test while the page still exists; a destroyed widget leaves its parent,
        // so the page does not delete it again.
        delete first;
        delete second;
    }
};

int main(int argc, char **argv)
{
    // Has to run before the application object is built, since Qt takes settings from the
    // environment at that point.
    SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    TestUpdatesPage test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_updatespage.moc"
