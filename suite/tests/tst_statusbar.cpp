// The status bar and the notification list: link reports as shown, the probe label's routing,
// the power part, the link icon's find command, and the list's rows, handling, "CLEAR ALL" and
// Escape inside the real window against the fake engine.

#include "customstatusbar.h"
#include "statusbarnotificationdialog.h"
#include "statusbarnotificationitem.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetprogrammingwidget.h"
#include "testwaits.h"
#include "updateswidget.h"
#include "utilslabel.h"
#include "utilsnotifications.h"
#include "utilssidebar.h"
#include "utilsstackedwidget.h"

#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

#include <memory>

namespace {
QToolButton *buttonOf(QWidget *parent, const char *name)
{
    // The search goes through all descendants and gives null when no tool button has that object
    // name. Callers use the result at once, so the name must match the widget's object name
    // exactly.
    return parent->findChild<QToolButton *>(QLatin1String(name));
}
} // namespace

// Runs the bar alone, without a window. init() builds a new engine and bar for each test; the test
// then feeds the bar through report(), its slots or a click, and reads the result from child
// widgets, signal spies or the engine's call names. The notification centre is one instance for
// the whole process, so it is cleared before and after each test to keep the tests independent.
class TestStatusbar : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;
    // Declared after the engine, so it is destroyed first even without cleanup(). The bar gets
    // only a bare pointer to the engine and must not outlive it.
    std::unique_ptr<CustomStatusbar> bar;

    // This and the lookups below search anew on each call, so they keep no pointer into a bar that
    // cleanup() has destroyed.
    UtilsLabel *deviceLabel() const { return bar->findChild<UtilsLabel *>("label_selectedDevice"); }
    QToolButton *link() const { return buttonOf(bar.get(), "toolButton_connectionIcon"); }
    QToolButton *power() const { return buttonOf(bar.get(), "toolButton_powerStatusIcon"); }
    QToolButton *bell() const { return buttonOf(bar.get(), "toolButton_notificationIcon"); }
    QWidget *bellLine() const { return bar->findChild<QFrame *>("line_5"); }
    QWidget *dot() const { return bar->findChild<QWidget *>("powerNotificationDot"); }

    // Takes plain integers so that the data tables can hold values such as state 7 and type 255
    // beside the usual ones.
    static void report(CustomStatusbar *target, int state, const QString &name, int type)
    {
        target->SlotStatusbarUpdate(DEVICE_LINK_STATE(state), name, COMMUNICATION_TYPE(type));
    }

private slots:
    void init()
    {
        // Cleared before the bar exists, so that the bar starts with nothing pending and its bell
        // hidden.
        UtilsNotifications::getInstance().clearAllNotifications();
        engine = std::make_unique<FakeEngine>();
        bar = std::make_unique<CustomStatusbar>();
        bar->setHalvane(engine.get());
        // The starting text differs from the "None" that an empty name must give, so the closed
        // row can pass only if the report really changed the label.
        bar->setDeviceText(QStringLiteral("None Selected"));
        bar->setPowerStatus(0, 0);
        bar->show();
    }

    void cleanup()
    {
        // The bar goes before the engine whose pointer it was given.
        bar.reset();
        engine.reset();
        UtilsNotifications::getInstance().clearAllNotifications();
    }

    void linkReportIsShown_data()
    {
        // The first three columns are what report() is fed; the other five are what the label and
        // link button must show afterwards.
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("labelTip");
        QTest::addColumn<QString>("linkState");
        QTest::addColumn<QString>("linkType");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("linkTip");
        QTest::newRow("available over Wi-Fi") << 2 << "Probe-A" << 1 << "Probe-A" << "Configure device"
                << "link-state-available" << "link-type-wifi" << true << "Link is available";
        QTest::newRow("blocked over USB") << 1 << "Probe-A" << 0 << "Probe-A" << "Configure device"
                << "link-state-blocked" << "link-type-usb" << true << "Link is blocked";
        // With no name the label reads "None" and its tip offers the search for devices, while the
        // link button is disabled.
        QTest::newRow("closed") << 0 << "" << 0 << "None" << "Find devices"
                << "link-state-closed" << "link-type-usb" << false << "Link is closed";
        // An unknown state leaves the button as it was (closed at the start).
        QTest::newRow("unknown state, no link chosen") << 7 << "" << 255 << "None" << "Find devices"
                << "" << "link-type-wifi" << false << "Not available";
        QTest::newRow("markup in the name stays text") << 2 << "<b>X</b>" << 1 << "<b>X</b>"
                << "Configure device" << "link-state-available" << "link-type-wifi" << true
                << "Link is available";
    }

    void linkReportIsShown()
    {
        QFETCH(int, state);
        QFETCH(QString, name);
        QFETCH(int, type);
        report(bar.get(), state, name, type);
        QTEST(deviceLabel()->text(), "label");
        QTEST(deviceLabel()->toolTip(), "labelTip");
        // text() returns the raw string in either format, so the text check alone would miss
        // markup being rendered. With the default automatic format, "<b>X</b>" would appear as a
        // bold X.
        QCOMPARE(deviceLabel()->textFormat(), Qt::PlainText);
        // A dynamic property that was never set reads as an empty string, which is what the
        // unknown state row expects.
        QTEST(link()->property("link-state").toString(), "linkState");
        QTEST(link()->property("link-type").toString(), "linkType");
        QTEST(link()->isEnabled(), "enabled");
        QTEST(link()->toolTip(), "linkTip");
    }

    // The maker's logo at the left end is a picture the suite carries.
    void logoIsShown()
    {
        auto *logo = bar->findChild<QLabel *>("label");
        QVERIFY(logo);
        QVERIFY(!logo->pixmap().isNull());
        QVERIFY(logo->pixmap().height() <= bar->maximumHeight());
    }

    // Under the application's style sheet the link icon is drawn from the picture of its link kind
    // and state, USB and Wi-Fi alike.
    void linkIconShowsItsPicture_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("type");
        QTest::addColumn<QColor>("colour");
        const QColor yellow(0xF2, 0xBF, 0x26);
        const QColor red(0xE0, 0x40, 0x40);
        const QColor dark(0x5A, 0x5A, 0x5A);
        // The expected colour depends on the state alone: 2 gives yellow, 1 red and 0 dark, for
        // link types 0 and 1 alike.
        QTest::newRow("USB available") << 2 << 0 << yellow;
        QTest::newRow("USB blocked") << 1 << 0 << red;
        QTest::newRow("USB closed") << 0 << 0 << dark;
        QTest::newRow("Wi-Fi available") << 2 << 1 << yellow;
        QTest::newRow("Wi-Fi blocked") << 1 << 1 << red;
        QTest::newRow("Wi-Fi closed") << 0 << 1 << dark;
    }

    void linkIconShowsItsPicture()
    {
        QFETCH(int, state);
        QFETCH(int, type);
        QFETCH(QColor, colour);
        bar->on_toolButton_styleDark_clicked();
        report(bar.get(), state, QStringLiteral("Probe-A"), type);
        const QImage image = link()->grab().toImage();
        // The style sheet belongs to the whole application, so it is removed as soon as the
        // picture is taken, before a failing check can leave the function and pass the sheet on to
        // later tests.
        qApp->setStyleSheet(QString());
        int painted = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Adds 1 for a pixel whose three channels all lie within 23 of the wanted colour.
                // For yellow (242, 191, 38), a pixel of (230, 180, 50) differs by 12, 11 and 12
                // and counts; a red value of 218 differs by 24 and does not. The margin lets
                // smoothed edges count.
                painted += qAbs(pixel.red() - colour.red()) < 24
                        && qAbs(pixel.green() - colour.green()) < 24
                        && qAbs(pixel.blue() - colour.blue()) < 24;
            }
        // A dozen matching pixels are enough, so the test does not depend on the exact shape of
        // the picture; on failure the message gives the count found.
        QVERIFY2(painted >= 12, qPrintable(QString::number(painted)));
    }

    // The label's click follows what it shows now; earlier routes are dropped.
    void labelClickRoutesByTheShownName()
    {
        QSignalSpy scanning(bar.get(), &CustomStatusbar::SignalShowScanning);
        QSignalSpy configuration(bar.get(), &CustomStatusbar::SignalShowConfiguration);
        report(bar.get(), 2, QStringLiteral("Probe-A"), 1);
        // The repeated report is deliberate: if each report added another click route, the single
        // click below would emit the signal twice and the count would be 2.
        report(bar.get(), 2, QStringLiteral("Probe-A"), 1);
        QTest::mouseClick(deviceLabel(), Qt::LeftButton);
        QCOMPARE(configuration.size(), 1);
        QCOMPARE(scanning.size(), 0);
        report(bar.get(), 0, QString(), 0);
        QTest::mouseClick(deviceLabel(), Qt::LeftButton);
        // The configuration count stays at 1, which shows that the closed report replaced the old
        // route instead of adding to it.
        QCOMPARE(configuration.size(), 1);
        QCOMPARE(scanning.size(), 1);
    }

    void powerStatusFollowsLinkAndMonitoring()
    {
        bar->SlotMonitoringActive(true);
        // Monitoring is already active here, yet a closed link wins and the power icon reads as
        // disabled.
        report(bar.get(), 0, QString(), 0);
        QCOMPARE(power()->property("power-status").toString(), QStringLiteral("disabled"));
        QCOMPARE(power()->toolTip(), QStringLiteral("No connected device"));
        report(bar.get(), 2, QStringLiteral("Probe-A"), 0);
        QCOMPARE(power()->property("power-status").toString(), QStringLiteral("enabled"));
        QCOMPARE(power()->toolTip(), QStringLiteral("Power monitoring is enabled"));
        bar->SlotMonitoringActive(false);
        // The link is reported again after monitoring is switched off, so the checks see the icon
        // once both facts are known.
        report(bar.get(), 2, QStringLiteral("Probe-A"), 0);
        QCOMPARE(power()->toolTip(), QStringLiteral("Power monitoring is disabled"));
        QVERIFY(power()->isHidden());
    }

    void powerDotChoosesThePowerPage()
    {
        QSignalSpy notices(bar.get(), &CustomStatusbar::SignalShowPowerNotifications);
        QSignalSpy options(bar.get(), &CustomStatusbar::SignalShowPowerOptions);
        // isHidden() tells whether the widget itself was hidden, whatever its parents' visibility,
        // so it suits these checks better than isVisible().
        QVERIFY(dot()->isHidden());
        bar->SlotNumberOfPowerNotificationsChanged(2);
        QVERIFY(!dot()->isHidden());
        bar->on_toolButton_powerStatusIcon_clicked();
        QCOMPARE(notices.size(), 1);
        // The first click shows the notices and uses up the dot although the reported number is
        // still 2. That is why the second click leads to the options page.
        QVERIFY(dot()->isHidden());
        bar->on_toolButton_powerStatusIcon_clicked();
        QCOMPARE(options.size(), 1);
        bar->SlotNumberOfPowerNotificationsChanged(0);
        QVERIFY(dot()->isHidden());
        QCOMPARE(dot()->size(), QSize(5, 5));
    }

    // A second click while the first find command runs starts nothing.
    void linkClickSendsOneFindCommandAtATime()
    {
        report(bar.get(), 2, QStringLiteral("Probe-A"), 0);
        // The delay keeps the first command in flight while the second click arrives.
        engine->setDelay(QStringLiteral("FindDevice"), 300);
        link()->click();
        link()->click();
        QTRY_COMPARE_WITH_TIMEOUT(engine->callNames().count("FindDevice"), 1, TestWaits::kAnswerMs);
        // Waiting 400 ms outlasts the 300 ms command, so a second one that had merely been queued
        // would show up in the count. It also leaves the bar free to accept the third click, which
        // brings the count to 2.
        QTest::qWait(400);
        QCOMPARE(engine->callNames().count("FindDevice"), 1);
        link()->click();
        QTRY_COMPARE_WITH_TIMEOUT(engine->callNames().count("FindDevice"), 2, TestWaits::kAnswerMs);
    }

    // A bar that has no engine yet starts no command and shows no page on a click.
    void clickBeforeTheEngineDoesNothing()
    {
        CustomStatusbar lone;
        // click() does nothing on a disabled button, so the link is first set to available;
        // otherwise the test would pass without reaching the click handler.
        lone.setLinkState(2, 0);
        QSignalSpy scanning(&lone, &CustomStatusbar::SignalShowScanning);
        QSignalSpy configuration(&lone, &CustomStatusbar::SignalShowConfiguration);
        QToolButton *icon = buttonOf(&lone, "toolButton_connectionIcon");
        icon->click();
        // An absence can only be checked after giving a late command time to appear.
        QTest::qWait(TestWaits::kSilenceMs);
        QVERIFY(!engine->callNames().contains(QStringLiteral("FindDevice")));
        QCOMPARE(scanning.size(), 0);
        QCOMPARE(configuration.size(), 0);
        QVERIFY(icon->isEnabled());
        QCOMPARE(icon->toolTip(), QStringLiteral("Link is available"));
        QCOMPARE(icon->property("link-state").toString(), QStringLiteral("link-state-available"));
    }

    void notificationIconFollowsTheCentre()
    {
        QVERIFY(bell()->isHidden());
        UtilsNotifications::getInstance().addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
        QVERIFY(!bell()->isHidden());
        QVERIFY(!bellLine()->isHidden());
        QCOMPARE(bell()->toolTip(), QStringLiteral("New notifications are available"));
        UtilsNotifications::getInstance().clearAllNotifications();
        QVERIFY(bell()->isHidden());
        QVERIFY(bellLine()->isHidden());
    }
};

// The list inside the window, whose listener shows the updates page.
class TestNotificationList : public QObject
{
    Q_OBJECT

    std::unique_ptr<FakeEngine> engine;
    // The lease is built on the engine's bare pointer, so it has to be released while the engine
    // still exists.
    std::unique_ptr<SuiteTestHarness::EngineLease> lease;
    SuiteWindow *window = nullptr;

    CustomStatusbar *bar() const { return window->findChild<CustomStatusbar *>(); }
    QWidget *shownPage() const
    {
        return window->getSidebar()->getUtilsStackedWidget()->currentWidget();
    }

    // The click returns while the list is still open, so tests can go on to drive it. Callers keep
    // the result in a QPointer, because the list is destroyed after it closes.
    StatusbarNotificationDialog *openList()
    {
        buttonOf(bar(), "toolButton_notificationIcon")->click();
        return bar()->notificationList();
    }

    // Texts come in the order of the list's child objects, which the row order check relies on.
    static QStringList rowTexts(StatusbarNotificationDialog *list)
    {
        QStringList texts;
        for (auto *item : list->findChildren<StatusbarNotificationItem *>())
            texts << item->findChild<QLabel *>("label_Message")->text();
        return texts;
    }

    // Asks the centre and not the list, so it also works once the list is gone.
    static bool pending(UtilsNotificatonsType type)
    {
        return UtilsNotifications::getInstance().getNotificationTypes().contains(type);
    }

private slots:
    void initTestCase()
    {
        SuiteTestHarness::clearSettings();
        engine = std::make_unique<FakeEngine>();
        lease = std::make_unique<SuiteTestHarness::EngineLease>(engine.get());
        window = new SuiteWindow(nullptr);
        window->show();
    }

    void cleanupTestCase()
    {
        // Teardown runs opposite to setup: the window first, then the lease, then the engine that
        // both depend on.
        delete window;
        lease.reset();
        engine.reset();
    }

    // All tests here share one window, so each starts by restoring the same two notifications and
    // the same page.
    void init()
    {
        auto &centre = UtilsNotifications::getInstance();
        centre.clearAllNotifications();
        centre.addNotification(NOTIFICATION_NEW_FIRMWARE_VERSION);
        centre.addNotification(NOTIFICATION_NEW_SUITE_VERSION);
        // Starting away from the updates page lets a test tell whether an action switched to it or
        // left the page alone.
        window->getSidebar()->slotShowWidget(window->getProgrammingPage());
        QTRY_COMPARE_WITH_TIMEOUT(shownPage(),
                                  static_cast<QWidget *>(window->getProgrammingPage()),
                                  TestWaits::kAnswerMs);
    }

    void bothRowsInTypeOrderAndOneListAtATime()
    {
        QPointer<StatusbarNotificationDialog> list = openList();
        QVERIFY(list);
        // init() adds the firmware notification first, yet the suite row must come first, so the
        // rows do not follow the order of arrival.
        QCOMPARE(rowTexts(list), QStringList({"New Suite version available",
                                              "New firmware version available"}));
        QCOMPARE(list->getAcceptButton()->text(), QStringLiteral("CLEAR ALL"));
        // Clicking the bell while the list is open must not create a second dialog.
        buttonOf(bar(), "toolButton_notificationIcon")->click();
        QCOMPARE(window->findChildren<StatusbarNotificationDialog *>().size(), 1);
        QTest::keyClick(list, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!list, TestWaits::kAnswerMs);
        QVERIFY(pending(NOTIFICATION_NEW_SUITE_VERSION));
        QVERIFY(pending(NOTIFICATION_NEW_FIRMWARE_VERSION));
    }

    void handlingOneRowShowsTheUpdatesPage()
    {
        QPointer<StatusbarNotificationDialog> list = openList();
        StatusbarNotificationItem *firmware = nullptr;
        // The row is picked by its type, so this test does not depend on the row order.
        for (auto *item : list->findChildren<StatusbarNotificationItem *>())
            if (item->type() == NOTIFICATION_NEW_FIRMWARE_VERSION)
                firmware = item;
        QVERIFY(firmware);
        buttonOf(firmware, "toolButton_action")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!list, TestWaits::kAnswerMs);
        QVERIFY(!pending(NOTIFICATION_NEW_FIRMWARE_VERSION));
        QVERIFY(pending(NOTIFICATION_NEW_SUITE_VERSION));
        QTRY_COMPARE_WITH_TIMEOUT(shownPage(), static_cast<QWidget *>(window->getUpdatesPage()),
                                  TestWaits::kAnswerMs);
        // The suite notification is still pending, so the bell has to stay.
        QVERIFY(!buttonOf(bar(), "toolButton_notificationIcon")->isHidden());
    }

    // Enter presses nothing in the list, and the focus starts on CANCEL: no key clears it.
    void keysClearNothing()
    {
        QPointer<StatusbarNotificationDialog> list = openList();
        // The focus widget is only known once the list is the active window; before that, the keys
        // below could go to no widget or the wrong one.
        QVERIFY(QTest::qWaitFor([&] { return QApplication::activeWindow() == list; },
                                TestWaits::kAnswerMs));
        QCOMPARE(QApplication::focusWidget(), list->getCancelButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(list);
        QVERIFY(pending(NOTIFICATION_NEW_SUITE_VERSION));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!list, TestWaits::kAnswerMs);
        QVERIFY(pending(NOTIFICATION_NEW_FIRMWARE_VERSION));
    }

    void clearAllKeepsThePage()
    {
        QPointer<StatusbarNotificationDialog> list = openList();
        list->getAcceptButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!list, TestWaits::kAnswerMs);
        QVERIFY(UtilsNotifications::getInstance().getNotificationTypes().isEmpty());
        // Clearing everything empties the centre but, unlike handling a single row, does not lead
        // to the updates page.
        QCOMPARE(shownPage(), static_cast<QWidget *>(window->getProgrammingPage()));
        QVERIFY(buttonOf(bar(), "toolButton_notificationIcon")->isHidden());
    }
};

int main(int argc, char **argv)
{
    // Comes before the application object, whose constructor already reads environment variables.
    SuiteTestHarness::prepareEnvironment();
    QApplication app(argc, argv);
    // Fixes the font resolution at 96 DPI, so that text and layout sizes do not vary with the
    // screen.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    int status = 0;
    {
        TestStatusbar test;
        // qExec() returns nonzero when tests fail, and combining the bits keeps a failure of
        // either class: 2 and 1 give 3, while only 0 and 0 give 0. The result is therefore a pass
        // or fail flag, not a count. Each test object lives in its own block, so the first is gone
        // before the second starts.
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        TestNotificationList test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}
#include "tst_statusbar.moc"
