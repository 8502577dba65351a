// The configuration page inside the suite's real main window, in its theme, at the size the
// window opens with: what a user reads there, and where the keys are after its procedures.

#include "deviceconfigtestsupport.h"
#include "deviceconfigwidget.h"
#include "fakeengine.h"
#include "suitetestharness.h"
#include "suitewindow.h"
#include "testwaits.h"
#include "utilsdialog.h"
#include "utilssidebar.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

using namespace DeviceConfigTestSupport;

namespace {
// Where the field draws its text cursor; a paint first, which scrolls the text to it.
int cursorX(QLineEdit *edit)
{
    edit->repaint();
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}
} // namespace

class TestDeviceConfigWindow : public QObject
{
    Q_OBJECT

private slots:
    void longestPasswordsShowWhole_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("length");
        // The record holds link passwords of 32 characters and a Wi-Fi station key of 63.
        QTest::newRow("debug link") << 1 << "lineEdit_linkDebugPassword" << 32;
        QTest::newRow("configuration link") << 1 << "lineEdit_linkConfigPassword" << 32;
        QTest::newRow("Wi-Fi station") << 2 << "lineEditStaPassword" << 63;
    }

    // Each dot of the longest password the probe keeps is drawn whole inside its field: the end
    // of the text lies where it would without any scrolling.
    void longestPasswordsShowWhole()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        QFETCH(int, length);
        FakeEngine engine;
        engine.setBoolResult("CheckIfDeviceExists", true);
        engine.setOutput("GetCachedDeviceConfiguration", fullRecord());
        SuiteTestHarness::EngineLease lease(&engine);
        SuiteWindow window;
        UtilsSidebar *sidebar = window.getSidebar();
        auto *page = new DeviceConfigWidget(nullptr, &engine);
        sidebar->updateConnection(page, nullptr, 1, sidebar->getSidebarItemId_halvane());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        sidebar->slotShowWidget(page);
        page->SlotSelectedDeviceChanged(true);
        page->SlotConfigurationOfDeviceChanged(true);
        page->findChild<QTabWidget *>(QStringLiteral("tabWidget"))->setCurrentIndex(tab);
        auto *edit = page->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QTRY_VERIFY(edit->isVisible());
        SuiteTestHarness::settle(300);
        QCOMPARE(edit->text().size(), length);
        QCOMPARE(edit->echoMode(), QLineEdit::Password);

        edit->setCursorPosition(0);
        const int start = cursorX(edit);
        edit->end(false);
        const int end = cursorX(edit);
        const int textWidth = edit->fontMetrics().horizontalAdvance(edit->displayText());
        QVERIFY2(end - start == textWidth,
                 qPrintable(QStringLiteral("%1 pixels of dots in a field of %2, %3 shown")
                                    .arg(textWidth)
                                    .arg(edit->width())
                                    .arg(end - start)));
    }

    // RELOAD CONFIGURATION and STORE CONFIGURATION pressed from the keyboard, STORE then
    // answered from the keyboard too: once the procedure has ended (or the question was turned
    // down) the focus is on the button pressed, never on the toolbar's controls or another
    // page's, and Shift+Tab from STORE comes to RELOAD.
    void theFocusComesBackToTheButtonPressed_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stores");
        QTest::newRow("RELOAD") << "buttonReloadConfiguration" << QString() << false;
        QTest::newRow("STORE, OK") << "buttonStoreConfiguration"
                                   << "OK" << true;
        QTest::newRow("STORE, CANCEL") << "buttonStoreConfiguration"
                                       << "CANCEL" << false;
        QTest::newRow("STORE, Escape") << "buttonStoreConfiguration"
                                       << "Escape" << false;
    }
    void theFocusComesBackToTheButtonPressed()
    {
        QFETCH(QString, button);
        QFETCH(QString, answer);
        QFETCH(bool, stores);
        FakeEngine engine;
        engine.setBoolResult("CheckIfDeviceExists", true);
        engine.setOutput("GetCachedDeviceConfiguration", fullRecord());
        engine.setOutput("GetDeviceConfiguration", fullRecord());
        // Long enough for every control of the page to be disabled while it runs.
        engine.setDelay("GetDeviceConfiguration", 200);
        engine.setDelay("SetDeviceConfiguration", 200);
        SuiteTestHarness::EngineLease lease(&engine);
        SuiteWindow window;
        UtilsSidebar *sidebar = window.getSidebar();
        auto *page = new DeviceConfigWidget(nullptr, &engine);
        sidebar->updateConnection(page, nullptr, 1, sidebar->getSidebarItemId_halvane());
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        sidebar->slotShowWidget(page);
        page->SlotSelectedDeviceChanged(true);
        page->SlotConfigurationOfDeviceChanged(true);
        auto *pressed = page->findChild<QToolButton *>(button);
        QVERIFY(pressed);
        QTRY_VERIFY(pressed->isVisible() && pressed->isEnabled());
        // The toolbar's buttons show beside every page but the programming page's.
        SuiteTestHarness::settle(600);
        pressed->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), pressed);

        QSignalSpy busy(page, &DeviceConfigWidget::SignalWidgetBusy);
        QTest::keyClick(pressed, Qt::Key_Space);
        if (!answer.isEmpty()) {
            UtilsDialog *ask = nullptr;
            QTRY_VERIFY((ask = page->findChild<UtilsDialog *>("storeConfirmation")) != nullptr);
            QVERIFY(QTest::qWaitForWindowActive(ask));
            // The question opens on OK; Tab goes on to CANCEL.
            QTRY_COMPARE(QApplication::focusWidget(), ask->getAcceptButton());
            if (answer == "Escape") {
                QTest::keyClick(ask->getAcceptButton(), Qt::Key_Escape);
            } else {
                if (answer == "CANCEL")
                    QTest::keyClick(ask->getAcceptButton(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget()->objectName(),
                         answer == "OK" ? QString("toolButton_accept")
                                        : QString("toolButton_cancel"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            }
        }
        if (button == "buttonReloadConfiguration" || stores)
            QTRY_COMPARE_WITH_TIMEOUT(busy.size(), 2, TestWaits::kAnswerMs);
        QTRY_VERIFY(QApplication::activeWindow() == &window);
        // Nothing but the procedure's own end moves the focus after this.
        SuiteTestHarness::settle(300);
        const QList<FakeEngine::Call> calls = engine.calls();
        QCOMPARE(std::any_of(calls.cbegin(), calls.cend(),
                             [](const FakeEngine::Call &call) {
                                 return call.name == "SetDeviceConfiguration";
                             }),
                 stores);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus == pressed,
                 qPrintable(QString("the focus is on %1 (%2)")
                                    .arg(focus ? focus->objectName() : QString("nothing"),
                                         focus ? focus->metaObject()->className() : "")));
        auto *store = page->findChild<QToolButton *>("buttonStoreConfiguration");
        auto *reload = page->findChild<QToolButton *>("buttonReloadConfiguration");
        store->setFocus(Qt::TabFocusReason);
        QTest::keyClick(store, Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), reload);
    }
};

SUITE_TEST_MAIN(TestDeviceConfigWindow)
#include "tst_deviceconfigwindow.moc"
