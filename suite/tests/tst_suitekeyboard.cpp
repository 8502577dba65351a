// The suite from the keyboard alone, end to end: the scan, power and configuration plug-in files
// loaded by the window, the real engine and a simulated probe on 127.0.0.2 with a Firboard. Tab
// reaches the sidebar, the arrow keys and Enter change the page, and a probe is selected; every
// Tab stop on the way is a control the user sees.

#include "aboutwidget.h"
#include "customstatusbar.h"
#include "halvaneinterface.h"
#include "powerinterface.h"
#include "runners/utilshalvanestatus.h"
#include "scandeviceinterface.h"
#include "simulatedpartfixture.h"
#include "statustable.h"
#include "suiteprobe.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "targetoptionswidget.h"
#include "targetprogrammingwidget.h"
#include "targetswotracewidget.h"
#include "testwaits.h"
#include "updateswidget.h"
#include "utilsfade.h"
#include "utilslogger.h"
#include "utilssidebar.h"
#include "utilssidebarwidget.h"
#include "utilssourcefile.h"
#include "utilsstackedwidget.h"
#include "utilstoggleswitch.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPropertyAnimation>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

class TestSuiteKeyboard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    SimNetworkHost host;
    SimNetworkProbe *probe = nullptr;
    SuiteWindow *window = nullptr;

    UtilsStackedWidget *stack() const { return window->getSidebar()->getUtilsStackedWidget(); }
    QWidget *scanPage() const { return window->getScanPlugin()->getProgWidget(); }

    // The page of the stack that holds `widget`, null outside the stack.
    QWidget *pageOf(QWidget *widget) const
    {
        for (QWidget *w = widget; w; w = w->parentWidget()) {
            if (w->parentWidget() == stack())
                return w;
        }
        return nullptr;
    }

    static QString describe(QWidget *widget)
    {
        if (!widget)
            return QStringLiteral("nothing");
        auto *button = qobject_cast<QAbstractButton *>(widget);
        const QString name = widget->objectName().isEmpty() && button ? '"' + button->text() + '"'
                                                                      : widget->objectName();
        return QString("%1 (%2)").arg(name, widget->metaObject()->className());
    }

    // On the scan page, from its sidebar button: Tab to SCAN DEVICES and Space scan; Tab from
    // the sidebar again reaches the probe's Wi-Fi button, where Space selects the probe. Empty
    // when all went so, else what did not.
    template<typename Check>
    QString selectProbeByKeyboard(QWidget *sidebarButton, const Check &check)
    {
        auto *scan = scanPage()->findChild<QToolButton *>("toolButton_scanDevices");
        if (!QTest::qWaitFor([scan] { return scan->isEnabled(); }, TestWaits::kAnswerMs))
            return "SCAN DEVICES stays disabled";
        for (int presses = 0; presses < 20 && QApplication::focusWidget() != scan; ++presses)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() != scan)
            return "Tab does not reach SCAN DEVICES";
        QTest::keyClick(scan, Qt::Key_Space);
        auto *list = scanPage()->findChild<QListWidget *>("listWidget_devices");
        if (!QTest::qWaitFor([list] { return list->count() == 1 && list->isVisible(); },
                             TestWaits::kAnswerMs * 4))
            return QString("the scan lists %1 probes, the list %2 shown")
                    .arg(list->count())
                    .arg(list->isVisible() ? "" : "not");
        QWidget *row = list->itemWidget(list->item(0));
        auto *wifi = row->findChild<QToolButton *>("toolButton_wifi");
        sidebarButton->setFocus(Qt::TabFocusReason);
        QStringList stops;
        for (int presses = 0; presses < 10 && QApplication::focusWidget() != wifi; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            check(QApplication::focusWidget());
            stops << describe(QApplication::focusWidget());
        }
        if (QApplication::focusWidget() != wifi)
            return "Tab does not reach the Wi-Fi button: " + stops.join(", ");
        QTest::keyClick(wifi, Qt::Key_Space);
        HalvaneInterface *engine = InitializeHalvane(QString(), QString());
        const bool selected = QTest::qWaitFor(
                [&] {
                    return engine->CheckIfDeviceExists() && scan->isEnabled()
                            && list->count() == 1 && list->isVisible();
                },
                TestWaits::kAnswerMs * 4);
        sidebarButton->setFocus(Qt::TabFocusReason);
        return selected ? QString() : QStringLiteral("the probe is not selected");
    }

    // On the outputs page, from its sidebar button: Tab to the tab bar and Right opens dockBUS.
    template<typename Check>
    bool openDockBusByKeyboard(QWidget *sidebarButton, const Check &check)
    {
        QWidget *outputs = window->getPowerPlugin()->getOutputsWidget();
        auto *tabs = outputs->findChild<QTabWidget *>("tabWidget");
        if (!tabs)
            return false;
        for (int presses = 0; presses < 10 && QApplication::focusWidget() != tabs->tabBar();
             ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            check(QApplication::focusWidget());
        }
        if (QApplication::focusWidget() != tabs->tabBar())
            return false;
        QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
        const bool opened = tabs->currentWidget()->objectName() == QLatin1String("tab_dockBus");
        sidebarButton->setFocus(Qt::TabFocusReason);
        return opened;
    }

    // Shows `page` of the stack and waits until it has faded in.
    bool showPage(QWidget *page)
    {
        window->getSidebar()->slotShowWidget(page);
        return QTest::qWaitFor(
                [&] {
                    return stack()->currentWidget() == page && page->isVisible()
                            && stack()->findChildren<UtilsFade *>().isEmpty();
                },
                TestWaits::kAnswerMs);
    }

    // The window `trigger` opens: a window shown after it that was not shown before (a menu's
    // popup aside); null when none comes.
    static QWidget *windowOpenedBy(const std::function<void()> &trigger)
    {
        const auto shownWindows = [] {
            QList<QWidget *> shown;
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible() && !qobject_cast<QMenu *>(widget))
                    shown << widget;
            }
            return shown;
        };
        const QList<QWidget *> before = shownWindows();
        trigger();
        QWidget *opened = nullptr;
        const bool shown = QTest::qWaitFor(
                [&] {
                    for (QWidget *widget : shownWindows()) {
                        if (!before.contains(widget))
                            opened = widget;
                    }
                    return opened != nullptr;
                },
                TestWaits::kAnswerMs);
        return shown ? opened : nullptr;
    }

    // What a screen reader cannot name among the controls below `root` of the window shown, and
    // where their names are not their labels' or Tab leaves the screen's order, with every
    // control enabled that can be; the page `root` is left as it was.
    static QStringList faultsOfControls(QWidget *root)
    {
        const SuiteTestHarness::FieldsEnabled enabled(root);
        QStringList faults;
        for (const QString &fault : SuiteTestHarness::unnamedControls(root->window()))
            faults << QStringLiteral("no name: ") + fault;
        faults << SuiteTestHarness::namesNotTheirLabels(root);
        faults << SuiteTestHarness::tabOrderAgainstTheScreen(root);
        return faults;
    }

    // The faults of the controls below `root`, in each tab of its tab widgets in turn.
    static QStringList faultsInEachTab(QWidget *root)
    {
        QStringList faults = faultsOfControls(root);
        for (QTabWidget *tabs : root->findChildren<QTabWidget *>()) {
            if (!tabs->isVisible())
                continue;
            const int shown = tabs->currentIndex();
            for (int tab = 0; tab < tabs->count(); ++tab) {
                if (!tabs->isTabEnabled(tab))
                    continue;
                tabs->setCurrentIndex(tab);
                faults << faultsOfControls(root);
            }
            tabs->setCurrentIndex(shown);
        }
        faults.removeDuplicates();
        return faults;
    }

    // Where the suite keeps what it writes to disk: its settings and the engine's.
    QMap<QString, QByteArray> settingsOnDisk() const
    {
        auto files = SuiteTestHarness::filesBelow(qEnvironmentVariable("XDG_CONFIG_HOME"));
        QFile engine(dir.filePath("engine.ini"));
        files.insert(engine.fileName(),
                     engine.open(QIODevice::ReadOnly) ? engine.readAll() : QByteArray());
        return files;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(SimulatedPartFixture::writePacks(dir.filePath("packs")));
        const QString engineSettings = dir.filePath("engine.ini");
        QString error;
        probe = SuiteProbe::startWithFirboard(host, "SIM-K", engineSettings, &error);
        QVERIFY2(probe, qPrintable(error));
        QVERIFY(InitializeHalvane(engineSettings, dir.filePath("packs")));
        SuiteTestHarness::clearSettings();
        {
            auto stored = SuiteTestHarness::suiteSettings();
            stored.setValue("TargetOptions/Vendor", "ST");
            stored.setValue("TargetOptions/Target", SimulatedPartFixture::kPart);
        }
        const QString plugins = dir.filePath("plugins");
        QVERIFY(QDir().mkpath(plugins));
        QVERIFY(QFile::copy(BRISKTAP_SCAN_PLUGIN_FILE,
                            plugins + "/libbrisktap-plugin-scan-devices.so"));
        QVERIFY(QFile::copy(BRISKTAP_POWER_PLUGIN_FILE, plugins + "/libbrisktap-plugin-power.so"));
        QVERIFY(QFile::copy(BRISKTAP_DEVICE_CONFIG_PLUGIN_FILE,
                            plugins + "/libbrisktap-plugin-device-config.so"));
        window = new SuiteWindow(nullptr);
        window->loadPluginsFrom(plugins);
        QVERIFY(window->getScanPlugin());
        QVERIFY(window->getPowerPlugin());
        QVERIFY(window->getDeviceConfigPlugin());
        window->resize(1280, 800);
        window->show();
        window->showStartPage(QStringLiteral("brisktap-suite"));
        QVERIFY(QTest::qWaitForWindowActive(window));
        QTRY_VERIFY(scanPage()->isVisible());
    }

    void cleanupTestCase()
    {
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // From the page the suite opens on, Tab reaches the sidebar; Down and Enter there open every
    // item and show every page in turn; on each, Tab goes once round its controls and back to
    // the sidebar, stopping only where the user sees the control and, but for the switches whose
    // mark their own painting draws, sees that it has the focus. On the way the probe is
    // scanned for and selected with Space, and the dockBUS tab is opened with the arrow key.
    void keyboardAloneReachesEveryPageAndSelectsAProbe()
    {
        QStringList unseen;
        QMap<QString, QStringList> stopsOfPage;
        const auto check = [&](QWidget *focus) {
            QWidget *page = pageOf(focus);
            const bool elsewhere = page && page != stack()->currentWidget();
            const QRect seen = focus->visibleRegion().boundingRect();
            const bool whole = focus->isVisible() && seen.width() * 2 >= focus->width()
                    && seen.height() * 2 >= focus->height()
                    && window->rect().contains(
                            QRect(focus->mapTo(window, QPoint(0, 0)), focus->size()));
            // A line edit shows the focus by its blinking cursor, which a grab catches or not.
            const bool markedByItsPainting = qobject_cast<UtilsToggleSwitch *>(focus)
                    || qobject_cast<QLineEdit *>(focus);
            if (elsewhere || !whole
                || (!markedByItsPainting && !SuiteTestHarness::focusShows(focus)))
                unseen << describe(focus) + (elsewhere ? " of another page" : !whole ? " cut" : "")
                                + " on "
                                + (stack()->currentWidget() ? stack()->currentWidget()->objectName()
                                                            : QString());
        };
        const auto press = [](Qt::Key key) {
            QTest::keyClick(QApplication::focusWidget(), key);
            return QApplication::focusWidget();
        };
        UtilsSidebarWidget *column = window->getSidebar()->getSidebarWidget();
        const auto inColumn = [column](QWidget *widget) {
            return widget && column->isAncestorOf(widget);
        };

        QVERIFY(QTest::qWaitForWindowActive(window));
        // The first page has faded in.
        QVERIFY(QTest::qWaitFor([this] { return stack()->findChildren<UtilsFade *>().isEmpty(); },
                                TestWaits::kAnswerMs));
        // From the page's SCAN DEVICES, where the user was, Tab comes to the sidebar.
        scanPage()->findChild<QToolButton *>("toolButton_scanDevices")
                ->setFocus(Qt::TabFocusReason);
        QWidget *focus = QApplication::focusWidget();
        for (int presses = 0; presses < 10 && !inColumn(focus); ++presses) {
            check(focus);
            focus = press(Qt::Key_Tab);
        }
        QVERIFY2(inColumn(focus), qPrintable(describe(focus)));
        // As a list comes to its current row, the sidebar comes to the shown page's button.
        QVERIFY2(qobject_cast<QToolButton *>(focus)->isChecked()
                         && focus->property("sidebarItem-elementType") == "child-button",
                 qPrintable(describe(focus)));

        // One round of Tab from the sidebar button `from`, back to it.
        const auto tabRound = [&](QWidget *from, QWidget *page) {
            QStringList &stops = stopsOfPage[page->objectName()];
            QWidget *at = from;
            for (int presses = 0; presses < 120; ++presses) {
                at = press(Qt::Key_Tab);
                if (!at || at == from)
                    break;
                check(at);
                stops << at->objectName();
            }
            return at == from;
        };
        // Enter on a child button shows its page (or leaves the shown one); the page once the
        // stack has faded it in.
        const auto showPageOf = [&](QWidget *button) -> QWidget * {
            QSignalSpy shown(window->getSidebar(), &UtilsSidebar::signalWidgetShown);
            QTest::keyClick(button, Qt::Key_Return);
            QWidget *page = shown.isEmpty() ? stack()->currentWidget()
                                            : shown.last().first().value<QWidget *>();
            const bool settled = QTest::qWaitFor(
                    [&] {
                        for (int i = 0; i < stack()->count(); ++i) {
                            if (stack()->widget(i) != page && stack()->widget(i)->isVisible())
                                return false;
                        }
                        // A page that reads the probe on show holds the keys in its spinner.
                        return stack()->currentWidget() == page && page->isVisible()
                                && QApplication::activeWindow() == window
                                && QApplication::focusWidget() == button;
                    },
                    TestWaits::kAnswerMs);
            return settled ? page : nullptr;
        };
        // Up to the column's first button, then Down through the whole column.
        for (int presses = 0; presses < 20; ++presses) {
            QWidget *before = QApplication::focusWidget();
            if (press(Qt::Key_Up) == before)
                break;
            check(QApplication::focusWidget());
        }
        QCOMPARE(QApplication::focusWidget()->property("sidebarItem-elementType").toString(),
                 QStringLiteral("main-button"));

        QSet<QWidget *> pages;
        bool probeSelected = false;
        bool dockBusOpened = false;
        for (int presses = 0; presses < 40; ++presses) {
            auto *button = qobject_cast<QToolButton *>(QApplication::focusWidget());
            QVERIFY(inColumn(button));
            const bool main = button->property("sidebarItem-elementType").toString()
                    == QLatin1String("main-button");
            if (main && !button->isChecked()) {
                QTest::keyClick(button, Qt::Key_Return);
                QVERIFY(button->isChecked());
            } else if (!main) {
                QWidget *page = showPageOf(button);
                QVERIFY2(page, qPrintable(button->text()));
                QVERIFY2(!pages.contains(page), qPrintable(page->objectName()));
                pages.insert(page);
                if (page == scanPage()) {
                    QVERIFY(tabRound(button, page));
                    const QString failed = selectProbeByKeyboard(button, check);
                    QVERIFY2(failed.isEmpty(), qPrintable(failed));
                    probeSelected = true;
                } else if (page == window->getPowerPlugin()->getOutputsWidget()) {
                    dockBusOpened = openDockBusByKeyboard(button, check);
                    QVERIFY(dockBusOpened);
                }
                QVERIFY2(tabRound(button, page),
                         qPrintable(page->objectName() + ": "
                                    + stopsOfPage.value(page->objectName()).join(", ") + " then "
                                    + describe(QApplication::focusWidget()) + " in "
                                    + describe(QApplication::activeWindow()) + " / "
                                    + describe(QApplication::activeModalWidget())));
                QCOMPARE(QApplication::focusWidget(), button);
            }
            QWidget *before = QApplication::focusWidget();
            // The open item's children come into sight as they grow.
            QVERIFY(QTest::qWaitFor(
                    [&] {
                        return before->visibleRegion().boundingRect().height() * 2
                                >= before->height();
                    },
                    TestWaits::kAnswerMs));
            if (press(Qt::Key_Down) == before)
                break; // the last button of the column
            // Seen once the lists of the column have grown or shrunk and are laid out again.
            QWidget *now = QApplication::focusWidget();
            QVERIFY(QTest::qWaitFor(
                    [column, now] {
                        const QRect seen = now->visibleRegion().boundingRect();
                        return column->findChildren<QPropertyAnimation *>().isEmpty()
                                && seen.height() * 2 >= now->height()
                                && seen.width() * 2 >= now->width();
                    },
                    TestWaits::kAnswerMs));
            check(now);
        }
        QVERIFY(probeSelected);
        QVERIFY(dockBusOpened);
        // Every page of the stack was shown from the keyboard.
        QCOMPARE(pages.size(), stack()->count());
        unseen.removeDuplicates();
        QVERIFY2(unseen.isEmpty(), qPrintable("nothing shows at " + unseen.join(", ")));
        // What a mouse can use is a Tab stop too.
        const QMap<QString, QStringList> reached{
                {"Scanning", {"qt_tabwidget_tabbar", "toolButton_scanDevices"}},
                {"About", {"label_appVersion", "label_website", "label_email", "toolButton_help"}},
                {"Outputs", {"qt_tabwidget_tabbar", "toolButton_dockBus1"}},
                {"Updates", {"qt_tabwidget_tabbar"}},
        };
        for (auto it = reached.cbegin(); it != reached.cend(); ++it) {
            for (const QString &name : it.value())
                QVERIFY2(stopsOfPage.value(it.key()).contains(name),
                         qPrintable(it.key() + ": " + stopsOfPage.value(it.key()).join(", ")));
        }
    }

    // From the sidebar, Tab goes through a page as the eye reads: the operation options before
    // the suite's, the trace switch beside the spin boxes before "Set Filters", the log before
    // its buttons.
    void tabOrderFollowsTheScreen_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("Options") << "General"
                                 << QStringList{"Erase Type", "Verify Type", "Verify after Write",
                                                "comboBox_scanTimeout",
                                                "comboBox_connectionTimeout",
                                                "comboBox_checkUpdates", "comboBox_theme"};
        QTest::newRow("SWO Trace") << "SWO Trace"
                                   << QStringList{"spinBox_monitoringInterval", "spinBox_baudRate",
                                                  "toggleSwitch_startMonitor",
                                                  "toolButton_setFilters", "listWidget",
                                                  "toolButton_clear", "toolButton_copyAll"};
    }
    void tabOrderFollowsTheScreen()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, order);
        QWidget *shown = nullptr;
        for (int i = 0; i < stack()->count(); ++i) {
            if (stack()->widget(i)->objectName() == page)
                shown = stack()->widget(i);
        }
        QVERIFY(shown);
        window->getSidebar()->slotShowWidget(shown);
        QTRY_VERIFY(shown->isVisible());
        // From the page's own button in the sidebar, as the user comes to the page.
        QToolButton *pageButton = nullptr;
        UtilsSidebarWidget *column = window->getSidebar()->getSidebarWidget();
        for (auto *button : column->findChildren<QToolButton *>()) {
            if (button->isChecked()
                && button->property("sidebarItem-elementType").toString() == "child-button")
                pageButton = button;
        }
        QVERIFY(pageButton);
        pageButton->setFocus(Qt::TabFocusReason);
        QStringList stops;
        for (int presses = 0; presses < 30 && stops.size() < order.size(); ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (pageOf(QApplication::focusWidget()) == shown)
                stops << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(stops, order);
    }

    // HELP > Updates > BRISKTAP from the keyboard: Right on the tab bar opens the probe's
    // firmware tab; Tab then goes through what the tab shows to SCAN DEVICES and on out of the
    // page, and Shift+Tab back the same way; no control the user cannot see takes the focus.
    void updatesPageFirmwareTabLetsTheKeysThrough()
    {
        QWidget *updates = window->getUpdatesPage();
        QVERIFY(updates);
        QVERIFY(showPage(updates));
        auto *tabs = updates->findChild<QTabWidget *>("tabWidget", Qt::FindDirectChildrenOnly);
        QVERIFY(tabs);
        tabs->setCurrentIndex(0);
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
        QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("tab_brisktapFw"));
        QTRY_VERIFY(tabs->currentWidget()->isVisible());
        QWidget *scan = nullptr;
        for (auto *button :
             tabs->currentWidget()->findChildren<QToolButton *>("toolButton_scanDevices"))
            scan = button;
        QVERIFY(scan);
        QTRY_VERIFY(scan->isVisible() && scan->isEnabled());

        // From the tab bar one way, then from SCAN DEVICES the other way; each walk ends once the
        // focus has left the page.
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QWidget *from = key == Qt::Key_Tab ? static_cast<QWidget *>(tabs->tabBar()) : scan;
            from->setFocus(key == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            QStringList stops;
            bool reached = key == Qt::Key_Backtab;
            bool left = false;
            for (int presses = 0; presses < 20 && !left; ++presses) {
                QWidget *before = QApplication::focusWidget();
                QTest::keyClick(before, key);
                QWidget *focus = QApplication::focusWidget();
                QVERIFY(focus);
                stops << describe(focus);
                QVERIFY2(focus != before,
                         qPrintable("the focus stays on " + describe(focus) + " after "
                                    + stops.join(", ")));
                left = !updates->isAncestorOf(focus);
                QVERIFY2(left || (focus->isVisible() && !focus->visibleRegion().isEmpty()),
                         qPrintable("not on screen: " + describe(focus) + " after "
                                    + stops.join(", ")));
                reached = reached || focus == scan;
            }
            QVERIFY2(reached, qPrintable("SCAN DEVICES not reached: " + stops.join(", ")));
            QVERIFY2(left, qPrintable("the focus stays in the page: " + stops.join(", ")));
        }
        tabs->setCurrentIndex(0);
    }

    // A screen reader names every control the keys reach, on every page: the sidebar's items
    // and pages, the log's lines, the probe's link buttons in the scan list, the fields, spin
    // boxes and switches with their states. On each page, with every field enabled that can be,
    // a control is named by its own label, no two read alike unless their labels do, and Tab
    // follows the screen; the fields go back as they were and no setting is written.
    void everyControlTheKeysReachHasAName()
    {
        // The scan page lists the probe, scanned for again where it shows none.
        auto *list = scanPage()->findChild<QListWidget *>("listWidget_devices");
        auto *scan = scanPage()->findChild<QToolButton *>("toolButton_scanDevices");
        const auto rowShown = [list] {
            return list->count() == 1 && list->itemWidget(list->item(0))
                    && list->itemWidget(list->item(0))->isVisible();
        };
        const auto listProbe = [&] {
            if (!QTest::qWaitFor([scan] { return scan->isEnabled(); }, TestWaits::kAnswerMs))
                return false;
            if (!rowShown())
                scan->click();
            return QTest::qWaitFor(rowShown, TestWaits::kAnswerMs * 4);
        };
        auto *log = window->getProgrammingPage()->findChild<UtilsLogger *>();
        QVERIFY(log);
        log->setLineAnimationDuration(0);
        log->addMessage(QStringLiteral("Write operation done and verified."), LOGGER_SUCCESS);
        QTRY_VERIFY(log->isAllAnimationsCompleted());

        QStringList faults;
        for (int i = 0; i < stack()->count(); ++i) {
            QWidget *page = stack()->widget(i);
            QVERIFY(showPage(page));
            if (page == scanPage())
                QVERIFY(listProbe());
            const QMap<QString, QByteArray> settings = settingsOnDisk();
            for (const QString &fault : faultsInEachTab(page))
                faults << page->objectName() + ": " + fault;
            if (settingsOnDisk() != settings)
                faults << page->objectName() + ": the walk changed a setting on disk";
        }
        faults.removeDuplicates();
        for (const QString &fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + " faults, above"));
    }

    // Every window and dialog the suite and its plug-ins open over the main window, the file
    // dialogs among them, names each control the keys reach by its own label and keeps Tab in
    // the screen's order, as the pages do, and its tables read a row as the row.
    void everyWindowAndDialogNamesItsControls_data()
    {
        QTest::addColumn<QString>("which");
        for (const char *which :
             {"memory view", "memory view settings", "memory view nothing to save", "MCU browser",
              "MCU browser with its filters", "versions", "what's new", "SWO trace filters",
              "notification list", "power output value", "password prompt", "update message",
              "source file", "memory view save"})
            QTest::newRow(which) << QString::fromLatin1(which);
    }
    void everyWindowAndDialogNamesItsControls()
    {
        QFETCH(QString, which);
        // Outlives the dialogs it opens, which the guard below closes.
        std::unique_ptr<UtilsHalvaneStatus> presenter;
        QList<QPointer<QWidget>> opened;
        const auto closeAll = qScopeGuard([&] {
            for (qsizetype i = opened.size() - 1; i >= 0; --i) {
                if (opened.at(i))
                    opened.at(i)->close();
            }
            const bool closed = QTest::qWaitFor(
                    [&] {
                        for (const QPointer<QWidget> &w : opened) {
                            if (w && w->isVisible())
                                return false;
                        }
                        return true;
                    },
                    TestWaits::kAnswerMs);
            if (!closed)
                qWarning("a window of %s stays open", qPrintable(which));
        });
        const auto open = [&](const std::function<void()> &trigger) {
            QWidget *shown = windowOpenedBy(trigger);
            opened << shown;
            return shown;
        };
        const auto button = [](QWidget *in, const char *name) {
            return in->findChild<QToolButton *>(QLatin1String(name));
        };

        QWidget *walked = nullptr;
        // A file dialog holds the keys in its own event loop: it is walked from inside it.
        QStringList modalFaults;
        bool modalWalked = false;
        const auto walkFileDialog = [&](const std::function<void()> &trigger) {
            QTimer::singleShot(0, this, [&] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                if (!dialog)
                    return;
                modalWalked = QTest::qWaitForWindowExposed(dialog);
                const QMap<QString, QByteArray> settings = settingsOnDisk();
                modalFaults = faultsInEachTab(dialog);
                if (settingsOnDisk() != settings)
                    modalFaults << QStringLiteral("the walk changed a setting on disk");
                dialog->reject();
            });
            trigger();
        };
        // The memory view of a loaded source, which gives it a table to read.
        const auto openMemoryView = [&]() -> QWidget * {
            TargetProgrammingWidget *programming = window->getProgrammingPage();
            UtilsSourceFile::createSourceFile(nullptr)->setFileInfo(QFileInfo(
                    SuiteTestHarness::writeFile(dir, "image.bin", SuiteTestHarness::pattern(256))));
            programming->SlotFileChanged();
            if (!showPage(programming))
                return nullptr;
            return open([&] { button(programming, "toolButton_code")->click(); });
        };
        if (which == QLatin1String("source file")) {
            TargetProgrammingWidget *programming = window->getProgrammingPage();
            QVERIFY(showPage(programming));
            walkFileDialog([&] { button(programming, "toolButton_browse")->click(); });
        } else if (which == QLatin1String("memory view save")) {
            QWidget *view = openMemoryView();
            QVERIFY(view);
            // The tab of the source file's image, which can be saved.
            auto *tabs = view->findChild<QTabWidget *>("tabWidget_codeView");
            tabs->setCurrentIndex(tabs->count() - 1);
            walkFileDialog([&] { button(view, "toolButton_save")->click(); });
        }
        if (which == QLatin1String("source file") || which == QLatin1String("memory view save")) {
            QVERIFY2(modalWalked, qPrintable(which + " does not open"));
            for (const QString &fault : modalFaults)
                qWarning("%s", qPrintable(fault));
            QVERIFY2(modalFaults.isEmpty(),
                     qPrintable(QString::number(modalFaults.size()) + " faults, above"));
            return;
        }
        if (which.startsWith(QLatin1String("memory view"))) {
            QWidget *view = openMemoryView();
            QVERIFY(view);
            walked = view;
            if (which.endsWith(QLatin1String("settings"))) {
                walked = open([&] { button(view, "toolButton_settings")->click(); });
            } else if (which.endsWith(QLatin1String("save"))) {
                // The MCU has not been read: the tab shown holds nothing to save.
                view->findChild<QTabWidget *>("tabWidget_codeView")->setCurrentIndex(0);
                walked = open([&] { button(view, "toolButton_save")->click(); });
            }
        } else if (which.startsWith(QLatin1String("MCU browser"))) {
            TargetOptionsWidget *options = window->getTargetOptionsPage();
            QVERIFY(showPage(options));
            walked = open([&] { button(options, "toolButton_targetBrowse")->click(); });
            if (walked && which.endsWith(QLatin1String("filters"))) {
                auto *filters = walked->findChild<QWidget *>("frame_filter");
                button(walked, "toolButton_showFilter")->click();
                QVERIFY(QTest::qWaitFor(
                        [&] {
                            return filters->isVisible() && filters->height() > 1
                                    && walked->findChildren<QPropertyAnimation *>().isEmpty();
                        },
                        TestWaits::kAnswerMs));
            }
        } else if (which == QLatin1String("versions")) {
            walked = open([&] { window->getAboutPage()->on_toolButton_appVersion_clicked(); });
        } else if (which == QLatin1String("what's new")) {
            walked = open([&] {
                window->getAboutPage()->on_label_appVersion_linkActivated(
                        QStringLiteral("whatsnew"));
            });
        } else if (which == QLatin1String("SWO trace filters")) {
            QVERIFY(showPage(window->getSwoPage()));
            walked = open([&] { button(window->getSwoPage(), "toolButton_setFilters")->click(); });
        } else if (which == QLatin1String("notification list")) {
            walked = open([&] {
                window->findChild<CustomStatusbar *>()->on_toolButton_notificationIcon_clicked();
            });
        } else if (which == QLatin1String("power output value")) {
            // An output of the Firboard asks for its value in a spin box.
            QWidget *outputs = window->getPowerPlugin()->getOutputsWidget();
            QVERIFY(showPage(outputs));
            // The Firboard's own tab, where an earlier test may have left dockBUS open.
            outputs->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(0);
            QToolButton *change = nullptr;
            for (QWidget *row : outputs->findChildren<QWidget *>()) {
                if (!change && row->inherits("PowerSwitchWidget") && row->isVisible())
                    change = button(row, "toolButton_changeValue");
            }
            QVERIFY(change);
            walked = open([&] { change->click(); });
        } else if (which == QLatin1String("password prompt")) {
            // As the scan page presents a Wi-Fi link that refuses the password.
            HalvaneInterface *engine = InitializeHalvane(QString(), QString());
            presenter = std::make_unique<UtilsHalvaneStatus>(engine,
                                                             UtilsHalvaneStatus::STATUS_FLAG_AUTH);
            QVERIFY(showPage(scanPage()));
            const int refused = Status::WifiDebugAuthenticationFailed;
            walked = open(
                    [&] { presenter->Start(refused, engine->GetStatusMsg(refused), scanPage()); });
        } else if (which == QLatin1String("update message")) {
            QVERIFY(showPage(window->getUpdatesPage()));
            walked = open([&] { window->getUpdatesPage()->on_toolButton_runUpdater_clicked(); });
        }
        QVERIFY2(walked, qPrintable(which + " does not open"));
        QVERIFY(walked->isWindow());
        const QMap<QString, QByteArray> settings = settingsOnDisk();
        QStringList faults = faultsInEachTab(walked);
        if (settingsOnDisk() != settings)
            faults << QStringLiteral("the walk changed a setting on disk");
        for (const QString &fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(), qPrintable(QString::number(faults.size()) + " faults, above"));
    }
};

SUITE_TEST_MAIN(TestSuiteKeyboard)
#include "tst_suitekeyboard.moc"
